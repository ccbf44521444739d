#include "ToolbarTestSupport.h"

#include "model/MusicProject.h"

namespace velmora::test
{
TEST_F (ToolbarTest, ShortDragOpensTheEditorAndChangesNothing)
{
    dragTempo ({ 2 });
    EXPECT_TRUE (tempo().isBeingEdited());
    EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
    EXPECT_TRUE (steps().isEmpty());

    // The wheel does nothing while the text editor is open.
    wheel (1.0f);
    EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
    tempo().hideEditor (true);
}

TEST_F (ToolbarTest, DragMovesOneStepPerThreePixels)
{
    struct Case { int dy; bool shift; float expected; const char* shown; };
    const Case cases[] = {
        { -30, false, 130.0f, "130.0" },
        { -30, true, 121.0f, "121.0" },
        { 4, false, 119.0f, "119.0" },
        { -3, true, 120.1f, "120.1" },
        { -1000, false, 300.0f, "300.0" },
        { 1000, false, 20.0f, "20.0" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dy);
        song().tempoBpm = 120.0f;
        transport().setTempoBpm (120.0f);
        song().clearUndoHistory();
        dragTempo ({ c.dy / 2, c.dy }, c.shift);
        EXPECT_NEAR (song().tempoBpm, c.expected, 1.0e-4f);
        EXPECT_NEAR (transport().tempoBpm.load(), c.expected, 1.0e-4f);
        EXPECT_EQ (tempo().getText(), juce::String (c.shown));
        EXPECT_EQ (steps(), juce::StringArray ({ "change tempo" }));
        EXPECT_FALSE (toolbar().tempoDragActive);
        EXPECT_EQ (toolbar().tempoUndoCounter, -1);
    }
}

TEST_F (ToolbarTest, DragThereAndBackIsOneUndoStep)
{
    dragTempo ({ -30, -60, -30, 0, 3, 0 });
    EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
    EXPECT_EQ (steps(), juce::StringArray ({ "change tempo" }));
    song().undo();
    EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
    EXPECT_FALSE (song().canUndo());
}

TEST_F (ToolbarTest, TransactionDuringDragOpensASecondStep)
{
    tempo().mouseDown (mouseAt (tempo(), 0));
    tempo().mouseDrag (mouseAt (tempo(), -30));
    song().beginUndoableEdit ("other");
    tempo().mouseDrag (mouseAt (tempo(), -60));
    tempo().mouseDrag (mouseAt (tempo(), -63));
    tempo().mouseUp (mouseAt (tempo(), -63));
    EXPECT_FLOAT_EQ (song().tempoBpm, 141.0f);
    EXPECT_EQ (steps(), juce::StringArray ({ "change tempo", "other", "change tempo" }));
}

TEST_F (ToolbarTest, WheelMovesOneStepPerEvent)
{
    wheel (0.5f, true);
    wheel (3.0f, true);
    EXPECT_NEAR (song().tempoBpm, 120.2f, 1.0e-4f);
    EXPECT_EQ (tempo().getText(), "120.2");
    EXPECT_EQ (steps().size(), 2);

    wheel (-0.1f);
    EXPECT_NEAR (song().tempoBpm, 119.2f, 1.0e-4f);
    wheel (0.0f);
    EXPECT_EQ (steps().size(), 3);

    song().tempoBpm = 300.0f;
    song().clearUndoHistory();
    wheel (1.0f);
    EXPECT_FLOAT_EQ (song().tempoBpm, 300.0f);
    EXPECT_EQ (tempo().getText(), "300.0");
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (ToolbarTest, TypedTempoInRangeCommitsUnrounded)
{
    toolbar().refreshState();
    tempo().setText ("95.57", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (song().tempoBpm, 95.57f);
    EXPECT_FLOAT_EQ (transport().tempoBpm.load(), 95.57f);
    EXPECT_EQ (tempo().getText(), "95.6");
    EXPECT_EQ (steps(), juce::StringArray ({ "change tempo" }));
    song().undo();
    EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
}

TEST_F (ToolbarTest, TypedTempoOutOfRangeRestoresTheText)
{
    toolbar().refreshState();
    for (const char* typed : { "400", "10", "abc", "" })
    {
        SCOPED_TRACE (typed);
        tempo().setText (typed, juce::sendNotificationSync);
        EXPECT_EQ (tempo().getText(), "120.0");
        EXPECT_FLOAT_EQ (song().tempoBpm, 120.0f);
        EXPECT_TRUE (steps().isEmpty());
    }
}

TEST_F (ToolbarTest, SelfTestEntryForwardsToCommitTempo)
{
    toolbar().applyTempoEdit (333.0f, true);
    EXPECT_FLOAT_EQ (song().tempoBpm, 300.0f);
    EXPECT_EQ (steps(), juce::StringArray ({ "change tempo" }));
}
} // namespace velmora::test
