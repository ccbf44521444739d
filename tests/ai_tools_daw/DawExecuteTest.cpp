#include "DawTestSupport.h"
#include "TestAppData.h"

#include "ai/tools/DawOperations.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

using velmora::test::daw::failureOf;
using velmora::test::daw::jsonValue;

namespace
{
const juce::String trackText = "Track not found or ambiguous in active tab. Read stable IDs first.";
const juce::String lifecycleText = "Operation is handled by the app lifecycle, not project mutation.";

// full-features.vlmx: "trk-lead" (Lead Vox) shows only in the first tab; the active second tab
// shows "trk-drums" (Kit) alone.
class DawExecute : public velmora::test::AppDataTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (live.loadFromJsonText (velmora::test::testDataDir().getChildFile ("projects/full-features.vlmx").loadFileAsString()));
        liveText = live.toJsonText();
        defaultText = working.toJsonText();
    }

    juce::Result run (const char* tool, const char* args)
    {
        return DawOperations::execute (live, tool, jsonValue (args), working, result);
    }

    MusicProject live, working;
    juce::String liveText, defaultText;
    juce::var result { "untouched" };
};

TEST_F (DawExecute, RefusedBeforeTheCopyLeavesResultAndWorkingCopyAlone)
{
    const struct
    {
        const char* tool;
        const char* args;
        const char* failure;
    } cases[] = {
        { "rename_track", R"({"trackId": "1"})", "Unknown DAW operation" },
        { "Set_Loop", "{}", "Unknown DAW operation" },
        { "set_loop", R"({"enabled": true, "bogus": 1})", "args: unknown field bogus" },
        { "configure_editor", R"({"trackId": 1})", "args.trackId: expected string" },
        { "manage_clips", R"({"trackId": "1"})", "args: missing action" },
        { "edit_notes", "[]", "args: expected object" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        EXPECT_EQ (failureOf (run (c.tool, c.args)), juce::String (c.failure));
        EXPECT_EQ (result, juce::var ("untouched"));
        EXPECT_EQ (working.toJsonText(), defaultText);
        EXPECT_EQ (live.toJsonText(), liveText);
    }
}

TEST_F (DawExecute, TrackLevelToolsResolveInTheActiveTabFirst)
{
    const struct
    {
        const char* tool;
        const char* args;
        const char* failure;   // nullptr: the tool reached its handler
        const char* trackId;   // the result's trackId, "" for none
    } cases[] = {
        { "manage_tracks", R"({"action": "add", "name": " "})", "Empty track name", "" },
        { "manage_tracks", R"({"action": "duplicate"})", trackText.toRawUTF8(), "" },
        { "configure_editor", R"({"trackId": "1"})", lifecycleText.toRawUTF8(), "trk-drums" },
        { "get_daw_state", R"({"scope": "track", "trackId": "kit"})", lifecycleText.toRawUTF8(), "trk-drums" },
        { "import_media", R"({"kind": "audio", "path": "/tmp/a.wav", "trackId": "trk-drums"})", lifecycleText.toRawUTF8(), "trk-drums" },
        { "configure_recording", R"({"enabled": true})", trackText.toRawUTF8(), "" },
        { "configure_track", R"({"trackId": "trk-lead"})", trackText.toRawUTF8(), "" },
        { "configure_track", R"({"trackId": "Lead Vox"})", trackText.toRawUTF8(), "" },
        { "configure_track", R"({"trackId": "2"})", trackText.toRawUTF8(), "" },
        { "edit_notes", R"({"trackId": "Kit", "clipId": "1"})", "MIDI clip not found", "trk-drums" },
        { "set_automation", R"({"trackId": "1", "param": "pan", "action": "clear"})", nullptr, "trk-drums" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.tool) + " " + c.args);
        result = "untouched";
        const auto outcome = run (c.tool, c.args);
        if (c.failure != nullptr)
            EXPECT_EQ (failureOf (outcome), juce::String::fromUTF8 (c.failure));
        else
            EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();

        ASSERT_TRUE (result.isObject());
        if (juce::String (c.trackId).isEmpty())
            EXPECT_FALSE (result.hasProperty ("trackId"));
        else
            EXPECT_EQ (result.getDynamicObject()->getProperties().getName (0).toString(), "trackId");
        EXPECT_EQ (result["trackId"].toString(), juce::String (c.trackId));
        EXPECT_EQ (live.toJsonText(), liveText);
    }
}

TEST_F (DawExecute, LifecycleToolGetsOnlyTheTrackIdAndAnUnchangedCopy)
{
    EXPECT_EQ (failureOf (run ("configure_editor", R"({"trackId": "1", "panel": "mixer"})")), lifecycleText);
    EXPECT_EQ (juce::JSON::toString (result, true), R"({"trackId": "trk-drums"})");
    EXPECT_EQ (working.toJsonText(), liveText);
    EXPECT_EQ (live.toJsonText(), liveText);
    EXPECT_FALSE (working.canUndo());
}

TEST_F (DawExecute, DispatchStartsEveryResultAfresh)
{
    result = jsonValue (R"({"stale": true})");
    EXPECT_EQ (failureOf (DawOperations::dispatch (working, "edit_drums", jsonValue ("{}"), result)), trackText);
    EXPECT_EQ (juce::JSON::toString (result, true), "{}");
}
} // namespace

// A song the program saves, it opens: no operation takes the song past the open limit, and the
// refusal is the open limit's text. At the limit less one, one more track is fine.
TEST_F (DawExecute, NoOperationAddsTracksPastTheOpenLimit)
{
    const auto previous = setCurrentUiLanguage (UiLanguage::English);
    while (live.tracks.size() < 4999)
        live.tracks.push_back (std::as_const (live).tracks[0]);
    EXPECT_TRUE (run ("manage_tracks", R"({"action": "add", "name": "One more"})").wasOk());
    EXPECT_EQ (working.tracks.size(), 5000u);

    live.tracks.push_back (std::as_const (live).tracks[0]);
    EXPECT_EQ (run ("manage_tracks", R"({"action": "add", "name": "Too many"})").getErrorMessage(),
               "This song has 5001 tracks; Velmora opens songs of up to 5000 tracks.");
    setCurrentUiLanguage (previous);
}
