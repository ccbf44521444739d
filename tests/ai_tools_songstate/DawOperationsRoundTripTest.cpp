#include "SongTestSupport.h"
#include "TestAppData.h"

#include "model/ProjectManager.h"

using namespace velmora::test::songstate;

namespace
{
class DawOperationsRoundTrip : public velmora::test::AppDataTest
{
protected:
    // Runs one operation through execute and commits its working copy as the command line does.
    void apply (const char* tool, const juce::String& args)
    {
        Operation op;
        const auto outcome = op.run (live, tool, args);
        ASSERT_TRUE (outcome.wasOk()) << tool << " " << args << ": " << outcome.getErrorMessage();
        swapMusicProjects (live, op.working);
    }

    // The summary, then every active-tab track and every MIDI clip's notes, without revision.
    static juce::StringArray reportsOf (const MusicProject& song)
    {
        juce::StringArray reports;
        const auto add = [&] (const juce::String& args)
        {
            juce::var state;
            const auto outcome = DawOperations::getDawState (song, json (args), state);
            EXPECT_TRUE (outcome.wasOk()) << args << ": " << outcome.getErrorMessage();
            state.getDynamicObject()->removeProperty ("revision");
            reports.add (juce::JSON::toString (state, true, 15));
        };
        add (R"({"limit": 128})");
        juce::var summary;
        DawOperations::getDawState (song, json ("{}"), summary);
        for (const auto& track : *summary["tracks"].getArray())
        {
            const auto id = track["id"].toString();
            for (const auto* scope : { "track", "automation", "drums" })
                add (juce::String (R"({"scope": ")") + scope + R"(", "trackId": ")" + id + "\"}");
            for (const auto& clip : *track["clips"].getArray())
                if (clip["kind"] == juce::var ("midi"))
                    add (R"({"scope": "notes", "limit": 128, "trackId": ")" + id + R"(", "clipId": ")" + clip["id"].toString() + "\"}");
        }
        return reports;
    }

    MusicProject live;
};
} // namespace

TEST_F (DawOperationsRoundTrip, TenOperationsSurviveSaveAndReload)
{
    ASSERT_TRUE (live.loadFromJsonText (velmora::test::testDataDir().getChildFile ("projects/full-features.vlmx").loadFileAsString()));

    apply ("manage_tracks", R"({"action": "add", "name": "Keys", "role": "chords", "gmProgram": 4, "position": 1})");
    apply ("manage_clips", R"({"action": "add", "trackId": "Keys", "startTick": 0, "lengthTick": 1920, "name": "Intro"})");
    apply ("edit_notes", R"({"trackId": "Keys", "clipId": "1", "changes": [
        {"action": "add", "pitch": 60, "startTick": 960, "durationTick": 480},
        {"action": "add", "pitch": 64, "startTick": 0, "durationTick": 480, "velocity": 70},
        {"action": "add", "pitch": 67, "startTick": 1800, "durationTick": 480}]})");
    apply ("edit_notes", R"({"trackId": "Keys", "clipId": "1", "transpose": 2, "velocity": 90})");
    apply ("configure_track", R"({"trackId": "Kit", "midiVolume": 100, "midiPan": 20, "automationWrite": true})");
    apply ("manage_tracks", R"({"action": "duplicate", "trackId": "Keys", "name": "Keys 2"})");
    apply ("manage_tracks", R"({"action": "reorder", "trackId": "Kit", "position": 3})");
    apply ("manage_clips", R"({"action": "duplicate", "trackId": "Keys 2", "clipId": "1", "startTick": 1920})");
    apply ("manage_clips", R"({"action": "rename", "trackId": "Keys 2", "clipId": "2", "name": "Verse"})");
    apply ("manage_clips", R"({"action": "mute", "trackId": "1", "clipId": "1", "muted": true})");

    const auto before = reportsOf (live);
    ASSERT_GE (before.size(), 12);
    juce::var summary;
    ASSERT_TRUE (DawOperations::getDawState (live, json ("{}"), summary).wasOk());
    EXPECT_EQ ((int) summary["totalTracks"], 3);
    EXPECT_EQ (summary["tracks"][2]["name"].toString(), "Kit");
    EXPECT_EQ ((int) summary["tracks"][0]["clips"][0]["lengthTick"], 2280);

    const auto file = appData().getChildFile ("round-trip.vlmx");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    ProjectManager manager;
    manager.currentFile = file;
    ASSERT_TRUE (manager.save (live)) << manager.lastError;

    const auto parsed = ProjectManager::loadProjectFile (file);
    ASSERT_TRUE (parsed != nullptr);
    ASSERT_TRUE (parsed->error.isEmpty()) << parsed->error;
    const auto after = reportsOf (parsed->project);
    ASSERT_EQ (after.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (after[i], before[i]);
    EXPECT_EQ (reportsOf (live), before);
}
