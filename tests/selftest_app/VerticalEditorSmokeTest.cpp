// The vertical editor self-test on a windowless editor: a whole passing run with its report and
// pictures, a run whose song is edited behind the view's back, and a run whose pictures cannot be
// written.
#include "../editor/EditorTestSupport.h"

#include "model/MusicProject.h"
#include "selftest/VerticalEditorSmoke.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
const juce::StringArray checkLabels {
    "all six simultaneous white/black pitches light across three tracks",
    "other song does not light",
    "all clips cached despite one selected clip",
    "later unselected clip lights",
    "vertical-playing.png",
    "vertical-paused.png",
    "native pixels confirm all six keys change on playback/pause",
    "paused notes do not keep glowing",
    "sidebar clicks only hide tracks, never mute/solo/edit song",
    "hidden white and black keys stop glowing while visible keys stay lit",
    "vertical-tracks-hidden.png",
    "native pixels confirm hidden tracks lose their keyboard effects",
    "hiding preserves audible note cache and running transport",
    "visible track retains a shared pitch without hidden track colour",
    "hide all survives refresh",
    "vertical-all-hidden.png",
    "hide all removes every playback keyboard effect",
    "manual key feedback still works with tracks hidden",
    "seek duration includes hidden clips but excludes other song",
    "showing tracks restores their keyboard effects",
    "mixer mute removes sounding keys but retains displayed notes",
    "mixer solo respected",
    "clip mute respected",
    "all notes turn off at note ends",
    "tab switch updates displayed and sounding tracks",
    "vertical-scrolled.png",
    "vertical-small-full-range.png",
    "full MIDI pitch range fits without clipping sounding extremes",
    "rightmost sounding key fills the window edge",
    "note glow stays outside the sidebar",
    "transport stop schedules repaint at unchanged tick",
};

class VerticalEditorSmoke : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        output = appData.folder().getChildFile ("vertical-editor-verification");
    }

    // The printed lines of one run.
    juce::StringArray run (bool& passed, const std::function<void (MusicProject&)>& hook = {})
    {
        testing::internal::CaptureStdout();
        passed = runVerticalEditorSmoke (*editor, output, hook);
        juce::StringArray lines;
        lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        return lines;
    }

    // The printed line of every check, each PASS but those named.
    static juce::StringArray expectedLines (const juce::StringArray& failing = {})
    {
        juce::StringArray lines;
        for (const auto& label : checkLabels)
            lines.add ((failing.contains (label) ? "FAIL " : "PASS ") + label);
        return lines;
    }

    juce::File output;
};

TEST_F (VerticalEditorSmoke, PassesWholeAndReplacesTheFilesOfAnEarlierRun)
{
    // An earlier run's leftovers: a longer report and pictures that are not PNG.
    ASSERT_TRUE (output.createDirectory());
    ASSERT_TRUE (output.getChildFile ("report.txt").replaceWithText (expectedLines (checkLabels).joinIntoString ("\n") + "\nFAIL extra\n"));
    const juce::StringArray pictures { "vertical-playing.png", "vertical-paused.png", "vertical-tracks-hidden.png",
                                       "vertical-all-hidden.png", "vertical-scrolled.png", "vertical-small-full-range.png" };
    for (const auto& name : pictures)
        ASSERT_TRUE (output.getChildFile (name).replaceWithText ("stale"));

    bool passed = false;
    const auto lines = run (passed);
    EXPECT_TRUE (passed) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines, expectedLines()) << lines.joinIntoString ("\n");

    const auto report = output.getChildFile ("report.txt").loadFileAsString();
    EXPECT_EQ (report, expectedLines().joinIntoString ("\r\n") + "\r\n");

    for (const auto& name : pictures)
    {
        const auto image = juce::ImageFileFormat::loadFrom (output.getChildFile (name));
        const bool small = name == "vertical-small-full-range.png";
        EXPECT_EQ (image.getWidth(), small ? 600 : 1200) << name;
        EXPECT_EQ (image.getHeight(), small ? 400 : 720) << name;
    }

    // The fixture stays in the editor's song; the transport is left stopped.
    EXPECT_EQ (std::as_const (song()).tracks.size(), 4u);
    EXPECT_EQ (editor->getTransport().playState.load(), 0);
}

TEST_F (VerticalEditorSmoke, SongEditedBehindTheSidebarClicksFailsTheirCheck)
{
    bool passed = true;
    const auto lines = run (passed, [] (MusicProject& project) { project.tracks[1].muted = true; });

    EXPECT_FALSE (passed);
    // The later checks that compare the song with the one kept before the clicks, or need
    // "Strings" audible (its keys, and the key range its notes widen), fail too; the run goes on to
    // its last check.
    EXPECT_EQ (lines, expectedLines ({ "sidebar clicks only hide tracks, never mute/solo/edit song",
                                       "hiding preserves audible note cache and running transport",
                                       "hide all removes every playback keyboard effect",
                                       "showing tracks restores their keyboard effects" }))
        << lines.joinIntoString ("\n");
}

TEST_F (VerticalEditorSmoke, UnwritablePicturesFailWhileTheirComparisonsStillRun)
{
    // The output folder is a file: no report and no picture can be written.
    ASSERT_TRUE (output.replaceWithText ("not a folder"));
    bool passed = true;
    const auto lines = run (passed);

    EXPECT_FALSE (passed);
    EXPECT_EQ (lines, expectedLines ({ "vertical-playing.png", "vertical-paused.png", "vertical-tracks-hidden.png",
                                       "vertical-all-hidden.png", "vertical-scrolled.png", "vertical-small-full-range.png" }))
        << lines.joinIntoString ("\n");
    EXPECT_EQ (output.loadFileAsString(), "not a folder");
}
} // namespace
} // namespace velmora::test
