#include "ResultsTestSupport.h"

#include "editor/MainComponent.h"

using namespace velmora::test;

namespace
{
juce::MouseEvent overlayClick (juce::Component& c, juce::Point<int> p)
{
    const auto at = p.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
}

class CandidateOverlayTest : public ResultsTest
{
protected:
    AIPanelComponent::CandidateOverlay& overlay() { return panel->candidateOverlay; }

    // The card rectangle the layout rules give for a candidate's marker.
    juce::Rectangle<int> expectedCard (int index, int transcriptWidth)
    {
        const auto caret = panel->transcriptEditor.getCaretRectangleForCharIndex (panel->candidates[(size_t) index].markerEnd);
        return { 12, caret.getBottom() + 6, std::max (transcriptWidth - 34, 120), 174 };
    }
};
} // namespace

TEST_F (CandidateOverlayTest, CardGeometryFollowsTheMarker)
{
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    pump (200);
    EXPECT_TRUE (overlay().isVisible());
    EXPECT_TRUE (overlay().isTimerRunning());
    EXPECT_EQ (overlay().getBounds(), panel->transcriptEditor.getBounds());

    const auto layouts = panel->getCandidateCardLayouts();
    ASSERT_EQ (layouts.size(), 1u);
    const auto card = layouts[0].card;
    const int width = panel->transcriptEditor.getWidth();
    EXPECT_EQ (card, expectedCard (0, width));
    EXPECT_EQ (panel->candidates[0].markerRevision, panel->transcriptRevision);
    EXPECT_EQ (layouts[0].playButton, juce::Rectangle<int> (card.getX() + 12, card.getY() + 12, 42, 42));
    const int bw = std::min (132, card.getWidth() - 20);
    EXPECT_EQ (layouts[0].applyButton, juce::Rectangle<int> (card.getRight() - 10 - bw, card.getBottom() - 44, bw, 34));
    EXPECT_TRUE (overlay().hitTest (card.getX() + 1, card.getY() + 1));
    EXPECT_FALSE (overlay().hitTest (card.getX() - 2, card.getY() + 1));

    // The room below the marker holds the card.
    const auto text = panel->transcriptEditor.getText();
    EXPECT_TRUE (text.endsWith ("\n\n\n\n")) << "blank lines reserved beneath the marker";

    // A narrow transcript still gets 120-pixel cards.
    panel->transcriptEditor.setSize (140, panel->transcriptEditor.getHeight());
    EXPECT_EQ (panel->getCandidateCardBounds (0).getWidth(), 120);
    EXPECT_EQ (panel->getCandidateCardBounds (0), expectedCard (0, 140));
    EXPECT_TRUE (panel->getCandidateCardBounds (5).isEmpty());
}

TEST_F (CandidateOverlayTest, ClicksPreviewOnTheBodyAndApplyOnlyOnApply)
{
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    pump (200);
    const auto before = songJson();
    const auto layout = panel->getCandidateCardLayouts()[0];
    const auto& title = panel->candidates[0].title;

    overlay().mouseDown (overlayClick (overlay(), layout.card.getCentre().withY (layout.card.getY() + 100)));
    EXPECT_TRUE (editor->isPreviewActive (title)) << "the card body previews";
    overlay().mouseDown (overlayClick (overlay(), layout.playButton.getCentre()));
    EXPECT_EQ (editor->getTransport().playState.load(), 0) << "the play button stops it again";
    editor->restoreMainProjectAudioAfterPreview(); // the main tick's hand-back once the output is silent
    EXPECT_FALSE (editor->isPreviewActive (title));
    EXPECT_TRUE (songJson() == before);

    overlay().mouseDown (overlayClick (overlay(), layout.applyButton.getCentre()));
    EXPECT_FALSE (songJson() == before);
    EXPECT_TRUE (transcript().contains (title + " was applied to")) << transcript();
    EXPECT_EQ (panel->candidates.size(), 1u);
}

TEST_F (CandidateOverlayTest, HiddenWithoutAPlaceToShow)
{
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    pump (200);
    ASSERT_FALSE (panel->getCandidateCardBounds (0).isEmpty());

    // A marker trimmed away from a long transcript has no card and takes no clicks.
    const auto kept = panel->transcriptEditor.getText();
    const auto card = panel->getCandidateCardBounds (0);
    panel->appendMessage ("system", juce::String::repeatedString ("long reply text ", 2000));
    EXPECT_FALSE (panel->transcriptEditor.getText().contains ("Music ready: Generated Song 1"));
    EXPECT_TRUE (panel->getCandidateCardBounds (0).isEmpty());
    EXPECT_EQ (panel->candidates[0].markerEnd, -1);
    EXPECT_FALSE (overlay().hitTest (card.getX() + 1, card.getY() + 1));
    panel->setTranscriptText (kept, false);
    EXPECT_FALSE (panel->getCandidateCardBounds (0).isEmpty());

    // The session list hides the overlay at the next tick and stops the timer.
    panel->showSessionListPage();
    overlay().setVisible (true);
    overlay().startTimer (125);
    overlay().timerCallback();
    EXPECT_FALSE (overlay().isVisible());
    EXPECT_FALSE (overlay().isTimerRunning());
}

TEST_F (CandidateOverlayTest, NotationPreviewOpensTheQuorScore)
{
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody"), false, true));
    panel->candidates[0].notationPreview = true;
    panel->toggleCandidatePreview (0);
    pump (100);
    ASSERT_NE (editor->getScoreWindow(), nullptr) << transcript();
    EXPECT_FALSE (editor->isPreviewActive());
}

TEST_F (CandidateOverlayTest, TwoCardsOnePlayingSnapshot)
{
    ASSERT_TRUE (stage (newTrackEdits ("Lead", "melody", 12), false, true));
    ASSERT_TRUE (stage ({ makeEdit ("ADD_TRACK", R"({"name":"Pad","role":"pad"})", "Pad"),
                          makeEdit ("ADD_CLIP", R"({"lengthTick":7680})", "Pad"),
                          makeEdit ("ADD_NOTES", R"({"notes":[{"pitch":60,"startTick":0,"durationTick":960,"velocity":127},
                                                              {"pitch":64,"startTick":1920,"durationTick":480},
                                                              {"pitch":67,"startTick":4800,"durationTick":2880,"velocity":40}]})", "Pad") },
                        false, true));
    waitForEngineIdle();
    panel->toggleCandidatePreview (1);
    ASSERT_TRUE (editor->isPreviewActive (panel->candidates[1].title));
    panel->transcriptEditor.moveCaretToTop (false);
    pump (300);
    const auto layouts = panel->getCandidateCardLayouts();
    ASSERT_EQ (layouts.size(), 2u);
    EXPECT_GT (layouts[1].card.getY(), layouts[0].card.getBottom()) << "the second card sits below the first";
    snapshot ("ai-panel-candidate-cards.png");
}
