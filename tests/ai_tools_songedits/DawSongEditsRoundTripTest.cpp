#include "SongEditTestSupport.h"

#include "model/ProjectManager.h"

using namespace velmora::test::songedits;

namespace
{
using DawSongEditsRoundTrip = SongEditTest;

// What the edits wrote, as the tools report it: the tabs, and each track's pattern and lanes.
juce::String editedState (const MusicProject& song)
{
    juce::StringArray parts;
    for (const auto& tab : song.tabs)
        parts.add (tab.id + "/" + tab.name + "/" + juce::String (tab.trackIndices.size()));
    parts.add ("active " + song.getActiveTabId());
    for (const auto& t : song.tracks)
    {
        parts.add (t.id + (t.hasDrumPattern ? compactJson (t.drumPattern.toVar()) : juce::String ("-")));
        for (const auto& lane : t.automationLanes)
            parts.add (compactJson (lane.toVar()));
        for (const auto& clip : t.clips)
            parts.add (clip.id + " " + clip.name + " " + juce::String (clip.lengthTick) + " " + juce::String (clip.notes.size()));
    }
    return parts.joinIntoString ("\n");
}

TEST_F (DawSongEditsRoundTrip, EditsSurviveSaveAndReload)
{
    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", "name": "Beat", "numSteps": 32, "swing": 0.25,
                                        "rows": [{"name": "Kick", "pitch": 36, "steps": [{"step": 1}, {"step": 18, "velocity": 64}]}]})").wasOk());
    ASSERT_TRUE (run ("manage_tabs", R"({"action": "duplicate", "tabId": ")" + live.tabs[0].id + R"(", "name": "Chorus"})").wasOk());
    ASSERT_TRUE (run ("set_automation", R"({"trackId": "3", "param": "pan", "action": "replace",
                                            "points": [{"tick": 1920, "value": 0.25}, {"tick": 0, "value": 1}]})").wasOk());
    EXPECT_EQ (result["trackId"].toString(), live.tracks[5].id);
    const auto edited = editedState (live);

    const auto file = appData().getChildFile ("song-edits.vlmx");
    ProjectManager manager;
    manager.chooseSaveFile = [file] (const juce::File&) { return file; };
    ASSERT_TRUE (manager.saveAs (live)) << manager.lastError;

    const auto loaded = ProjectManager::loadProjectFile (file);
    ASSERT_NE (loaded, nullptr);
    ASSERT_TRUE (loaded->error.isEmpty()) << loaded->error;
    EXPECT_EQ (editedState (loaded->project), edited);
    EXPECT_EQ (loaded->project.toJsonText(), live.toJsonText());
}
} // namespace
