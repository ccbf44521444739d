#pragma once

#include "export/AudioExportSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class MusicProject;
class PluginHost;

// Renders a song (trackIndex < 0: the mix of the selected tracks through the master section) or
// one track of it (trackIndex >= 0, whatever its mute and solo flags, without the master section)
// into 2 channels of 32-bit float, from tick 0 to the end of the content plus exportTailSeconds,
// with a private set of plug-ins and track processors. Blocks the calling thread, which may be any
// thread; plug-ins are created and deleted on the message thread. progress gets values from
// progressFrom to progressTo on the calling thread. On failure returns false and adds to or replaces
// *message as the failure requires (some failures leave it untouched); success leaves it unchanged.
bool renderProjectOffline (const MusicProject& project, juce::AudioBuffer<float>& out,
                           const AudioExportSettings& settings, PluginHost* host, int trackIndex,
                           bool respectMuteSolo, std::function<void (double)> progress, double progressFrom,
                           double progressTo, juce::String* message);

// Takes a render block by block, in order, so that nothing has to hold the whole song's audio.
class OfflineRenderSink
{
public:
    virtual ~OfflineRenderSink() = default;
    // Once, before the first block: the render's length in frames (at least 1).
    virtual void begin (int length) = 0;
    // The next numFrames frames of the 2 channels, finished (see finishRenderedBuffer). False stops
    // the render, which then returns false.
    virtual bool write (const float* const* channels, int numFrames) = 0;
};

// The same render handed to a sink: every frame of it exactly once, the same samples the buffer
// form holds. The blocks arrive while the song renders, so the sink may write them out.
bool renderProjectOffline (const MusicProject& project, OfflineRenderSink& sink,
                           const AudioExportSettings& settings, PluginHost* host, int trackIndex,
                           bool respectMuteSolo, std::function<void (double)> progress, double progressFrom,
                           double progressTo, juce::String* message);

// The part of a render of `length` frames that an export keeps: `frames` frames from `first`, of
// which the first `available` come from the render and the rest are silence. Without a range
// (startTick >= endTick) all of it.
struct ExportRange
{
    int first = 0;
    int frames = 0;
    int available = 0;
};
ExportRange exportRangeOf (const MusicProject& project, const AudioExportSettings& settings, int length);

// Seconds rendered after the content: 2 s, or the longest delay or reverb tail of any track, at
// least 4 s when any track or the master has plug-in effects, at most 30 s.
double exportTailSeconds (const MusicProject& project);

// Cuts the export range (startTick .. endTick plus the tail) out of a finished render; nothing
// happens without a range.
void cropRenderToRange (juce::AudioBuffer<float>& buffer, const MusicProject& project,
                        const AudioExportSettings& settings);

// The project restricted to one song tab (tabIndex < 0: the active tab), as the only tab.
MusicProject makeTabExportProject (const MusicProject& project, int tabIndex);

// Non-finite samples become 0, the last 50 ms fade out linearly, the last sample is exactly 0.
void finishRenderedBuffer (juce::AudioBuffer<float>& buffer, double sampleRate);
