#pragma once

#include "ai/quor/QuorControl.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

class MusicProject;
struct ProjectTab;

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

// The catalogue's families, each appending plain control objects; shared with the AI panel's
// suggested actions, which orders some of them differently.
namespace DawControlFamilies
{
void appendProjectSummary (juce::Array<juce::var>& out);
void appendSustainPedal (juce::Array<juce::var>& out, const MusicProject& project);
void appendProjectSettings (juce::Array<juce::var>& out, const MusicProject& project, int stepTicks,
                            const DawToolSchemas& schemas, const juce::Array<double>& numbers);
// Settings, select, duplicate, renames and each MIDI clip's note read, transposes and mute of one track.
void appendTrack (juce::Array<juce::var>& out, const MusicProject& project, int trackIndex, const DawToolSchemas& schemas,
                  const juce::Array<double>& numbers, const juce::StringArray& quotedNames);
void appendTabSwitchAndDuplicate (juce::Array<juce::var>& out, const ProjectTab& tab);
void appendTabRenames (juce::Array<juce::var>& out, const ProjectTab& tab, const juce::StringArray& quotedNames);
void appendTabCreation (juce::Array<juce::var>& out, const juce::StringArray& quotedNames);
void appendFileWorkflows (juce::Array<juce::var>& out);
// The instrument read of a VST3 track, then one read per insert slot.
void appendTrackPluginReads (juce::Array<juce::var>& out, const MusicProject& project, int trackIndex);
void appendMasterPluginReads (juce::Array<juce::var>& out, const MusicProject& project);
} // namespace DawControlFamilies

// The active tab's valid track indices, first occurrence only; every track without tabs; none
// when the active tab index is outside the tab list.
std::vector<int> dawControlTrackIndices (const MusicProject& project);
} // namespace QuorCommands
