#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct EqSettings;
struct CompressorSettings;

// Argument readers of the chat tools set_track_eq and set_track_compressor: a named preset,
// parameters (each clamped to its range) or both, the parameters adjusting the preset. The track
// is resolved before them (checkToolTrackReference). Window-free; any thread.

struct TrackEqRequest
{
    juce::String preset; // trimmed, lower-cased; empty for none
    std::optional<float> lowGainDb, midGainDb, highGainDb; // -18..18
    std::optional<float> lowFreq;  // 20..2000
    std::optional<float> midFreq;  // 200..10000
    std::optional<float> highFreq; // 2000..20000
    std::optional<bool> enabled;
};

struct TrackCompressorRequest
{
    juce::String preset;
    std::optional<float> thresholdDb;  // -60..0
    std::optional<float> ratio;        // 1..20
    std::optional<float> attackMs;     // 0.1..200
    std::optional<float> releaseMs;    // 10..2000
    std::optional<float> makeupGainDb; // -12..24
    std::optional<bool> enabled;
};

// Empty on success; else "set_track_eq: unknown preset: <preset>" (presets vocal, bass, bright,
// drums, punch, flat, reset) or "set_track_eq: provide a preset or at least one EQ parameter.".
juce::String readTrackEqArguments (const juce::var& arguments, TrackEqRequest& request);

// The preset's band gains, then each parameter given; the EQ is switched on unless `enabled`
// says otherwise. The bands' own switches and Q values stay.
void applyTrackEqRequest (EqSettings& eq, const TrackEqRequest& request);

// Empty on success; else "set_track_compressor: unknown preset: <preset>" (presets drums, vocal,
// master, off) or "set_track_compressor: provide a preset or at least one compressor parameter.".
juce::String readTrackCompressorArguments (const juce::var& arguments, TrackCompressorRequest& request);

// The preset's values, then each parameter given. `enabled` when given wins; otherwise the
// compressor is switched on without a preset and left as the preset set it with one ("off"
// switches it off).
void applyTrackCompressorRequest (CompressorSettings& comp, const TrackCompressorRequest& request);
