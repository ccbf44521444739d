#pragma once

#include "ai/quor/QuorControl.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class MusicProject;

// The DAW controls Quor may choose from: every concrete tool call the prompt could plausibly mean
// in the current song, each with a label. Reads the project only; any thread that owns it.
namespace QuorCommands
{
// Where the catalogue takes the tools' parameter schemas and a track's current settings from.
// The defaults are the DAW-operation tool table's; tests give their own.
struct DawToolSchemas
{
    // The "parameters" schema of a DAW-operation tool; void when the table lacks the tool.
    std::function<juce::var (const juce::String& tool)> parameters;
    // A track's state object as the song-state report writes it.
    std::function<juce::var (const MusicProject& project, int trackIndex)> trackState;

    static DawToolSchemas standard();
};

// Plain control objects {"label", "tool", "args"}, family by family. stepTicks is the step-input
// length given to the editor settings.
juce::var collectDawControls (const MusicProject& project, const juce::String& prompt, int stepTicks);
juce::var collectDawControls (const MusicProject& project, const juce::String& prompt, int stepTicks,
                              const DawToolSchemas& schemas);

// Automatic pedalling at depth 127 and 64 and "remove pedalling" for every active-tab track that
// has a note in a MIDI clip.
std::vector<Control> collectSustainPedalControls (const MusicProject& project);

// The active tab's valid track indices, first occurrence only; every track without tabs; none
// when the active tab index is outside the tab list.
std::vector<int> dawControlTrackIndices (const MusicProject& project);
} // namespace QuorCommands
