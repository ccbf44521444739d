#include "ai/tools/chat/ControllerArguments.h"

#include "core/ControllerLaneName.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "core/Localisation.h"

#include <algorithm>
#include <cmath>

namespace
{
// "edit_controller: " and the reason in the interface language.
juce::String controllerRefusal (const char* english, const char* japanese)
{
    return "edit_controller: " + uiText (english, japanese);
}

int controllerLaneFromValue (const juce::var& value, juce::String& laneText)
{
    laneText = value.isVoid() ? juce::String() : value.toString();
    if (value.isInt() || value.isDouble())
    {
        const double number = static_cast<double> (value);
        if (std::isnan (number))
            return 0;
        return (int) juce::jlimit (0.0, 127.0, number);
    }
    return parseControllerLane (laneText);
}

int clampControllerTick (juce::int64 tick)
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) INT_MAX, tick);
}

// A model's value on the lane: rounded, centred for pitch bend, within the lane's range.
int controllerLaneValueOf (double value, int lane)
{
    const juce::int64 rounded = roundControllerValue (value);
    if (lane == 128)
        return (int) juce::jlimit ((juce::int64) 0, (juce::int64) 16383, rounded + 8192);
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) 127, rounded);
}

void readControllerPointList (const juce::var& value, int lane, std::vector<std::pair<int, int>>& points)
{
    if (auto* list = value.getArray())
    {
        for (const auto& item : *list)
        {
            auto* object = item.getDynamicObject();
            if (object == nullptr || ! object->hasProperty ("tick") || ! object->hasProperty ("value"))
                continue;
            const auto tick = readArgumentWholeNumber (object->getProperty ("tick"));
            const auto number = readArgumentNumber (object->getProperty ("value"));
            if (tick && number && ! std::isnan (*number))
                points.emplace_back (clampControllerTick (*tick), controllerLaneValueOf (*number, lane));
        }
        return;
    }
    if (! value.isString())
        return;

    juce::StringArray items;
    items.addTokens (value.toString(), ",;", {});
    for (const auto& raw : items)
    {
        const auto item = raw.trim();
        const int colon = item.indexOfChar (':');
        if (colon < 0)
            continue;
        const auto tick = readArgumentWholeNumber (item.substring (0, colon).trim());
        const auto number = readArgumentNumber (item.substring (colon + 1).trim());
        if (tick && number && ! std::isnan (*number))
            points.emplace_back (clampControllerTick (*tick), controllerLaneValueOf (*number, lane));
    }
}

// depth of the depth action: an integer in the JSON, 0..127.
bool readControllerIntegerDepth (const juce::var& value, int& depth)
{
    if (! value.isInt() && ! value.isInt64())
        return false;
    const auto number = static_cast<juce::int64> (value);
    if (number < 0 || number > 127)
        return false;
    depth = (int) number;
    return true;
}
} // namespace

int parseControllerLane (const juce::String& text)
{
    auto key = text.trim().toLowerCase().removeCharacters (" \t\r\n_-");
    if (key.startsWith ("cc"))
        key = key.substring (2);
    if (key.isNotEmpty() && key.containsOnly ("0123456789"))
    {
        const auto digits = key.trimCharactersAtStart ("0");
        return digits.length() <= 3 && digits.getIntValue() < 128 ? digits.getIntValue() : -2;
    }

    struct Word
    {
        const char* word;
        int lane;
    };
    static const Word words[] = {
        { "sustain", 64 }, { "damper", 64 }, { "pedal", 64 }, { "sustainpedal", 64 },
        { "sostenuto", 66 },
        { "soft", 67 }, { "softpedal", 67 }, { "unacorda", 67 },
        { "modulation", 1 }, { "mod", 1 }, { "modwheel", 1 },
        { "breath", 2 }, { "volume", 7 }, { "pan", 10 }, { "expression", 11 },
        { "brightness", 74 }, { "cutoff", 74 },
        { "pitchbend", 128 }, { "pb", 128 }, { "bend", 128 },
    };
    for (const auto& word : words)
        if (key == word.word)
            return word.lane;
    return -2;
}

void addPedalLift (std::vector<std::pair<int, int>>& points, int lastTick, int gap, int value, int tick)
{
    points.emplace_back (std::max (lastTick + 1, tick - gap), value);
    points.emplace_back (std::max (lastTick + 2, tick), 0);
}


bool isPedalControllerLane (int lane) noexcept
{
    return lane >= 64 && lane <= 69;
}

int roundControllerValue (double value)
{
    if (std::isnan (value))
        return 0;
    return (int) std::nearbyint (juce::jlimit ((double) INT_MIN, (double) INT_MAX, value));
}

juce::String readEditControllerTrackText (const juce::var& arguments)
{
    const auto value = argumentByEitherKey (arguments, "trackId", "track_id");
    return value.isVoid() ? juce::String() : value.toString().trim();
}

juce::String readEditControllerArguments (const juce::var& arguments, EditControllerRequest& request)
{
    juce::String laneText;
    request.lane = controllerLaneFromValue (argumentByEitherKey (arguments, "lane", "lane"), laneText);
    if (request.lane < 0)
        return controllerRefusal ("unknown lane: ", "不明なレーンです: ") + laneText;

    request.actionText = argumentByEitherKey (arguments, "action", "action").toString().trim().toLowerCase();

    const auto start = readArgumentWholeNumber (argumentByEitherKey (arguments, "startTick", "start_tick"));
    const auto end = readArgumentWholeNumber (argumentByEitherKey (arguments, "endTick", "end_tick"));
    request.fromTick = start ? clampControllerTick (*start) : 0;
    request.toTick = end ? (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, *end) : INT_MAX;
    // Judged on the clamped start: a range wholly before the song's start is no range.
    request.rangeValid = start && end && request.fromTick < request.toTick;

    const auto& action = request.actionText;
    request.points.clear();
    if (action == "points")
    {
        request.action = ControllerAction::points;
        readControllerPointList (argumentByEitherKey (arguments, "points", "points"), request.lane, request.points);
        if (request.points.empty())
            return controllerRefusal ("points must be 'tick:value' pairs.", "points は 'tick:value' の組で指定してください。");
        const auto interpolate = argumentByEitherKey (arguments, "interpolate", "interpolate");
        request.stepped = interpolate.isVoid() ? isPedalControllerLane (request.lane) : ! static_cast<bool> (interpolate);
    }
    else if (action == "ramp")
    {
        request.action = ControllerAction::ramp;
        if (! request.rangeValid)
            return controllerRefusal ("ramp needs startTick < endTick.", "ramp には startTick < endTick が必要です。");
        const auto startValue = readArgumentNumber (argumentByEitherKey (arguments, "startValue", "start_value"));
        const auto endValue = readArgumentNumber (argumentByEitherKey (arguments, "endValue", "end_value"));
        request.points = { { request.fromTick, controllerLaneValueOf (startValue.value_or (0.0), request.lane) },
                           { request.toTick, controllerLaneValueOf (endValue.value_or (0.0), request.lane) } };
        request.stepped = false;
    }
    else if (action == "auto_pedal")
    {
        request.action = ControllerAction::autoPedal;
        request.stepped = false;
        request.depth = 127;
        if (const auto depth = readArgumentWholeNumber (argumentByEitherKey (arguments, "depth", "depth")))
            request.depth = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 127, *depth);
    }
    else if (action == "depth")
    {
        request.action = ControllerAction::depth;
        if (request.lane == 128 || ! readControllerIntegerDepth (argumentByEitherKey (arguments, "depth", "depth"), request.depth))
            return controllerRefusal ("depth requires a CC lane and an integer 0-127.",
                                      "depth には CC レーンと 0〜127 の整数が必要です。");
    }
    else if (action == "clear")
    {
        request.action = ControllerAction::clear;
    }
    else
    {
        return controllerRefusal ("action must be points, ramp, auto_pedal, depth or clear.",
                                  "action は points、ramp、auto_pedal、depth、clear のいずれかにしてください。");
    }

    std::sort (request.points.begin(), request.points.end());
    return {};
}
