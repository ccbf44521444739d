#include "ai/tools/chat/TrackEffectArguments.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <cmath>

namespace
{
struct ChatEqPreset
{
    const char* name;
    float low, mid, high;
};

const ChatEqPreset chatEqPresets[] = {
    { "vocal", -3.0f, 2.0f, 4.0f }, { "bass", 6.0f, -2.0f, -3.0f }, { "bright", 0.0f, 1.0f, 6.0f },
    { "drums", 3.0f, 4.0f, 2.0f },  { "punch", 3.0f, 4.0f, 2.0f },  { "flat", 0.0f, 0.0f, 0.0f },
    { "reset", 0.0f, 0.0f, 0.0f },
};

struct ChatCompressorPreset
{
    const char* name;
    float thresholdDb, ratio, attackMs, releaseMs, makeupGainDb;
    bool enabled; // "off" keeps the values and only switches the compressor off
};

const ChatCompressorPreset chatCompressorPresets[] = {
    { "drums", -18.0f, 6.0f, 5.0f, 80.0f, 4.0f, true },
    { "vocal", -20.0f, 3.0f, 15.0f, 150.0f, 3.0f, true },
    { "master", -12.0f, 2.0f, 20.0f, 200.0f, 1.0f, true },
    { "off", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, false },
};

template <typename Preset, size_t count>
const Preset* findChatEffectPreset (const Preset (&presets)[count], const juce::String& name)
{
    for (const auto& preset : presets)
        if (name == preset.name)
            return &preset;
    return nullptr;
}

// A present key as a number clamped to the range; a value that is no finite number reads as 0,
// as the other chat tools read it, before the clamp.
std::optional<float> readEffectParameter (const juce::DynamicObject* object, const char* key, float low, float high)
{
    if (object == nullptr || ! object->hasProperty (key))
        return std::nullopt;
    const auto number = readArgumentNumber (object->getProperty (key)).value_or (0.0);
    return (float) juce::jlimit ((double) low, (double) high, std::isfinite (number) ? number : 0.0) + 0.0f;
}

std::optional<bool> readEffectSwitch (const juce::DynamicObject* object)
{
    if (object == nullptr || ! object->hasProperty ("enabled"))
        return std::nullopt;
    return static_cast<bool> (object->getProperty ("enabled"));
}

juce::String readEffectPresetName (const juce::var& arguments)
{
    const auto value = arguments.getProperty ("preset", {});
    return value.isVoid() ? juce::String() : value.toString().trim().toLowerCase();
}

void setEffectFieldIfGiven (float& field, const std::optional<float>& value)
{
    if (value)
        field = *value;
}
} // namespace

juce::String readTrackEqArguments (const juce::var& arguments, TrackEqRequest& request)
{
    request = {};
    const auto* object = arguments.getDynamicObject();
    request.preset = readEffectPresetName (arguments);
    if (request.preset.isNotEmpty() && findChatEffectPreset (chatEqPresets, request.preset) == nullptr)
        return uiText ("set_track_eq: unknown preset: ", "set_track_eq: 不明なプリセット: ") + request.preset;

    request.lowGainDb = readEffectParameter (object, "lowGainDb", -18.0f, 18.0f);
    request.midGainDb = readEffectParameter (object, "midGainDb", -18.0f, 18.0f);
    request.highGainDb = readEffectParameter (object, "highGainDb", -18.0f, 18.0f);
    request.lowFreq = readEffectParameter (object, "lowFreq", 20.0f, 2000.0f);
    request.midFreq = readEffectParameter (object, "midFreq", 200.0f, 10000.0f);
    request.highFreq = readEffectParameter (object, "highFreq", 2000.0f, 20000.0f);
    request.enabled = readEffectSwitch (object);

    const bool anyParameter = request.lowGainDb || request.midGainDb || request.highGainDb || request.lowFreq
                              || request.midFreq || request.highFreq || request.enabled;
    if (request.preset.isEmpty() && ! anyParameter)
        return uiText ("set_track_eq: provide a preset or at least one EQ parameter.",
                       "set_track_eq: プリセットか EQ のパラメーターを 1 つ以上指定してください。");
    return {};
}

void applyTrackEqRequest (EqSettings& eq, const TrackEqRequest& request)
{
    if (const auto* preset = findChatEffectPreset (chatEqPresets, request.preset))
    {
        eq.lowGainDb = preset->low;
        eq.midGainDb = preset->mid;
        eq.highGainDb = preset->high;
    }
    setEffectFieldIfGiven (eq.lowGainDb, request.lowGainDb);
    setEffectFieldIfGiven (eq.midGainDb, request.midGainDb);
    setEffectFieldIfGiven (eq.highGainDb, request.highGainDb);
    setEffectFieldIfGiven (eq.lowFreq, request.lowFreq);
    setEffectFieldIfGiven (eq.midFreq, request.midFreq);
    setEffectFieldIfGiven (eq.highFreq, request.highFreq);
    eq.eqEnabled = request.enabled.value_or (true);
}

juce::String readTrackCompressorArguments (const juce::var& arguments, TrackCompressorRequest& request)
{
    request = {};
    const auto* object = arguments.getDynamicObject();
    request.preset = readEffectPresetName (arguments);
    if (request.preset.isNotEmpty() && findChatEffectPreset (chatCompressorPresets, request.preset) == nullptr)
        return uiText ("set_track_compressor: unknown preset: ", "set_track_compressor: 不明なプリセット: ") + request.preset;

    request.thresholdDb = readEffectParameter (object, "thresholdDb", -60.0f, 0.0f);
    request.ratio = readEffectParameter (object, "ratio", 1.0f, 20.0f);
    request.attackMs = readEffectParameter (object, "attackMs", 0.1f, 200.0f);
    request.releaseMs = readEffectParameter (object, "releaseMs", 10.0f, 2000.0f);
    request.makeupGainDb = readEffectParameter (object, "makeupGainDb", -12.0f, 24.0f);
    request.enabled = readEffectSwitch (object);

    const bool anyParameter = request.thresholdDb || request.ratio || request.attackMs || request.releaseMs
                              || request.makeupGainDb || request.enabled;
    if (request.preset.isEmpty() && ! anyParameter)
        return uiText ("set_track_compressor: provide a preset or at least one compressor parameter.",
                       "set_track_compressor: プリセットかコンプレッサーのパラメーターを 1 つ以上指定してください。");
    return {};
}

void applyTrackCompressorRequest (CompressorSettings& comp, const TrackCompressorRequest& request)
{
    const auto* preset = findChatEffectPreset (chatCompressorPresets, request.preset);
    if (preset != nullptr)
    {
        if (preset->enabled)
        {
            comp.thresholdDb = preset->thresholdDb;
            comp.ratio = preset->ratio;
            comp.attackMs = preset->attackMs;
            comp.releaseMs = preset->releaseMs;
            comp.makeupGainDb = preset->makeupGainDb;
        }
        comp.enabled = preset->enabled;
    }
    setEffectFieldIfGiven (comp.thresholdDb, request.thresholdDb);
    setEffectFieldIfGiven (comp.ratio, request.ratio);
    setEffectFieldIfGiven (comp.attackMs, request.attackMs);
    setEffectFieldIfGiven (comp.releaseMs, request.releaseMs);
    setEffectFieldIfGiven (comp.makeupGainDb, request.makeupGainDb);
    if (request.enabled)
        comp.enabled = *request.enabled;
    else if (preset == nullptr)
        comp.enabled = true;
}
