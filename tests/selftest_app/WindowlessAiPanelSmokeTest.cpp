// The windowless AI panel run on the release-quality editor: a windowless editor holding one
// track with one clip of one note, its first rebuild done, in an isolated app-data folder. The run
// must pass whole in English and in Japanese, printing exactly its check lines.
#include "../editor/EditorTestSupport.h"

#include "ai/panel/PromptTemplates.h"
#include "core/AppData.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/WindowlessAiPanelSmoke.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
MusicProject oneNoteSong()
{
    MusicProject song;
    song.clear();
    song.ppq = 480;
    Track track;
    track.id = "panel-track";
    track.name = "Piano";
    track.instrument.kind = "builtin_synth";
    MidiClip clip;
    clip.id = "panel-clip";
    clip.lengthTick = 4 * 480;
    Note note;
    note.id = "panel-note";
    note.pitch = 60;
    note.durationTick = 480;
    note.velocity = 96;
    clip.notes.push_back (note);
    track.clips.edit().push_back (clip);
    song.tracks = std::vector<Track> { track };
    return song;
}

// Every check line, in order, of a passing run over the built-in templates.
juce::StringArray expectedPassingLines (int templates)
{
    juce::StringArray lines {
        "prompt defaults to body-text size 16px", "prompt uses compact padding", "Shift+Space plays while prompt has focus",
        "Auto routes simple edits to a real hosted model", "Auto routes composition to standard model",
        "Auto BYOK preserves configured provider model", "Auto never invents a model for empty catalogue",
        "Auto never sends auto as provider model",
        "format choices remove Compact Pitch and JSON", "Blueprint migration is corrected to MIDI CSV",
        "later explicit format choice survives", "missing format defaults to MIDI CSV", "MIDI CSV is first and labelled default",
        "orchestral cinematic classical templates available",
    };
    for (int width = 0; width < 2; ++width)
    {
        lines.add ("built-in score view button fits narrow and wide panels");
        lines.add ("templates render");
        for (int k = 0; k < templates; ++k)
            lines.add ("template target fits and is at least 36px");
    }
    for (int k = 0; k < templates; ++k)
    {
        lines.add ("template inserts original English brief");
        lines.add ("template opens at beginning without sending");
    }
    lines.add ("multi-instrument arrangement template exists");
    for (int preset = 0; preset < 5; ++preset)
        lines.add ("project preset also inserts English at the start");
    for (int width = 0; width < 2; ++width)
        lines.addArray ({ "template height settles after wrapping", "template is visible from first line",
                          "long template grows beyond compact input", "template text fits with bottom padding",
                          "English template input renders", "template selection panel renders" });
    lines.addArray ({ "short panel keeps prompt and send inside bounds", "last line is reachable on short panel",
                      "short panel scrolling renders", "short text shrinks without excess empty space", "short prompt renders",
                      "empty prompt renders" });
    lines.addArray ({ "scope fixture starts with an existing track and note", "arrangement sends only the real active-tab track",
                      "new composition omits existing notes without claiming an empty source tab",
                      "scope description survives streaming and completion", "scope preparation does not mutate the song",
                      "late tool response cannot act on a different song",
                      "a truly empty tab stays empty despite tracks in other tabs",
                      "read-only mode blocks composition before any request or access check",
                      "read-only mode blocks composition before any request or access check" });
    lines.addArray ({ "pending Compose survives mode change", "candidate metadata shows track count",
                      "staging never changes original song", "model edit intent overrides Compose mode",
                      "rewrite reuses empty tracks one-to-one and preserves unrelated music" });
    for (int width = 0; width < 2; ++width)
        lines.addArray ({ "candidate and Japanese prompt render", "send and prompt remain separate",
                          "candidate play and apply remain separate" });
    lines.addArray ({ "additive arrangement never clears original", "additive candidate builds",
                      "additive preview preserves original notes", "closed source tab cannot redirect edit" });
    lines.addArray ({ "progress belongs to the transcript", "generation does not move or resize prompt",
                      "waiting state reflects provider response instead of invented progress", "inline progress renders",
                      "temporary status leaves no residue", "assistant content replaces the localized thinking status",
                      "assistant text is readable without debug headers", "inline response renders" });
    lines.addArray ({ "activity feed lists steps and live compose progress", "activity feed renders",
                      "finished compose leaves a one-line outcome without note counts" });
    lines.addArray ({ "transport connection reaches the visible status", "uploaded request leaves connecting before content arrives",
                      "request wait state renders", "response headers replace the waiting label",
                      "late callbacks cannot replace the stopping state", "request stopping state renders",
                      "cancel completion clears activity", "finished request cannot reopen its streaming turn",
                      "previous request cannot write into the next turn" });
    lines.addArray ({ "stream follows the response while reading its end", "transcript scroll viewport is available",
                      "progress scrolls with its assistant turn", "incoming text preserves the history reading position" });
    lines.addArray ({ "Stop remains available between agent steps", "Stop cancels the queued continuation before any new request" });
    lines.addArray ({ "failed reply survives history reload", "failed reply enables offline re-import",
                      "re-import stages explicitly partial candidate",
                      "offline re-import preserves original and never starts a request", "partial candidate renders" });
    for (auto& line : lines)
        line = "PASS " + line;
    return lines;
}

class WindowlessAiPanelSmoke : public UiTest
{
protected:
    ~WindowlessAiPanelSmoke() override { editor.reset(); }

    // The release-quality editor; a templates.json text, when given, replaces the built-in templates.
    void makeEditor (UiLanguage language, const juce::String& templatesJson = {})
    {
        setLanguage (language);
        if (templatesJson.isNotEmpty())
            ASSERT_TRUE (appData.folder().getChildFile ("templates.json").replaceWithText (templatesJson));
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        editor->getProject() = oneNoteSong();
        editor->projectChanged (false);
        ASSERT_TRUE (waitForLoadAndRebuild (*editor));
        output = appData.folder().getChildFile ("panel-output");
        ASSERT_TRUE (output.createDirectory());
    }

    // Runs the panel check and returns what it printed, line by line.
    juce::StringArray run (bool& passed, const juce::String& composeReply = windowlessComposeFixtureReply())
    {
        testing::internal::CaptureStdout();
        passed = runWindowlessAiPanelSmoke (*editor, output, composeReply);
        juce::StringArray lines;
        lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        return lines;
    }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
    juce::File output;
};

class WindowlessAiPanelSmokeLanguages : public WindowlessAiPanelSmoke, public ::testing::WithParamInterface<UiLanguage>
{
};

TEST_P (WindowlessAiPanelSmokeLanguages, PassesWholeWithEveryCheckLine)
{
    makeEditor (GetParam());
    ASSERT_FALSE (HasFatalFailure());
    bool passed = false;
    const auto lines = run (passed);
    const auto printed = lines.joinIntoString ("\n");

    EXPECT_TRUE (passed) << printed;
    EXPECT_FALSE (printed.contains ("FAIL")) << printed;
    const auto expected = expectedPassingLines ((int) builtinPromptTemplates().size());
    ASSERT_EQ (lines.size(), expected.size()) << printed;
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], expected[i]) << "line " << i;

    // The migration fixture lies beside the settings file and keeps what the last check left.
    const auto fixture = settingsFile().getSiblingFile ("format-migration-fixture.settings");
    ASSERT_TRUE (fixture.existsAsFile());
    EXPECT_FALSE (fixture.loadFileAsString().contains ("ai.composeFormat"));

    const auto code = juce::String (GetParam() == UiLanguage::Japanese ? "ja" : "en");
    for (const auto& name : { juce::String ("templates-360.png"), juce::String ("templates-520.png"),
                              "template-prompt-360-" + code + ".png", "template-selected-520-" + code + ".png",
                              "template-prompt-short-" + code + ".png", "template-prompt-empty-" + code + ".png",
                              juce::String ("candidate-360.png"), juce::String ("candidate-520.png"),
                              juce::String ("inline-progress.png"), juce::String ("inline-response.png"),
                              juce::String ("ai-activity-feed.png"), juce::String ("request-waiting.png"),
                              juce::String ("request-stopping.png"), juce::String ("partial-recovery.png") })
        EXPECT_GT (output.getChildFile (name).getSize(), 0) << name;
}

TEST_F (WindowlessAiPanelSmoke, MissingMultiInstrumentTemplateEndsTheRun)
{
    makeEditor (UiLanguage::English, R"([
        {"id": "pop", "category": "genre", "label": "Pop", "prompt": "Write a pop song."},
        {"id": "orchestral", "category": "genre", "label": "Arrange for several instruments", "prompt": "Write an arrangement."}
    ])");
    ASSERT_FALSE (HasFatalFailure());
    bool passed = true;
    const auto lines = run (passed);

    EXPECT_FALSE (passed);
    ASSERT_FALSE (lines.isEmpty());
    EXPECT_EQ (lines[lines.size() - 1], "FAIL multi-instrument arrangement template exists") << lines.joinIntoString ("\n");
    EXPECT_EQ (lines.indexOf ("FAIL multi-instrument arrangement template exists"), lines.size() - 1);
}

TEST_F (WindowlessAiPanelSmoke, ComposeReplyWithoutSuggestionsEndsTheRunWithItsDetails)
{
    makeEditor (UiLanguage::English);
    ASSERT_FALSE (HasFatalFailure());
    bool passed = true;
    const auto lines = run (passed, "{\"suggestions\": []}");
    const auto printed = lines.joinIntoString ("\n");

    EXPECT_FALSE (passed);
    const int failure = lines.indexOf ("FAIL pending Compose survives mode change");
    ASSERT_GE (failure, 0) << printed;
    // Only the details follow: one JSON object, and no further check line.
    juce::StringArray after;
    for (int i = failure + 1; i < lines.size(); ++i)
        after.add (lines[i]);
    EXPECT_TRUE (juce::JSON::parse (after.joinIntoString ("\n")).isObject()) << printed;
    for (const auto& line : after)
        EXPECT_FALSE (line.startsWith ("PASS ") || line.startsWith ("FAIL ")) << line;
    EXPECT_EQ (lines.indexOf ("PASS pending Compose survives mode change"), -1);
}

INSTANTIATE_TEST_SUITE_P (Languages, WindowlessAiPanelSmokeLanguages, ::testing::Values (UiLanguage::English, UiLanguage::Japanese),
                          [] (const auto& info) { return info.param == UiLanguage::Japanese ? "Japanese" : "English"; });
} // namespace
} // namespace velmora::test
