#include "ai/service/apply/ApplyDetails.h"

#include <optional>

// Song-wide values, track mix values, the four track effects and the master bus. Effects take a
// named preset, explicit values, or both: "enabled" first, then the preset (which enables, or
// disables for "off"), then explicit values, each clamped.

namespace
{
struct EqPreset
{
    const char* name;
    bool disables;
    float low, mid, high;
    std::optional<float> lowFreq, midFreq, highFreq;
    std::optional<float> lowQ, midQ, highQ;
};

const std::vector<EqPreset>& trackEqPresets()
{
    static const std::vector<EqPreset> presets {
        { "vocal",           false, -3.0f, 2.5f, 3.0f,   120.0f, 3000.0f, 10000.0f, 0.7f, 1.0f, 0.7f },
        { "vocal_warm",      false, 1.5f, -1.5f, 1.0f,   200.0f, 3500.0f, 12000.0f, 0.7f, 1.2f, 0.7f },
        { "vocal_bright",    false, -4.0f, 3.0f, 4.0f,   250.0f, 4000.0f, 12000.0f, 0.7f, 1.0f, 0.7f },
        { "bass",            false, 4.0f, -3.0f, 1.5f,   80.0f, 350.0f, 2500.0f,    0.7f, 1.0f, 0.8f },
        { "bass_sub",        false, 6.0f, -4.0f, -6.0f,  60.0f, 400.0f, 5000.0f,    0.7f, 0.8f, 0.7f },
        { "drums",           false, 3.0f, -3.0f, 2.5f,   80.0f, 400.0f, 8000.0f,    0.7f, 0.8f, 0.7f },
        { "kick",            false, 5.0f, -4.0f, 3.0f,   60.0f, 300.0f, 4000.0f,    0.8f, 1.2f, 1.0f },
        { "snare",           false, 2.0f, -2.0f, 3.0f,   200.0f, 800.0f, 5000.0f,   0.7f, 1.5f, 0.8f },
        { "hihat",           false, -8.0f, -2.0f, 2.0f,  300.0f, 5000.0f, 10000.0f, 0.7f, 1.0f, 0.7f },
        { "guitar_acoustic", false, -3.0f, 1.5f, 2.5f,   100.0f, 2500.0f, 7000.0f,  0.7f, 1.0f, 0.7f },
        { "guitar_electric", false, -2.0f, 2.0f, -1.0f,  150.0f, 2000.0f, 6000.0f,  0.7f, 0.8f, 0.7f },
        { "piano",           false, -2.0f, -1.5f, 1.5f,  200.0f, 1000.0f, 5000.0f,  0.7f, 1.0f, 0.7f },
        { "synth",           false, 1.0f, -2.0f, 2.0f,   150.0f, 3000.0f, 10000.0f, 0.7f, 1.0f, 0.7f },
        { "bright",          false, 0.0f, 1.0f, 5.0f,    100.0f, 2000.0f, 10000.0f, {}, {}, {} },
        { "warm",            false, 3.0f, -1.0f, -2.0f,  150.0f, 2000.0f, 8000.0f,  {}, {}, {} },
        { "telephone",       false, -12.0f, 6.0f, -10.0f, 300.0f, 1500.0f, 4000.0f, 0.5f, 0.5f, 0.5f },
        { "flat",            true,  0.0f, 0.0f, 0.0f,    {}, {}, {},                {}, {}, {} },
        { "reset",           true,  0.0f, 0.0f, 0.0f,    {}, {}, {},                {}, {}, {} },
        { "off",             true,  0.0f, 0.0f, 0.0f,    {}, {}, {},                {}, {}, {} },
    };
    return presets;
}

const std::vector<EqPreset>& masterEqPresets()
{
    static const std::vector<EqPreset> presets {
        { "master_flat",      true,  0.0f, 0.0f, 0.0f,  {}, {}, {},                 {}, {}, {} },
        { "flat",             true,  0.0f, 0.0f, 0.0f,  {}, {}, {},                 {}, {}, {} },
        { "master_bright",    false, 0.0f, 0.5f, 2.0f,  100.0f, 3000.0f, 10000.0f, {}, {}, {} },
        { "master_warm",      false, 1.5f, -0.5f, -1.0f, 150.0f, 2000.0f, 8000.0f,  {}, {}, {} },
        { "master_loudness",  false, 3.0f, -1.0f, 2.0f,  80.0f, 1500.0f, 10000.0f,  {}, {}, {} },
        { "master_mid_scoop", false, 1.0f, -2.0f, 1.0f,  100.0f, 1000.0f, 8000.0f,  {}, {}, {} },
    };
    return presets;
}

struct CompPreset
{
    const char* name;
    bool disables;
    float threshold, ratio, attack, release, makeup;
};

const std::vector<CompPreset>& trackCompPresets()
{
    static const std::vector<CompPreset> presets {
        { "vocal",            false, -24.0f, 3.0f, 10.0f, 120.0f, 2.0f },
        { "bass_smooth",      false, -24.0f, 3.0f, 10.0f, 120.0f, 2.0f },
        { "vocal_gentle",     false, -20.0f, 2.0f, 15.0f, 150.0f, 1.5f },
        { "vocal_aggressive", false, -30.0f, 6.0f, 1.0f, 80.0f, 5.0f },
        { "vocal_broadcast",  false, -18.0f, 4.0f, 5.0f, 100.0f, 3.0f },
        { "drums",            false, -18.0f, 4.0f, 10.0f, 80.0f, 3.0f },
        { "drum_bus",         false, -18.0f, 4.0f, 10.0f, 80.0f, 3.0f },
        { "kick",             false, -20.0f, 4.0f, 3.0f, 50.0f, 3.0f },
        { "snare",            false, -18.0f, 5.0f, 1.0f, 40.0f, 4.0f },
        { "snare_punch",      false, -16.0f, 6.0f, 10.0f, 30.0f, 4.0f },
        { "hihat",            false, -15.0f, 3.0f, 15.0f, 100.0f, 2.0f },
        { "overhead",         false, -15.0f, 3.0f, 15.0f, 100.0f, 2.0f },
        { "bass",             false, -20.0f, 4.0f, 5.0f, 60.0f, 3.0f },
        { "bass_punchy",      false, -18.0f, 6.0f, 1.0f, 40.0f, 4.0f },
        { "guitar_acoustic",  false, -22.0f, 3.0f, 12.0f, 150.0f, 2.0f },
        { "guitar_electric",  false, -18.0f, 4.0f, 5.0f, 80.0f, 3.0f },
        { "guitar_clean",     false, -20.0f, 2.5f, 15.0f, 120.0f, 2.0f },
        { "piano",            false, -22.0f, 2.5f, 15.0f, 150.0f, 2.0f },
        { "synth",            false, -16.0f, 3.5f, 5.0f, 60.0f, 2.5f },
        { "synth_pad",        false, -20.0f, 2.0f, 20.0f, 200.0f, 1.5f },
        { "master",           false, -6.0f, 2.0f, 30.0f, 200.0f, 0.0f },
        { "bus_glue",         false, -12.0f, 2.0f, 20.0f, 150.0f, 1.0f },
        { "parallel",         false, -30.0f, 10.0f, 1.0f, 30.0f, 6.0f },
        { "limiter",          false, -3.0f, 20.0f, 0.5f, 50.0f, 0.0f },
        { "off",              true,  0, 0, 0, 0, 0 },
        { "none",             true,  0, 0, 0, 0, 0 },
    };
    return presets;
}

const std::vector<CompPreset>& masterCompPresets()
{
    static const std::vector<CompPreset> presets {
        { "master",     false, -6.0f, 2.0f, 30.0f, 200.0f, 0.0f },
        { "bus_glue",   false, -12.0f, 2.0f, 20.0f, 150.0f, 1.0f },
        { "gentle",     false, -10.0f, 1.5f, 30.0f, 200.0f, 0.5f },
        { "moderate",   false, -14.0f, 2.5f, 15.0f, 120.0f, 2.0f },
        { "aggressive", false, -20.0f, 4.0f, 5.0f, 80.0f, 4.0f },
        { "off",        true,  0, 0, 0, 0, 0 },
    };
    return presets;
}

template <typename Preset>
const Preset* findPreset (const std::vector<Preset>& presets, const juce::String& name)
{
    for (const auto& preset : presets)
        if (name == preset.name)
            return &preset;
    return nullptr;
}

void applyEq (EqSettings& eq, const juce::var& d, const std::vector<EqPreset>& presets)
{
    using namespace suggestion_details;

    if (has (d, "enabled"))
        eq.eqEnabled = flagOf (d, "enabled");

    if (const auto* preset = findPreset (presets, foldedOf (d, "preset")))
    {
        eq.eqEnabled = ! preset->disables;
        eq.lowGainDb = preset->low;
        eq.midGainDb = preset->mid;
        eq.highGainDb = preset->high;
        if (preset->lowFreq)  eq.lowFreq = *preset->lowFreq;
        if (preset->midFreq)  eq.midFreq = *preset->midFreq;
        if (preset->highFreq) eq.highFreq = *preset->highFreq;
        if (preset->lowQ)     eq.lowQ = *preset->lowQ;
        if (preset->midQ)     eq.midQ = *preset->midQ;
        if (preset->highQ)    eq.highQ = *preset->highQ;
    }

    if (has (d, "lowGainDb"))  eq.lowGainDb = clampedNumber (d, "lowGainDb", -18.0f, 18.0f);
    if (has (d, "midGainDb"))  eq.midGainDb = clampedNumber (d, "midGainDb", -18.0f, 18.0f);
    if (has (d, "highGainDb")) eq.highGainDb = clampedNumber (d, "highGainDb", -18.0f, 18.0f);
    if (has (d, "lowFreq"))    eq.lowFreq = clampedNumber (d, "lowFreq", 20.0f, 800.0f);
    if (has (d, "midFreq"))    eq.midFreq = clampedNumber (d, "midFreq", 200.0f, 5000.0f);
    if (has (d, "highFreq"))   eq.highFreq = clampedNumber (d, "highFreq", 2000.0f, 18000.0f);
}

void applyCompressor (CompressorSettings& comp, const juce::var& d, const std::vector<CompPreset>& presets,
                      bool readsThreshold, float makeupFloor)
{
    using namespace suggestion_details;

    if (has (d, "enabled"))
        comp.enabled = flagOf (d, "enabled");

    if (const auto* preset = findPreset (presets, foldedOf (d, "preset")))
    {
        comp.enabled = ! preset->disables;
        if (! preset->disables)
        {
            comp.thresholdDb = preset->threshold;
            comp.ratio = preset->ratio;
            comp.attackMs = preset->attack;
            comp.releaseMs = preset->release;
            comp.makeupGainDb = preset->makeup;
        }
    }

    if (readsThreshold && has (d, "threshold"))
        comp.thresholdDb = clampedNumber (d, "threshold", -60.0f, 0.0f);
    if (has (d, "thresholdDb"))
        comp.thresholdDb = clampedNumber (d, "thresholdDb", -60.0f, 0.0f);
    if (has (d, "ratio"))        comp.ratio = clampedNumber (d, "ratio", 1.0f, 20.0f);
    if (has (d, "attackMs"))     comp.attackMs = clampedNumber (d, "attackMs", 0.1f, 200.0f);
    if (has (d, "releaseMs"))    comp.releaseMs = clampedNumber (d, "releaseMs", 10.0f, 2000.0f);
    if (has (d, "makeupGainDb")) comp.makeupGainDb = clampedNumber (d, "makeupGainDb", makeupFloor, 24.0f);
}

int resolvedOrDefaultTrackForMix (const MusicProject& project, const AISuggestion& s)
{
    const int index = SuggestionApplier::resolveTrack (project, s);
    return index >= 0 ? index : SuggestionApplier::pickDefaultTrack (project);
}
} // namespace

void SuggestionApplier::applySetTempo (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;
    if (! isObject (d))
        return;

    double bpm = 0.0;
    for (const char* key : { "bpm", "tempo", "tempoBpm", "value" })
        if (has (d, key))
        {
            bpm = toNumber (get (d, key));
            break;
        }

    if (bpm > 300.0)
        project.tempoBpm = 300.0f;
    else if (bpm >= 20.0)
        project.tempoBpm = (float) bpm;
}

void SuggestionApplier::applySetTimeSignature (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;
    if (! isObject (d))
        return;

    if (has (d, "numerator"))
        if (const int numerator = intOf (d, "numerator"); numerator >= 1 && numerator <= 16)
            project.numerator = numerator;

    if (has (d, "denominator"))
        if (const int denominator = intOf (d, "denominator");
            denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16)
            project.denominator = denominator;
}

void SuggestionApplier::applySetKeyScale (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;

    if (isObject (d))
    {
        if (has (d, "keyRootNote"))
        {
            project.keyRootNote = juce::jlimit (0, 11, intOf (d, "keyRootNote"));
        }
        else if (has (d, "key"))
        {
            static const char* const sharps[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
            static const char* const flats[] = { "C", "DB", "D", "EB", "E", "F", "GB", "G", "AB", "A", "BB", "B" };
            const auto key = textOf (d, "key").trim().toUpperCase();
            for (int i = 0; i < 12; ++i)
                if (key == sharps[i] || key == flats[i])
                {
                    project.keyRootNote = i;
                    break;
                }
        }

        if (has (d, "scale"))
        {
            static const juce::StringArray scales { "major", "minor", "dorian", "phrygian", "lydian", "mixolydian",
                                                    "aeolian", "locrian", "harmonic_minor", "melodic_minor",
                                                    "pentatonic_major", "pentatonic_minor", "blues", "chromatic",
                                                    "whole_tone" };
            if (const auto scale = foldedOf (d, "scale"); scales.contains (scale))
                project.scale = scale;
        }
    }

    if (isTracing())
        trace ("[SuggestionApplier] SET_KEY_SCALE: key=" + juce::String (project.keyRootNote) + " scale=" + project.scale);
}

void SuggestionApplier::applySetMasterVolume (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    if (has (s.details, "volume"))
        project.masterVolume = clampedNumber (s.details, "volume", 0.0f, 1.0f);
}

void SuggestionApplier::applySetTrackVolume (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;
    const int index = resolvedOrDefaultTrackForMix (project, s);
    if (index < 0 || ! isObject (d))
        return;

    auto& track = project.tracks[(size_t) index];
    if (has (d, "volume")) track.volume = clampedNumber (d, "volume", 0.0f, 1.0f);
    if (has (d, "pan"))    track.pan = clampedNumber (d, "pan", -1.0f, 1.0f);
    if (has (d, "mute"))   track.muted = flagOf (d, "mute");
    if (has (d, "muted"))  track.muted = flagOf (d, "muted");
    if (has (d, "solo"))   track.solo = flagOf (d, "solo");
}

void SuggestionApplier::applySetTrackEq (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrackForMix (project, s);
    if (index >= 0 && isObject (s.details))
        applyEq (project.tracks[(size_t) index].eq, s.details, trackEqPresets());
}

void SuggestionApplier::applySetTrackCompressor (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const int index = resolvedOrDefaultTrackForMix (project, s);
    if (index >= 0 && isObject (s.details))
        applyCompressor (project.tracks[(size_t) index].comp, s.details, trackCompPresets(), true, -12.0f);
}

void SuggestionApplier::applySetTrackReverb (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    struct ReverbPreset { const char* name; float roomSize, damping, width, mix; };
    static const ReverbPreset presets[] = {
        { "room", 0.3f, 0.5f, 0.8f, 0.25f },    { "hall", 0.7f, 0.4f, 1.0f, 0.3f },
        { "plate", 0.5f, 0.7f, 1.0f, 0.25f },   { "chamber", 0.4f, 0.6f, 0.9f, 0.2f },
        { "cathedral", 0.9f, 0.3f, 1.0f, 0.35f }, { "ambient", 0.8f, 0.2f, 1.0f, 0.4f },
    };

    const auto& d = s.details;
    const int index = resolvedOrDefaultTrackForMix (project, s);
    if (index < 0 || ! isObject (d))
        return;

    auto& reverb = project.tracks[(size_t) index].reverb;
    if (has (d, "enabled"))
        reverb.enabled = flagOf (d, "enabled");

    const auto name = foldedOf (d, "preset");
    if (name == "off")
    {
        reverb.enabled = false;
        reverb.preset.clear();
    }
    for (const auto& preset : presets)
        if (name == preset.name)
        {
            reverb.enabled = true;
            reverb.roomSize = preset.roomSize;
            reverb.damping = preset.damping;
            reverb.width = preset.width;
            reverb.mix = preset.mix;
            reverb.preset = name;
        }

    if (has (d, "roomSize")) reverb.roomSize = clampedNumber (d, "roomSize", 0.0f, 1.0f);
    if (has (d, "damping"))  reverb.damping = clampedNumber (d, "damping", 0.0f, 1.0f);
    if (has (d, "width"))    reverb.width = clampedNumber (d, "width", 0.0f, 1.0f);
    if (has (d, "mix"))      reverb.mix = clampedNumber (d, "mix", 0.0f, 1.0f);
}

void SuggestionApplier::applySetTrackDelay (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    struct DelayPreset { const char* name; float timeMs, feedback, mix; };
    static const DelayPreset presets[] = {
        { "short", 100.0f, 0.2f, 0.25f },   { "medium", 250.0f, 0.35f, 0.3f }, { "long", 500.0f, 0.45f, 0.25f },
        { "pingpong", 375.0f, 0.4f, 0.3f }, { "slapback", 80.0f, 0.1f, 0.35f },
    };

    const auto& d = s.details;
    const int index = resolvedOrDefaultTrackForMix (project, s);
    if (index < 0 || ! isObject (d))
        return;

    auto& delay = project.tracks[(size_t) index].delay;
    if (has (d, "enabled"))
        delay.enabled = flagOf (d, "enabled");

    const auto name = foldedOf (d, "preset");
    if (name == "off")
    {
        delay.enabled = false;
        delay.preset.clear();
    }
    for (const auto& preset : presets)
        if (name == preset.name)
        {
            delay.enabled = true;
            delay.timeMs = preset.timeMs;
            delay.feedback = preset.feedback;
            delay.mix = preset.mix;
            delay.preset = name;
        }

    if (has (d, "timeMs"))   delay.timeMs = clampedNumber (d, "timeMs", 1.0f, 2000.0f);
    if (has (d, "feedback")) delay.feedback = clampedNumber (d, "feedback", 0.0f, 0.95f);
    if (has (d, "mix"))      delay.mix = clampedNumber (d, "mix", 0.0f, 1.0f);
}

void SuggestionApplier::applyEqDetails (EqSettings& eq, const juce::var& details)
{
    using namespace suggestion_details;

    if (isObject (details))
        applyEq (eq, details, masterEqPresets());
}

void SuggestionApplier::applyCompressorDetails (CompressorSettings& comp, const juce::var& details)
{
    using namespace suggestion_details;

    if (isObject (details))
        applyCompressor (comp, details, masterCompPresets(), false, -6.0f);
}

void SuggestionApplier::applySetMasterEq (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    applyEqDetails (project.masterEq, s.details);
}

void SuggestionApplier::applySetMasterCompressor (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    applyCompressorDetails (project.masterComp, s.details);
}

void SuggestionApplier::applySetMasterLimiter (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    struct LimiterPreset { const char* name; float lufs, ceiling; };
    static const LimiterPreset presets[] = {
        { "spotify", -14.0f, -1.0f }, { "apple_music", -16.0f, -1.0f }, { "apple", -16.0f, -1.0f },
        { "youtube", -14.0f, -1.0f }, { "cd", -9.0f, -0.3f },           { "broadcast", -24.0f, -1.0f },
    };

    const auto& d = s.details;
    if (! isObject (d))
        return;

    auto& limiter = project.masterLimiter;
    const auto name = foldedOf (d, "preset");
    if (name == "off")
        limiter.enabled = false;
    for (const auto& preset : presets)
        if (name == preset.name)
        {
            limiter.enabled = true;
            limiter.targetLufs = preset.lufs;
            limiter.ceilingDbtp = preset.ceiling;
        }

    if (has (d, "enabled"))     limiter.enabled = flagOf (d, "enabled");
    if (has (d, "ceilingDbtp")) limiter.ceilingDbtp = clampedNumber (d, "ceilingDbtp", -3.0f, 0.0f);
    if (has (d, "targetLufs"))  limiter.targetLufs = clampedNumber (d, "targetLufs", -24.0f, -6.0f);
}

void SuggestionApplier::applySetMasterStereo (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;
    if (! isObject (d))
        return;

    auto& stereo = project.masterStereo;
    if (has (d, "enabled"))      stereo.enabled = flagOf (d, "enabled");
    if (has (d, "widthPercent")) stereo.widthPercent = clampedNumber (d, "widthPercent", 0.0f, 200.0f);
    if (has (d, "monoBelowHz"))  stereo.monoBelowHz = clampedNumber (d, "monoBelowHz", 0.0f, 300.0f);
}

void SuggestionApplier::applySetMasterSaturation (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    const auto& d = s.details;
    if (! isObject (d))
        return;

    auto& saturation = project.masterSaturation;
    if (has (d, "enabled"))    saturation.enabled = flagOf (d, "enabled");
    if (has (d, "drive"))      saturation.drive = clampedNumber (d, "drive", 0.0f, 100.0f);
    if (has (d, "mixPercent")) saturation.mixPercent = clampedNumber (d, "mixPercent", 0.0f, 100.0f);

    if (const auto type = foldedOf (d, "type"); type == "tape" || type == "tube" || type == "hard_clip")
        saturation.type = type;
}
