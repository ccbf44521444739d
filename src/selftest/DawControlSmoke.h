#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugins/HostedPlugin.h"

#include <functional>
#include <memory>

class AIPanelComponent;
class MainComponent;

// "--daw-control-smoke": the AI panel's real tools driven against a windowless editor, every
// effect read back from the song, transport, engine, panel and files. One run, one report
// ("daw-control-report.txt" in the output folder, rewritten after every check), one verdict.
// The entry is AIPanelComponent::runDAWControlSmoke; the check groups below run in this order:
//
//   1. project edits through the DAW-operation tools          runDawProjectEditChecks
//   2. schemas, system prompt, plug-in parameters, rendered gain runDawSchemaAndParameterChecks
//   3. workspace tools, media import and the agent worker     runDawWorkspaceChecks
//   4. agent access, native agent, transcript and sign-in     runDawAgentAccessChecks
//   5. candidates, batches, sound assignment, sustain, labels runDawBatchAndLabelChecks
//
// Each group is a free function over the shared DawSmokeRun, in a file of its own (groups 1 here,
// 2 DawControlSchemas.cpp, 3 DawControlWorkspace.cpp, 4 DawControlAccess.cpp, 5
// DawControlBatches.cpp). The entry ends the run after group 5: the report is written once more,
// every line is printed again and the verdict returned; a group never does that itself.
// Plug-in hosting of the editor is off from group 2's parameter checks until group 5 switches it
// on again. Message thread only.

// Seams of the runner's own tests; all unset under the flag.
struct DawControlSmokeHooks
{
    // Runs after a row's operation and before its check (group 1..5, row as numbered in the group).
    std::function<void (MainComponent& main, int group, int row)> afterOperation;
    // Makes the state-less instrument of group 2; empty: the runner's own (no state block at all).
    std::function<HostedPlugin()> makeStatelessInstrument;
    // The web rows run without letting 127.0.0.1 through the public-address rule.
    bool withholdLoopbackAllowance = false;
};

// The run's context and the operations every group uses.
class DawSmokeRun
{
public:
    DawSmokeRun (MainComponent& main, AIPanelComponent& panel, const juce::File& outputFolder, const DawControlSmokeHooks& hooks);

    MainComponent& main;
    AIPanelComponent& panel;
    const juce::File outputFolder;
    const DawControlSmokeHooks& hooks;

    juce::StringArray lines; // check lines and information lines, in the order they were made
    bool allPassed = true;
    // The workspace folder group 3 made in the output folder; later groups put their files there.
    juce::File workspaceFolder;

    juce::File reportFile() const { return outputFolder.getChildFile ("daw-control-report.txt"); }

    // A form C line: added, printed, the flag ANDed and the report rewritten.
    void record (const juce::String& label, bool passed);
    // A report line that is neither printed nor counted; the report is rewritten.
    void addInformationLine (const juce::String& line);
    // The report written whole again (every line, "\n" after each, "\r\n" on disk).
    void rewriteReport() const;
    // The test seam between a row's operation and its check.
    void afterOperation (int group, int row);

    // One DAW tool through the panel: waits for the processors, gathers the panel's messages while
    // the tool runs, prints the gathered "[error]" lines and waits again.
    void callDawTool (const juce::String& name, const juce::String& argsJson);
    // The panel's messages gathered by the last callDawTool.
    const juce::StringArray& collectedMessages() const;

    // Message loop in 20 ms slices until the editor's processors are idle, at most 15 s.
    void waitForProcessorIdle();
    // The same until the processors are idle, no tool step waits and the panel is not generating,
    // at most 20 s.
    void waitForPanelIdle();
    // The component's snapshot (scale 1.0, children included) as PNG over fileName in the output
    // folder; false when the file could not be written.
    bool saveDawSmokePng (const juce::String& fileName, juce::Component& component);
};

// Group 1. False when the first tool call left no track: the run then ends at once.
bool runDawProjectEditChecks (DawSmokeRun& run);
// Group 2.
void runDawSchemaAndParameterChecks (DawSmokeRun& run);
// Groups 3 to 5.
void runDawWorkspaceChecks (DawSmokeRun& run);
void runDawAgentAccessChecks (DawSmokeRun& run);
void runDawBatchAndLabelChecks (DawSmokeRun& run);
