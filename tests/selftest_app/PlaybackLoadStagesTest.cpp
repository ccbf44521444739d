// The later playback-load stages on a windowless editor with its real rebuild: every label passes
// as built, the files they write read back, and each fault they are given fails its own label.
#include "../editor/EditorTestSupport.h"

#include "ExternalTools.h"
#include "MidoReader.h"

#include "selftest/PlaybackLoadStages.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
const juce::StringArray stageCDLabels {
    "real cut handler preserves imported pedal state and events",
    "real glue handler preserves imported pedal release",
    "real right resize handler trims imported controller events",
    "real left resize restores events when dragged back",
    "real left resize shifts events with notes and chases pedal",
    "edited source MIDI exports pedal release at its absolute tick and channel",
    "incremental message-thread rebuild commits all eight tracks",
    "message-thread timer runs between loading tracks",
};

const juce::StringArray stageFJLabels {
    "Shift+Space starts real transport",
    "held Shift+Space does not toggle again",
    "Shift+Space after key release pauses real transport",
    "plain Space remains available for typing",
    "focused editable field routes transport before text input",
    "transport survives focus change to another input field",
    "transport shortcut leaves editor text unchanged",
    "shortcut capture does not trigger playback",
    "typing transport uses current shortcut binding",
    "real PromptEditor toggles transport without inserting whitespace",
    "real PromptEditor suppresses repeated key-down",
    "real PromptEditor pauses on next press",
    "real PromptEditor still inserts ordinary spaces",
    "step input waits while a chord key is held",
    "step input writes a chord and advances one step",
    "Right arrow enters a rest",
    "Backspace removes the last step",
    "Esc ends step input",
    "keys and arrows are normal again after step input",
    "controller lane paints a sustain pedal region",
    "controller lane snapshot is written",
    "Ctrl+Shift+Up/Down steps the controller lane",
    "tempo can be typed while playing",
    "typed tempo applies during playback",
    "dragging the tempo up raises it",
    "scrolling the tempo down lowers it",
    "Quor results are shown once and kept in the chat history",
};

struct StageRun
{
    bool verdict = false;
    juce::StringArray lines;

    int count (const juce::String& line) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    juce::String firstStartingWith (const juce::String& prefix) const
    {
        for (const auto& l : lines)
            if (l.startsWith (prefix))
                return l;
        return {};
    }
};

class PlaybackLoadStagesTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
    }

    template <typename Stages>
    StageRun capture (Stages&& stages)
    {
        testing::internal::CaptureStdout();
        StageRun run;
        run.verdict = stages();
        run.lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        return run;
    }

    StageRun runCD (const PlaybackLoadStageFaults& faults = {})
    {
        return capture ([&] { return runPlaybackLoadStagesCD (*editor, appData.folder(), faults); });
    }
    StageRun runFJ (const PlaybackLoadStageFaults& faults = {})
    {
        return capture ([&] { return runPlaybackLoadStagesFJ (*editor, appData.folder(), faults); });
    }
};

TEST_F (PlaybackLoadStagesTest, EveryLabelPassesAndTheFilesReadBack)
{
    const auto cd = runCD();
    for (const auto& label : stageCDLabels)
        EXPECT_EQ (cd.count ("PASS " + label), 1) << label << "\n" << cd.lines.joinIntoString ("\n");
    const auto rebuildLine = cd.firstStartingWith ("Incremental rebuild ms=");
    ASSERT_TRUE (rebuildLine.isNotEmpty());
    EXPECT_GE (rebuildLine.fromLastOccurrenceOf ("message-thread heartbeats=", false, false).getIntValue(), 8) << rebuildLine;
    EXPECT_EQ (cd.lines.size(), stageCDLabels.size() + 1) << cd.lines.joinIntoString ("\n");
    EXPECT_TRUE (cd.verdict);

    const auto fj = runFJ();
    for (const auto& label : stageFJLabels)
        EXPECT_EQ (fj.count ("PASS " + label), 1) << label << "\n" << fj.lines.joinIntoString ("\n");
    EXPECT_EQ (fj.lines.size(), stageFJLabels.size()) << fj.lines.joinIntoString ("\n");
    EXPECT_TRUE (fj.verdict);

    // The pedal release of the edited clip, read by JUCE inside the stage and here by mido.
    const auto midiFile = appData.folder().getChildFile ("edited-midi-regression.mid");
    ASSERT_TRUE (midiFile.existsAsFile());
    if (runTool (juce::File ("/usr/bin/python3"), { "-c", "import mido" }).exitCode == 0)
    {
        const auto json = readMidiFileWithMido (midiFile);
        int releasesAt480 = 0, otherPedalReleases = 0;
        for (const auto& track : *json["tracks"].getArray())
            for (const auto& m : *track.getArray())
                if (m["type"] == "control_change" && (int) m["control"] == 64 && (int) m["value"] == 0)
                    ++((int) m["channel"] == 2 && (int) m["tick"] == 480 ? releasesAt480 : otherPedalReleases);
        EXPECT_EQ (releasesAt480, 1);
        EXPECT_EQ (otherPedalReleases, 0);
    }

    const auto picture = juce::ImageFileFormat::loadFrom (appData.folder().getChildFile ("controller-lane.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 1100, 520));

    EXPECT_EQ (editor->getProject().tracks.size(), 8u) << "stage D leaves the eight tracks";
    EXPECT_FALSE (editor->isStepInputEnabled());
    EXPECT_EQ (editor->getTransport().playState.load(), 0);
    EXPECT_NEAR (editor->getTransport().tempoBpm.load(), 142.0f, 0.01f);
}

// A fault given to a stage fails its own label, with the stage's diagnostic where it has one.
TEST_F (PlaybackLoadStagesTest, EachFaultFailsItsLabel)
{
    struct Row
    {
        const char* name;
        PlaybackLoadStageFaults faults;
        bool stagesCD;
        const char* failingLabel;
        const char* diagnosticPrefix;
    };
    const Row rows[] {
        { "clip without pedal-down", { true, false, false, false, false }, true,
          "real cut handler preserves imported pedal state and events", nullptr },
        { "synchronous rebuild", { false, true, false, false, false }, true, "message-thread timer runs between loading tracks",
          "Incremental rebuild ms=" },
        { "play-while-typing on plain Space", { false, false, true, false, false }, false,
          "plain Space remains available for typing", nullptr },
        { "result already shown twice", { false, false, false, true, false }, false,
          "Quor results are shown once and kept in the chat history", "  shown=2 recorded=1 session=1 turns=" },
        { "no AI panel", { false, false, false, false, true }, false, "Quor results are shown once and kept in the chat history",
          "  no AI panel to show the result in" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto run = row.stagesCD ? runCD (row.faults) : runFJ (row.faults);
        EXPECT_FALSE (run.verdict);
        EXPECT_EQ (run.count (juce::String ("FAIL ") + row.failingLabel), 1) << run.lines.joinIntoString ("\n");
        if (row.diagnosticPrefix != nullptr)
            EXPECT_TRUE (run.firstStartingWith (row.diagnosticPrefix).isNotEmpty()) << run.lines.joinIntoString ("\n");
    }
}
} // namespace
} // namespace velmora::test
