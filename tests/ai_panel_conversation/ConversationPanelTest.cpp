#include "PanelTestSupport.h"

#include "ai/panel/TranscriptPadding.h"

using namespace velmora::test;

namespace
{
// The panel on its conversation page with a fresh chat session and an injected clock.
class ConversationTest : public PanelTest
{
protected:
    ConversationTest()
    {
        panel->activeSessionId = panel->sessionStore.createSession ("Test chat");
        panel->conversationShown = true;
        panel->highResolutionClock = [this] { return clockMs; };
        relayout();
    }

    const ChatSession& session() const { return *panel->sessionStore.findSession (panel->activeSessionId); }

    // Opens a turn of a running request with its 50 ms activity timer.
    void startTurn (bool composing)
    {
        panel->generating = true;
        panel->beginStreamingTurn (composing);
        panel->startActivityTimer();
    }
    // Lets the activity timer run (a tick or two; only the first finds the turn changed).
    static void tick() { pump (80); }

    juce::String transcript() const { return panel->transcriptEditor.getText(); }

    double clockMs = 1000.0;
};

juce::String midiCsvSong()
{
    return "0, 0, Header, 1, 2, 480\n"
           "1, 0, Start_track\n1, 0, Title_t, \"Drums\"\n1, 0, Note_on_c, 9, 36, 100\n1, 240, Note_on_c, 9, 36, 0\n1, 240, End_track\n"
           "2, 0, Start_track\n2, 7679, Note_on_c, 0, 60, 90\n2, 7700, Note_off_c, 0, 60, 0\n2, 7700, End_track\n0, 0, End_of_file\n";
}
} // namespace

TEST_F (ConversationTest, MessagesAreShownRecordedAndCollected)
{
    panel->appendMessage ("user", "Write a waltz");
    EXPECT_EQ (transcript(), "Write a waltz");   // no leading blank lines
    ASSERT_EQ (panel->userHighlightRanges.size(), 1u);
    EXPECT_EQ (panel->userHighlightRanges[0], juce::Range<int> (0, 13));

    panel->appendMessage ("assistant", "   ");
    EXPECT_EQ (transcript(), "Write a waltz\n\n   ");
    ASSERT_EQ (session().turns.size(), 1u);     // the blank reply is shown, not stored

    panel->appendMessage ("warning", "outside a step");
    EXPECT_TRUE (panel->agentStepResults.isEmpty());
    panel->agentStepActive = true;
    panel->appendMessage ("warning", "tempo clamped");
    panel->appendMessage ("system", "track added");
    panel->appendMessage ("error", "no such track");
    panel->agentStepActive = false;
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[warning] tempo clamped", "track added", "[error] no such track" }));
    EXPECT_TRUE (transcript().contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 tempo clamped"))));
    EXPECT_EQ (session().turns.size(), 1u);      // errors inside a step and with other models are only shown

    panel->modelId = "quorthoven";
    panel->appendMessage ("error", "The score could not be read");
    ASSERT_EQ (session().turns.size(), 2u);
    EXPECT_EQ (session().turns[1].role, "assistant");
    EXPECT_EQ (session().turns[1].text, "[Operation failed; nothing applied] The score could not be read");

    panel->suppressSessionRecording = true;
    panel->appendMessage ("user", "not stored");
    EXPECT_EQ (session().turns.size(), 2u);
}

// A caller that runs single tools gathers their messages as a batch does, but a failure under a
// Quor model is still stored as the model's turn: only a running batch keeps it from the session.
TEST_F (ConversationTest, GatheringOutsideABatchKeepsQuorFailureTurns)
{
    panel->modelId = "quorthoven";
    panel->gatherToolMessages = true;
    panel->appendMessage ("system", "loop set");
    panel->appendMessage ("error", "no such marker");
    panel->appendMessage ("warning", "  ");
    panel->gatherToolMessages = false;
    panel->appendMessage ("system", "after the tool");

    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "loop set", "[error] no such marker" }));
    ASSERT_EQ (session().turns.size(), 1u);
    EXPECT_EQ (session().turns[0].text, "[Operation failed; nothing applied] no such marker");
}

TEST_F (ConversationTest, TranscriptTrimsAndShiftsUserRanges)
{
    panel->userHighlightRanges = { { 100, 900 }, { 500, 1500 } };
    const int before = panel->transcriptRevision;
    panel->setTranscriptText (juce::String::repeatedString ("x", 25000), true);
    EXPECT_EQ (transcript().length(), 24000);
    EXPECT_EQ (panel->transcriptRevision, before + 1);
    ASSERT_EQ (panel->userHighlightRanges.size(), 1u);
    EXPECT_EQ (panel->userHighlightRanges[0], juce::Range<int> (0, 500));
}

TEST_F (ConversationTest, RebuiltTranscriptShowsTheNewestTurnsAndHistorySkipsTheRepeatedPrompt)
{
    for (int i = 0; i < 100; ++i)
        panel->sessionStore.appendTurn (panel->activeSessionId, i % 2 == 0 ? "user" : "assistant", "turn " + juce::String (i));
    panel->rebuildTranscript();
    EXPECT_TRUE (transcript().startsWith ("turn 60\n\nturn 61"));
    EXPECT_TRUE (transcript().endsWith ("turn 99"));
    EXPECT_EQ (panel->userHighlightRanges.size(), 20u);

    panel->sessionStore.appendTurn (panel->activeSessionId, "reasoning", "hmm");
    panel->sessionStore.appendTurn (panel->activeSessionId, "user", "again");
    auto turns = panel->conversationTurnsForRequest ("again");
    ASSERT_FALSE (turns.empty());
    EXPECT_EQ (turns.back().text, "turn 99");
    EXPECT_EQ (panel->conversationTurnsForRequest ("other").back().text, "again");
    EXPECT_EQ (turnsToJsonArray (session().turns).size(), (int) session().turns.size() - 1);

    panel->sessionStore.appendTurn (panel->activeSessionId, "user", juce::String::repeatedString ("w ", 15000));
    panel->rebuildTranscript();
    EXPECT_EQ (transcript().length(), 24000);
    EXPECT_TRUE (transcript().startsWith ("\n\n[older chat trimmed]\n\nw w"));

    panel->activeSessionId = "unknown";
    panel->rebuildTranscript();
    EXPECT_EQ (transcript(), "");
    EXPECT_TRUE (panel->conversationTurnsForRequest ("x").empty());
}

TEST_F (ConversationTest, RepeatedStagesKeepOneStepAndStatusNeedsAnOpenTurn)
{
    panel->handleStreamStatus ("Parsing the reply");
    EXPECT_TRUE (panel->progressSteps.empty());

    panel->generating = true;
    panel->beginStreamingTurn (false);
    ASSERT_EQ (panel->progressSteps.size(), 1u);
    EXPECT_EQ (panel->progressSteps[0].label, "Sending the request");
    clockMs += 500;
    panel->handleStreamStatus ("thinking hard");
    clockMs += 500;
    panel->handleStreamStatus ("Analysing the brief");
    ASSERT_EQ (panel->progressSteps.size(), 2u);
    EXPECT_EQ (panel->progressSteps[0].state, 1);
    EXPECT_EQ (panel->progressSteps[0].endMs, 1500.0);
    EXPECT_EQ (panel->progressSteps[1].startMs, 1500.0);
    EXPECT_EQ (panel->streamStatusText, "Reading the brief and planning");

    panel->handleStreamStatus (R"({"type":"codex.working","elapsedMs":42000})");
    EXPECT_EQ (panel->progressSteps.size(), 2u);
    EXPECT_EQ (panel->progressSteps[1].detail, "Codex is still working  (42s)");

    panel->requestSerial = 5;
    panel->handleStreamStatus ("Thinking");   // the "think" fragment: the running stage again
    EXPECT_EQ (panel->progressSteps.size(), 2u);
    EXPECT_EQ (panel->progressSteps[1].startMs, 1500.0);
    panel->setStreamingStatus ("Thinking");
    EXPECT_EQ (panel->progressSteps.back().label, "Working out an approach");
}

TEST_F (ConversationTest, ProgressCardSizeRowsAndVisibility)
{
    startTurn (false);
    tick();
    ASSERT_TRUE (panel->processingIndicator.isVisible());
    EXPECT_EQ (panel->processingIndicatorHeight(), 44);
    EXPECT_GE (panel->processingIndicator.getHeight(), 44);
    EXPECT_EQ (panel->processingIndicator.getWidth(), panel->transcriptEditor.getWidth() - 46);

    const int oneStep = panel->processingIndicatorHeight();
    for (auto stage : { "Receiving the response", "Checking the generated arrangement", "Stopping generation", "Waiting for the AI response", "Composing" })
        panel->setStreamingStatus (stage);
    EXPECT_EQ (panel->progressSteps.size(), 6u);
    const int sixSteps = panel->processingIndicatorHeight();
    panel->progressSteps.erase (panel->progressSteps.begin(), panel->progressSteps.begin() + 2);
    EXPECT_EQ (panel->processingIndicatorHeight(), sixSteps);   // only the last four are measured
    EXPECT_GT (sixSteps, oneStep);
    EXPECT_GE (panel->processingIndicatorLineCount(), 2);

    panel->transcriptEditor.setSize (100, panel->transcriptEditor.getHeight());
    panel->layoutProcessingIndicator();
    EXPECT_EQ (panel->processingIndicator.getWidth(), 60);
    relayout();

    panel->setActivePage (2);
    panel->layoutProcessingIndicator();
    EXPECT_FALSE (panel->processingIndicator.isVisible());
    panel->setActivePage (0);
    panel->layoutProcessingIndicator();
    EXPECT_TRUE (panel->processingIndicator.isVisible());
    panel->generating = false;
    panel->layoutProcessingIndicator();
    EXPECT_FALSE (panel->processingIndicator.isVisible());
}

TEST_F (ConversationTest, ComposingTurnCountsMidiCsvAndEndsWithTheCompletionLine)
{
    panel->appendMessage ("user", "Compose a march");
    startTurn (true);
    panel->appendStreamedAnswer (juce::String::repeatedString ("#", 1536));
    EXPECT_EQ (panel->progressSteps.back().detail, "receiving data (1.5KB)");
    panel->appendStreamedAnswer (midiCsvSong());
    EXPECT_EQ (panel->progressSteps.back().detail, "track 2, up to bar 4");
    tick();
    EXPECT_FALSE (transcript().contains ("Note_on_c"));
    clockMs += 12000;
    panel->finishStreamingTurn();
    EXPECT_TRUE (transcript().endsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93 Composed 2 tracks, 4 bars (12s)"))));
    EXPECT_FALSE (panel->processingIndicator.isVisible());
    EXPECT_FALSE (panel->streamingTurnOpen);
    EXPECT_EQ (session().turns.size(), 1u);   // the MIDI-CSV answer is not stored
}

TEST_F (ConversationTest, CompletionLinesByDurationAndTurnKind)
{
    struct Case { bool composing; double seconds; const char* ending; };
    const Case cases[] = { { true, 2.0, "" }, { true, 5.0, "\xe2\x9c\x93 5s" }, { false, 30.0, "" } };
    for (const auto& c : cases)
    {
        panel->setTranscriptText ("base", false);
        startTurn (c.composing);
        clockMs += c.seconds * 1000.0;
        panel->finishStreamingTurn();
        const juce::String ending (juce::CharPointer_UTF8 (c.ending));
        EXPECT_EQ (transcript(), ending.isEmpty() ? juce::String ("base") : "base\n\n" + ending) << c.seconds;
    }
}

TEST_F (ConversationTest, StreamedAnswerRendersOncePerTickByTailInsertion)
{
    panel->appendMessage ("user", "Tell me about the key of D");
    startTurn (false);
    tick();
    const int before = panel->transcriptRevision;
    juce::String whole;
    for (int i = 0; i < 100; ++i)
    {
        const auto chunk = "word" + juce::String (i) + " ";
        whole << chunk;
        panel->appendStreamedAnswer (chunk);
    }
    tick();
    EXPECT_EQ (panel->transcriptRevision, before + 1);
    const auto tailInserted = transcript();
    panel->lastRenderedText.clear();
    panel->renderStreamingTurn();
    EXPECT_EQ (transcript(), tailInserted);
    const auto wrapped = [&] (const juce::String& s) { return wrapForTranscriptEditor (s, panel->transcriptEditor); };
    EXPECT_TRUE (tailInserted.endsWith (wrapped (whole.trimEnd())) || tailInserted.endsWith (wrapped (whole)));

    // A half-written tool call never shows while streaming.
    panel->appendStreamedAnswer (R"({"tool":"set_te)");
    tick();
    EXPECT_FALSE (transcript().contains ("set_te"));

    // 61 s of silence mark the running step; nothing is cancelled.
    clockMs += 61000;
    tick();
    EXPECT_EQ (panel->progressSteps.back().detail, "no output for 61s - still working");
    EXPECT_TRUE (panel->generating.load());
}

TEST_F (ConversationTest, ScrolledUpViewStaysWhileTheEndInViewFollows)
{
    juce::String lines;
    for (int i = 0; i < 200; ++i)
        lines << "line " << i << "\n";
    panel->setTranscriptText (lines, true);
    startTurn (false);
    tick();
    panel->transcriptEditor.moveCaretToEnd();
    panel->appendStreamedAnswer ("first");
    tick();
    const auto followed = panel->transcriptEditor.getCaretRectangleForCharIndex (panel->transcriptEditor.getTotalNumChars());
    EXPECT_LE (followed.getBottom(), panel->transcriptEditor.getHeight() + 4);

    panel->transcriptEditor.scrollEditorToPositionCaret (0, 0);
    panel->transcriptEditor.setCaretPosition (0);
    const int topY = panel->transcriptEditor.getCaretRectangleForCharIndex (0).getY();
    panel->appendStreamedAnswer (" and more\nmore\nmore");
    tick();
    EXPECT_EQ (panel->transcriptEditor.getCaretRectangleForCharIndex (0).getY(), topY);
}

TEST_F (ConversationTest, GeneratedScoreAnswersAreReplacedAndStored)
{
    panel->generating = true;
    panel->beginStreamingTurn (false);
    const auto answer = "VLMX_" + juce::String::repeatedString ("a", 895);
    panel->appendStreamedAnswer (answer);
    panel->finishStreamingTurn();
    EXPECT_TRUE (transcript().endsWith ("(generated score: 900 chars)"));
    ASSERT_FALSE (session().turns.empty());
    EXPECT_EQ (session().turns.back().text, "(generated score: 900 chars)");
}

TEST_F (ConversationTest, PostedTextsOfStaleRequestsAreDropped)
{
    panel->generating = true;
    panel->requestSerial = 3;
    panel->beginStreamingTurn (false);
    const juce::WeakReference<juce::Component> weak (panel);
    auto post = [&] (int serial, const char* text) { AIPanelComponent::postTextToMessageThread (weak, serial, &AIPanelComponent::appendStreamedAnswer, text); };

    post (3, "live ");
    post (2, "older request ");
    pump (30);
    EXPECT_EQ (panel->streamedAnswer, "live ");

    panel->stopping = true;
    post (3, "after stop ");
    pump (30);
    panel->stopping = false;
    panel->generating = false;
    post (3, "after the end ");
    pump (30);
    EXPECT_EQ (panel->streamedAnswer, "live ");

    panel->generating = true;
    post (3, "late ");
    editor.reset();   // the panel goes before the message arrives
    panel = nullptr;
    pump (30);
}

TEST_F (ConversationTest, ActivityCardSnapshot)
{
    panel->appendMessage ("user", "Compose a short piano piece in D minor");
    startTurn (true);
    clockMs += 1200;
    panel->handleStreamStatus (R"({"type":"thread.started"})");
    clockMs += 9500;
    panel->appendStreamedAnswer (midiCsvSong());
    clockMs += 300;
    tick();
    relayout();
    tick();
    ASSERT_TRUE (panel->processingIndicator.isVisible());
    snapshot ("ai-panel-activity-card.png");
}

TEST_F (ConversationTest, StatusLineKeepsTheStageWhileTheCardWordsItPerRequest)
{
    struct Case { int serial; const char* sending; const char* connecting; };
    const Case cases[] = { { 0, "Sending the request", "Connecting to the AI" },
                           { 1, "Handing the request over", "Reaching the AI" },
                           { 5, "Passing it to the AI", "Opening the line" } };
    for (const auto& c : cases)
    {
        panel->requestSerial = c.serial;
        panel->generating = true;
        panel->beginStreamingTurn (false);
        EXPECT_EQ (panel->progressSteps.back().label, c.sending) << c.serial;
        EXPECT_EQ (panel->streamStatusText, "Sending the request") << c.serial;

        panel->handleStreamStatus ("Connecting to server...");
        EXPECT_EQ (panel->progressSteps.back().label, c.connecting) << c.serial;
        EXPECT_EQ (panel->streamStatusText, "Connecting to the AI") << c.serial;
        panel->handleStreamStatus ("Connecting again");   // the same stage keeps its one step
        EXPECT_EQ (panel->progressSteps.size(), 2u) << c.serial;
        panel->finishStreamingTurn();
    }
}

TEST_F (ConversationTest, ReasoningShowsUnderItsHeadingAndStaysOutOfTheHistory)
{
    panel->appendMessage ("user", "Add strings");
    const auto before = transcript();
    startTurn (false);
    panel->appendStreamedReasoning ("internal planning\ntext");
    EXPECT_EQ (panel->streamStatusText, "Thinking");
    // A tool call still being written is hidden while the turn streams.
    panel->appendStreamedAnswer ("Strings added.\n{\"tool\":\"set_instrument\",\"args\":{");
    panel->renderStreamingTurn();   // what the next timer tick writes
    const auto streaming = transcript();
    EXPECT_FALSE (streaming.contains ("set_instrument")) << streaming;
    // The finished call is taken out of the answer before the turn ends.
    panel->appendStreamedAnswer ("\"soundName\":\"Chill Keys\"}}");
    panel->streamedAnswer = stripToolCallJson (panel->streamedAnswer, false);
    panel->finishStreamingTurn();
    for (const auto& shown : { streaming, transcript() })
    {
        EXPECT_TRUE (shown.startsWith (before)) << shown;
        // Both sections keep their line breaks, the reasoning first.
        const int reasoning = shown.indexOf ("Internal thinking\ninternal planning\ntext");
        const int answer = shown.indexOf ("Answer\nStrings added.");
        EXPECT_GE (reasoning, 0) << shown;
        EXPECT_GT (answer, reasoning) << shown;
    }
    ASSERT_EQ (session().turns.size(), 3u);
    EXPECT_EQ (session().turns[1].role, "reasoning");
    EXPECT_EQ (session().turns[1].text, "internal planning\ntext");
    EXPECT_EQ (session().turns[2].text.trim(), "Strings added.");
    EXPECT_FALSE (transcript().contains ("Chill Keys"));
    // The model never gets the reasoning back.
    for (const auto& turn : panel->conversationTurnsForRequest ("next"))
        EXPECT_NE (turn.role, "reasoning");
}

TEST_F (ConversationTest, AnswerWithoutReasoningHasNoHeadings)
{
    panel->appendMessage ("user", "Add strings");
    startTurn (false);
    panel->appendStreamedAnswer ("Strings added.");
    panel->renderStreamingTurn();
    const auto streaming = transcript();
    panel->finishStreamingTurn();
    for (const auto& shown : { streaming, transcript() })
    {
        EXPECT_TRUE (shown.trimEnd().endsWith ("Strings added.")) << shown;
        for (const char* heading : { "Internal thinking", "Answer\n" })
            EXPECT_FALSE (shown.contains (heading)) << heading;
    }
}

TEST_F (ConversationTest, ProgressCardShowsAtMostFourRows)
{
    for (const auto& [steps, rows] : { std::pair { 0, 0 }, { 1, 1 }, { 3, 3 }, { 4, 4 }, { 6, 4 } })
    {
        panel->progressSteps.assign ((size_t) steps, ProgressStep { "step", {}, 1, 0.0, 0.0 });
        EXPECT_EQ (panel->visibleActivityRows(), rows) << steps;
    }
}

// A long Japanese turn with Latin words, brackets, closing marks, small kana and a Latin word
// longer than a line.
juce::String longJapaneseTurn()
{
    return juce::String (juce::CharPointer_UTF8 (
    "\xe3\x81\x93\xe3\x81\xae\xe6\x9b\xb2\xe3\x81\xaf\xe3\x80\x8c\xe5\xa4\x9c\xe6\x98\x8e\xe3\x81\x91\xe3\x81\xae\xe3\x83\xaf\xe3\x83\xab\xe3\x83\x84\xe3\x80\x8d\xe3\x81\xa8\xe3\x81\x84\xe3\x81\x86\xe9\xa1\x8c\xe3\x81\xa7\xe3\x80\x81"
    "Velmora \xe3\x81\xae Piano Roll \xe3\x81\xa7\xe3\x83\xa1\xe3\x83\xad\xe3\x83\x87\xe3\x82\xa3\xe3\x83\xbc\xe3\x82\x92\xe6\x9b\xb8\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82"
    "\xe3\x83\x86\xe3\x83\xb3\xe3\x83\x9d\xe3\x81\xaf 96 BPM\xe3\x80\x81\xe6\x8b\x8d\xe5\xad\x90\xe3\x81\xaf 3/4\xe3\x80\x81\xe8\xaa\xbf\xe3\x81\xaf D minor \xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"
    "\xe3\x82\xb9\xe3\x83\x88\xe3\x83\xaa\xe3\x83\xb3\xe3\x82\xb0\xe3\x82\xb9\xe3\x81\xae crescendo \xe3\x81\x8c\xe7\xb5\x82\xe3\x82\x8f\xe3\x81\xa3\xe3\x81\x9f\xe3\x81\xa8\xe3\x81\x93\xe3\x82\x8d\xe3\x81\xa7\xe3\x80\x81"
    "\xe3\x83\x81\xe3\x82\xa7\xe3\x83\xad\xe3\x81\x8c\xe3\x80\x8e\xe5\x9b\x9e\xe6\x83\xb3\xe3\x80\x8f\xe3\x81\xae\xe4\xb8\xbb\xe9\xa1\x8c\xe3\x82\x92\xe3\x82\x82\xe3\x81\x86\xe4\xb8\x80\xe5\xba\xa6\xe5\xbc\xbe\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x99\xef\xbc\x88\xe5\xb0\x8f\xe7\xaf\x80 17\xe3\x80\x9c" "24\xef\xbc\x89\xe3\x80\x82"
    "\xe3\x82\x82\xe3\x81\x97 Synthesizer Pad \xe3\x82\x92\xe8\xb6\xb3\xe3\x81\x99\xe3\x81\xaa\xe3\x82\x89\xe3\x80\x81\xe3\x83\xaa\xe3\x83\x90\xe3\x83\xbc\xe3\x83\x96\xe3\x82\x92\xe5\xb0\x91\xe3\x81\x97\xe6\xb7\xb1\xe3\x82\x81\xe3\x81\xab\xe3\x81\x97\xe3\x81\xa6\xe3\x80\x81"
    "\xe3\x82\xad\xe3\x83\xa3\xe3\x83\x83\xe3\x83\x81\xe3\x83\xbc\xe3\x81\xaa\xe3\x83\x95\xe3\x83\xac\xe3\x83\xbc\xe3\x82\xba\xe3\x81\xab\xe3\x81\xa3\xe3\x81\xa6\xe3\x81\xa3\xe3\x81\xa3\xe3\x81\x9f\xe3\x82\x89\xe3\x82\x88\xe3\x81\x84\xe3\x81\xa7\xe3\x81\x97\xe3\x82\x87\xe3\x81\x86\xef\xbc\x81"
    "\xe5\x85\xa8\xe4\xbd\x93\xe3\x81\xae\xe9\x95\xb7\xe3\x81\x95\xe3\x81\xaf\xe7\xb4\x84\xe4\xb8\x89\xe5\x88\x86\xe3\x81\xa7\xe3\x81\x99\xe3\x80\x82"
    "Supercalifragilisticexpialidociousandthensomemoreletterssothatitislongerthanawholeline"));
}

// A long Japanese turn with Latin words, laid out by the transcript editor at the panel's width:
// every glyph lies inside the text area, no line starts with a closing mark or small kana, no
// line ends with an opening bracket, and each Latin word that fits a line stays on one line.
TEST_F (ConversationTest, JapaneseTurnWrapsByWordAndCharacterRules)
{
    setLanguage (UiLanguage::Japanese);
    panel->transcriptEditor.applyFontToAllText (localizedUiFont (panel->chatFontSize));
    relayout();

    const auto turn = longJapaneseTurn();
    panel->appendMessage ("assistant", turn);
    pump (50);

    auto& ed = panel->transcriptEditor;
    const auto shown = ed.getText();
    EXPECT_EQ (shown.removeCharacters ("\r"), turn);   // only line breaks were added
    // The text area's right edge: the editor less its right border and a vertical scroll bar.
    const int rightEdge = ed.getWidth() - ed.getBorder().getRight() - ed.getLookAndFeel().getDefaultScrollbarWidth();

    struct Placed { juce::juce_wchar c; int line; };
    std::vector<Placed> placed;   // shown characters (no breaks) with their line's top
    for (int i = 0; i < shown.length(); ++i)
    {
        const auto c = shown[i];
        if (c == '\n' || c == '\r' || c == ' ')
            continue;
        const auto box = ed.getTextBounds ({ i, i + 1 }).getBounds();
        ASSERT_FALSE (box.isEmpty()) << i;
        EXPECT_LE (box.getRight(), rightEdge) << "character " << i << " overflows the line";
        placed.push_back ({ c, box.getY() });
    }
    ASSERT_FALSE (placed.empty());

    // Lines in order, and the characters each starts and ends with.
    const juce::String closing (juce::CharPointer_UTF8 ("\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8d\xe3\x80\x8f\xef\xbc\x89\xef\xbc\x81\xe3\x83\xbc\xe3\x81\xa3\xe3\x83\x83\xe3\x82\x87\xe3\x83\xa3"));   // 、。」』）！ー っッょャ
    const juce::String opening (juce::CharPointer_UTF8 ("\xe3\x80\x8c\xe3\x80\x8e\xef\xbc\x88"));   // 「『（
    int lines = 1;
    for (size_t k = 1; k < placed.size(); ++k)
    {
        if (placed[k].line == placed[k - 1].line)
            continue;
        ++lines;
        EXPECT_FALSE (closing.containsChar (placed[k].c)) << "line " << lines << " starts with a closing mark";
        EXPECT_FALSE (opening.containsChar (placed[k - 1].c)) << "line " << lines - 1 << " ends with an opening bracket";
    }
    EXPECT_GE (lines, 6);   // a real wrap, not one overflowing line

    // Latin words that fit a line stay on one; the over-long one is cut to fit (checked above).
    for (auto word : { "Velmora", "Piano", "Roll", "BPM", "minor", "crescendo", "Synthesizer", "Pad" })
    {
        const int at = shown.indexOf (word);
        ASSERT_GE (at, 0) << word;
        const int len = (int) std::strlen (word);
        EXPECT_EQ (ed.getTextBounds ({ at, at + len }).getNumRectangles(), 1) << word << " is split across lines";
        EXPECT_FALSE (shown.substring (at, at + len).containsAnyOf ("\r\n")) << word;
    }

    snapshot ("ai-panel-japanese-turn-wrap.png");
    setLanguage (UiLanguage::English);
}

// The shown Japanese turn is broken anew when the panel's width changes: narrower, no glyph passes
// the visible text area's right edge and the lines keep the break rule; wider, its lines reach
// past where the old width ended them. The text stays whole and the user's bubble keeps covering
// their turn.
TEST_F (ConversationTest, ShownTurnsWrapAgainWhenThePanelIsResized)
{
    setLanguage (UiLanguage::Japanese);
    panel->transcriptEditor.applyFontToAllText (localizedUiFont (panel->chatFontSize));
    relayout();
    const auto turn = longJapaneseTurn();
    panel->appendMessage ("user", turn);
    pump (50);

    auto& ed = panel->transcriptEditor;
    // Lines starting with a closing mark or small kana, or ending with an opening bracket, break the rule.
    const juce::String closing (juce::CharPointer_UTF8 ("\xe3\x80\x81\xe3\x80\x82\xe3\x80\x8d\xe3\x80\x8f\xef\xbc\x89\xef\xbc\x81\xe3\x83\xbc\xe3\x81\xa3\xe3\x83\x83\xe3\x82\x87\xe3\x83\xa3"));
    const juce::String opening (juce::CharPointer_UTF8 ("\xe3\x80\x8c\xe3\x80\x8e\xef\xbc\x88"));
    struct Layout { int lines = 0, widest = 0, rightEdge = 0, overflowing = 0, badEnds = 0; };
    const auto measure = [&ed, &closing, &opening]
    {
        Layout layout;
        // The visible text area's right edge: the editor less its right border and, when the text
        // is taller than the view, the vertical scroll bar.
        const bool scrolls = ed.getTextHeight() > ed.getHeight() - ed.getBorder().getTopAndBottom();
        layout.rightEdge = ed.getWidth() - ed.getBorder().getRight() - (scrolls ? ed.getLookAndFeel().getDefaultScrollbarWidth() : 0);
        const auto shown = ed.getText();
        int lastTop = -1;
        juce::juce_wchar lastChar = 0;
        for (int i = 0; i < shown.length(); ++i)
        {
            if (shown[i] == '\n' || shown[i] == '\r' || shown[i] == ' ')
                continue;
            const auto box = ed.getTextBounds ({ i, i + 1 }).getBounds();
            if (box.getY() != lastTop)
            {
                ++layout.lines;
                layout.badEnds += closing.containsChar (shown[i]) || (lastChar != 0 && opening.containsChar (lastChar)) ? 1 : 0;
            }
            lastTop = box.getY();
            lastChar = shown[i];
            layout.widest = juce::jmax (layout.widest, box.getRight());
            layout.overflowing += box.getRight() > layout.rightEdge ? 1 : 0;
        }
        return layout;
    };
    const auto userTurnCovered = [this, &ed, &turn]
    {
        ASSERT_EQ (panel->userHighlightRanges.size(), 1u);
        const auto covered = ed.getText().substring (panel->userHighlightRanges[0].getStart(), panel->userHighlightRanges[0].getEnd());
        EXPECT_EQ (covered.removeCharacters ("\r"), turn);
    };

    const auto first = measure();
    ASSERT_EQ (first.overflowing, 0);
    ASSERT_EQ (first.badEnds, 0);
    ASSERT_GE (first.lines, 6);
    userTurnCovered();

    panel->setSize (panel->getWidth() - 140, panel->getHeight());
    relayout();
    const auto narrow = measure();
    EXPECT_EQ (narrow.overflowing, 0) << "glyphs past the right edge " << narrow.rightEdge << " after narrowing";
    EXPECT_EQ (narrow.badEnds, 0) << "lines that start with a closing mark or end with an opening bracket";
    EXPECT_GT (narrow.lines, first.lines);
    EXPECT_TRUE (ed.getText().removeCharacters ("\r").contains (turn));
    userTurnCovered();
    snapshot ("ai-panel-japanese-turn-narrowed.png");

    panel->setSize (panel->getWidth() + 340, panel->getHeight());
    relayout();
    const auto wide = measure();
    EXPECT_EQ (wide.overflowing, 0);
    EXPECT_EQ (wide.badEnds, 0);
    EXPECT_GT (wide.widest, first.rightEdge) << "the lines keep the first width's ends";
    EXPECT_LT (wide.lines, first.lines);
    EXPECT_TRUE (ed.getText().removeCharacters ("\r").contains (turn));
    userTurnCovered();
    snapshot ("ai-panel-japanese-turn-widened.png");
    setLanguage (UiLanguage::English);
}
