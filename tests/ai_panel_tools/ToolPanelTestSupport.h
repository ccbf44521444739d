#pragma once

#include "../ai_panel/PanelTestSupport.h"

#include "ai/service/AiRequestRecords.h"
#include "export/ProjectBackupManager.h"
#include "model/ProjectUndoManager.h"

namespace velmora::test
{
// The panel of a windowless editor whose song has three tracks in the active tab ("Lead",
// "Bass", "Keys", ids t0..t2) and one more ("Hidden", t3) in a second tab. Scripted tools record
// their names; a scripted compose leaves a composition pending.
class ToolPanelTest : public PanelTest
{
protected:
    ToolPanelTest()
    {
        waitForRebuild();
        auto& project = editor->getProject();
        project.tracks = std::vector<Track>();
        for (auto* name : { "Lead", "Bass", "Keys", "Hidden" })
        {
            Track track;
            track.id = "t" + juce::String ((int) project.tracks.size());
            track.name = name;
            project.tracks.push_back (track);
        }
        project.tabs = { ProjectTab { "alpha", "Alpha", { 0, 1, 2 }, {} }, ProjectTab { "beta", "Beta", { 3 }, {} } };
        project.activeTabIndex = 0;
        project.clearUndoHistory();
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
        panel->requestAgentAccess = 1;
        panel->requestMode = 3;
        panel->requestSongTabId = "alpha";
    }

    void waitForRebuild() { pumpUntil ([this] { return ! editor->isRebuildPending(); }); }

    static AiToolCall call (const juce::String& name, const char* json = "{}")
    {
        return { name, juce::JSON::parse (juce::String::fromUTF8 (json)) };
    }

    // Scripted handlers for the named tools: each records its name and adds "<name> ran".
    void script (const juce::StringArray& names)
    {
        panel->scriptedToolHandler = [this, names] (const AiToolCall& c, const juce::String&)
        {
            dispatched.add (c.name);
            if (c.name == "compose" && names.contains ("compose"))
            {
                panel->composePending = true;
                panel->agentJobPending = true;
                return true;
            }
            if (! names.contains (c.name))
                return false;
            panel->agentStepResults.add (c.name + " ran");
            return true;
        };
    }

    // The compose tool's apply step as the composition worker ends it.
    void applyComposition()
    {
        panel->composePending = false;
        panel->agentStepResults.add ("compose confirmed: generated music applied to the active tab.");
        panel->continueAfterTool();
    }

    void run (const std::vector<AiToolCall>& calls) { panel->executeToolCalls (calls, "the request", "model"); }

    juce::String results() const { return panel->agentStepResults.joinIntoString ("\n"); }
    juce::String transcript() const { return panel->transcriptEditor.getText(); }

    juce::StringArray undoNames() const
    {
        auto& project = editor->getProject();
        return project.undoManager != nullptr ? project.undoManager->history.getUndoDescriptions() : juce::StringArray();
    }

    juce::Array<BackupListItem> aiBackups() const
    {
        juce::Array<BackupListItem> found;
        for (const auto& item : editor->getBackupManager().listBackups())
            if (item.kind == "ai")
                found.add (item);
        return found;
    }

    const Track& track (int index) const { return std::as_const (editor->getProject().tracks)[(size_t) index]; }

    juce::StringArray dispatched;
};
} // namespace velmora::test
