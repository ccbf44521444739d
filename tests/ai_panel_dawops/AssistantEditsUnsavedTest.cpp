// An assistant tool's edit is the user's unsaved work: once its processors are rebuilt, the song
// still counts as changed since the last save (the unsaved question, the autosave and the recovery
// copy go by that), and one undo takes the edit back.
#include "../ai_panel_tools/ToolPanelTestSupport.h"

using namespace velmora::test;

namespace
{
class AssistantEditsUnsaved : public ToolPanelTest
{
protected:
    juce::File writeMidi()
    {
        juce::MidiMessageSequence track;
        for (int n = 0; n < 8; ++n)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 60 + n, (juce::uint8) 100).withTimeStamp (n * 480.0));
            track.addEvent (juce::MidiMessage::noteOff (1, 60 + n).withTimeStamp (n * 480.0 + 400.0));
        }
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (480);
        midi.addTrack (track);
        auto file = appData.folder().getChildFile ("assistant.mid");
        juce::FileOutputStream out (file);
        EXPECT_TRUE (midi.writeTo (out, 1));
        return file;
    }
};
} // namespace

// Each tool from a song just saved (the baseline moved to it): afterwards the song has unsaved
// changes, and one undo brings back its tracks, their names and the tabs.
TEST_F (AssistantEditsUnsaved, EveryToolEditCountsAsUnsavedAndOneUndoTakesItBack)
{
    const auto midi = juce::JSON::toString (writeMidi().getFullPathName());
    const struct
    {
        const char* tool;
        juce::String args;
    } cases[] = {
        { "manage_tracks", R"({"action":"add","name":"Added"})" },
        { "manage_tracks", R"({"action":"duplicate","trackId":"t1"})" },
        { "import_media", "{\"kind\":\"midi\",\"newTab\":true,\"path\":" + midi + "}" },
    };
    panel->requestAgentAccess = 2; // a model-selected file needs full access
    panel->agentStepActive = true;  // results reach the result lines as during a batch
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        auto& project = editor->getProject();
        project.clearUndoHistory();
        editor->getBackupManager().resetBaseline (project);
        ASSERT_FALSE (editor->hasUnsavedChanges());
        const auto tracksBefore = project.tracks.size();
        const auto tabsBefore = project.tabs.size();
        const auto namesBefore = [&project]
        {
            juce::StringArray names;
            for (const auto& t : std::as_const (project).tracks)
                names.add (t.name);
            return names;
        }();

        panel->agentStepResults.clear();
        panel->executeDawOperationTool (c.tool, juce::JSON::parse (c.args));
        ASSERT_FALSE (panel->agentStepResults.isEmpty());
        EXPECT_TRUE (panel->agentStepResults[0].startsWith (juce::String (c.tool) + " confirmed")) << panel->agentStepResults.joinIntoString ("\n");
        waitForRebuild();
        EXPECT_TRUE (editor->hasUnsavedChanges()) << "the edit counts as saved once its processors are built";

        project.undo();
        waitForRebuild();
        EXPECT_EQ (project.tracks.size(), tracksBefore);
        EXPECT_EQ (project.tabs.size(), tabsBefore);
        juce::StringArray names;
        for (const auto& t : std::as_const (project).tracks)
            names.add (t.name);
        EXPECT_EQ (names, namesBefore);
    }
}
