#include "ai/tools/chat/NoteTimingArguments.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int noteToolMaxTick = std::numeric_limits<int>::max();

juce::var timingArgument (const juce::var& arguments, const char* camelCase, const char* snakeCase)
{
    return argumentByEitherKey (arguments, juce::Identifier (camelCase), juce::Identifier (snakeCase));
}

juce::String trimmedTimingText (const juce::var& value)
{
    return value.isVoid() ? juce::String() : value.toString().trim();
}

// A tick that is no number reads as not given; a negative one as 0.
int readTimingTick (const juce::var& value)
{
    const auto number = readArgumentWholeNumber (value);
    return number ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) noteToolMaxTick, *number) : -1;
}

int readClampedTimingValue (const juce::var& value, int low, int high, int absent)
{
    const auto number = readArgumentWholeNumber (value);
    return number ? (int) juce::jlimit ((juce::int64) low, (juce::int64) high, *number) : absent;
}

bool isTimingDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// The amount in percent, or -1 when the text is no amount.
int readQuantizeAmount (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        return 100;
    if (value.isString())
    {
        auto text = value.toString().trim();
        if (text.endsWithChar ('%'))
            text = text.dropLastCharacters (1).trim();
        if (text.isEmpty())
            return 0;
        if (! isTimingDigits (text))
            return -1;
        // Leading zeros and long digit runs: only the value's size matters once above 100.
        const auto significant = text.trimCharactersAtStart ("0");
        return significant.length() > 3 ? 100 : juce::jmin (100, significant.getIntValue());
    }
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = static_cast<double> (value);
        if (std::isnan (number))
            return 0;
        return (int) juce::jlimit (0.0, 100.0, std::trunc (number));
    }
    return -1;
}

juce::String readTimingScopeText (const juce::var& arguments, const char* fallback)
{
    const auto text = trimmedTimingText (arguments.getProperty ("scope", {})).toLowerCase();
    return text.isEmpty() ? juce::String (fallback) : text;
}

void readTimingCommonArguments (const juce::var& arguments, NoteTimingRequest& request)
{
    request.trackText = trimmedTimingText (timingArgument (arguments, "trackId", "track_id"));
    request.clipText = trimmedTimingText (timingArgument (arguments, "clipId", "clip_id"));
    request.startTick = readTimingTick (timingArgument (arguments, "startTick", "start_tick"));
    request.endTick = readTimingTick (timingArgument (arguments, "endTick", "end_tick"));
}

bool timingClipMatches (const MidiClip& clip, const juce::String& text)
{
    return clip.id == text || clip.name.equalsIgnoreCase (text);
}

int findTimingClipByIdOrName (const Track& track, const juce::String& text)
{
    for (size_t i = 0; i < track.clips.size(); ++i)
        if (timingClipMatches (track.clips[i], text))
            return (int) i;
    return -1;
}
} // namespace

int gridTicksForName (const juce::String& name, int ppq)
{
    const int p = ppq < 2 ? 1 : ppq;
    int grid = p / 4;
    if (name == "1/4" || name == "quarter" || name == "beat")
        grid = p;
    else if (name == "1/8" || name == "eighth")
        grid = p / 2;
    else if (name == "1/32" || name == "thirtysecond" || name == "thirty-second")
        grid = p / 8;
    return grid < 2 ? 1 : grid;
}

juce::String readQuantizeNotesArguments (const juce::var& arguments, int ppq, NoteTimingRequest& request)
{
    request = {};
    request.scopeText = readTimingScopeText (arguments, "selected_clip");
    readTimingCommonArguments (arguments, request);

    const auto gridTicks = readArgumentWholeNumber (timingArgument (arguments, "gridTicks", "grid_ticks"));
    const auto gridName = arguments.getProperty ("grid", {});
    if (gridTicks)
        request.gridTicks = (int) juce::jlimit ((juce::int64) 1, (juce::int64) 1920, *gridTicks);
    else if (! gridName.isVoid())
        request.gridTicks = juce::jlimit (1, 1920, gridTicksForName (gridName.toString().trim().toLowerCase(), ppq));
    else
        request.gridTicks = gridTicksForName ({}, ppq);

    request.quantizeLengths = static_cast<bool> (timingArgument (arguments, "quantizeLengths", "quantize_lengths"));
    request.meterNumerator = readClampedTimingValue (timingArgument (arguments, "meterNumerator", "meter_numerator"), 0, 32, 0);
    request.meterDenominator = readClampedTimingValue (timingArgument (arguments, "meterDenominator", "meter_denominator"), 0, 32, 0);

    request.amount = readQuantizeAmount (arguments.getProperty ("amount", {}));
    if (request.amount < 0)
        return uiText ("quantize_notes: amount must be a number from 0 to 100.",
                       "quantize_notes: amount は 0 から 100 の数値で指定してください。");

    const auto& scope = request.scopeText;
    if (scope == "selected" || scope == "selected_clip")
        request.scope = NoteTimingScope::selectedClip;
    else if (scope == "clip")
    {
        request.scope = NoteTimingScope::clip;
        if (request.trackText.isEmpty() || request.clipText.isEmpty())
            return uiText ("quantize_notes: scope=clip requires trackId and clipId.",
                           "quantize_notes: scope=clip には trackId と clipId が必要です。");
    }
    else if (scope == "time_range" || scope == "range")
    {
        request.scope = NoteTimingScope::timeRange;
        if (request.startTick < 0)
            return uiText ("quantize_notes: scope=time_range requires startTick.",
                           "quantize_notes: scope=time_range には startTick が必要です。");
        if (request.endTick >= 0 && request.endTick <= request.startTick)
            return uiText ("quantize_notes: endTick must be greater than startTick.",
                           "quantize_notes: endTick は startTick より大きくしてください。");
    }
    else if (scope == "active_tab")
        request.scope = NoteTimingScope::activeTab;
    else
        return uiText ("quantize_notes: unsupported scope '", "quantize_notes: 対応していない scope '") + scope
               + uiText ("'.", "' です。");
    return {};
}

juce::String readMoveNotesArguments (const juce::var& arguments, NoteTimingRequest& request)
{
    request = {};
    request.scopeText = readTimingScopeText (arguments, "active_tab");
    readTimingCommonArguments (arguments, request);
    request.deltaTick = readClampedTimingValue (timingArgument (arguments, "deltaTick", "delta_tick"), -noteToolMaxTick, noteToolMaxTick, 0);
    if (request.deltaTick == 0)
        return uiText ("move_notes: deltaTick must be a non-zero tick offset.",
                       "move_notes: deltaTick には 0 以外のティック数を指定してください。");

    const auto& scope = request.scopeText;
    if (scope == "clip")
    {
        request.scope = NoteTimingScope::clip;
        if (request.trackText.isEmpty())
            return uiText ("move_notes: scope=clip requires trackId.", "move_notes: scope=clip には trackId が必要です。");
    }
    else if (scope == "time_range" || scope == "range")
    {
        request.scope = NoteTimingScope::timeRange;
        if (request.startTick < 0)
            return uiText ("move_notes: scope=time_range requires startTick.",
                           "move_notes: scope=time_range には startTick が必要です。");
    }
    else
        request.scope = NoteTimingScope::activeTab;
    return {};
}

int findQuantizeClip (const Track& track, const juce::String& clipText)
{
    const auto text = clipText.trim();
    if (text.isEmpty())
        return -1;
    if (const int found = findTimingClipByIdOrName (track, text); found >= 0)
        return found;

    const auto digits = text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;
    if (! isTimingDigits (digits))
        return -1;
    if (text.startsWithChar ('-'))
        return digits.containsOnly ("0") && ! track.clips.empty() ? 0 : -1; // -0 is 0
    const int count = (int) track.clips.size();
    const auto significant = digits.trimCharactersAtStart ("0");
    if (significant.isEmpty())
        return count > 0 ? 0 : -1;
    if (significant.length() > 9)
        return -1;
    const int n = significant.getIntValue();
    return n >= 1 && n <= count ? n - 1 : -1;
}

int findMoveClip (const Track& track, const juce::String& clipText)
{
    const auto text = clipText.trim();
    if (text.isEmpty() && track.clips.size() == 1)
        return 0;
    return findTimingClipByIdOrName (track, text);
}
