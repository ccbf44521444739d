#include "WorkspaceTestSupport.h"

#include "panels/workspaces/EffectsWorkspaceComponent.h"

namespace velmora::test
{
class EffectsWorkspaceTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        effects = std::make_unique<EffectsWorkspaceComponent> (*editor);
        effects->setSize (700, 300);
    }

    void TearDown() override { effects.reset(); }

    void click (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        effects->mouseDown (mouseAt (*effects, p, mods));
    }

    // A point on card i at (x, y) relative to the card.
    juce::Point<int> onCard (int i, int x, int y) const { return effects->getCardBounds (i).getPosition() + juce::Point<int> (x, y); }

    std::unique_ptr<EffectsWorkspaceComponent> effects;
};

// 120 px per card plus 4, at least 592; the viewport here is 416 px wide.
TEST_F (EffectsWorkspaceTest, ContentWidthFollowsTheCardCount)
{
    // Too narrow for the four built-in cards: the track column and the "Add Effect" card are at
    // their narrowest.
    const auto layout = effects->getLayout();
    EXPECT_EQ (layout.listArea, juce::Rectangle<int> (8, 8, 128, 284));
    EXPECT_EQ (layout.addCardArea, juce::Rectangle<int> (580, 14, 112, 74));
    EXPECT_EQ (layout.viewport, juce::Rectangle<int> (144, 8, 416, 272));
    EXPECT_EQ (layout.horizontalBarArea, juce::Rectangle<int> (144, 284, 428, 8));
    EXPECT_EQ (layout.verticalBarArea, juce::Rectangle<int> (564, 8, 8, 272));

    // Wider: the column, then the card, take back what the four cards leave over; from 834 px on the
    // layout has its full widths. The four built-in cards are whole in the viewport from 756 px.
    struct Width { int width, list, add; bool cardsWhole; };
    for (const auto w : { Width { 750, 128, 112, false }, Width { 760, 132, 112, true }, Width { 770, 142, 112, true },
                          Width { 800, 172, 112, true },
                          Width { 834, 176, 142, true }, Width { 1200, 176, 142, true } })
    {
        SCOPED_TRACE (w.width);
        effects->setSize (w.width, 300);
        const auto wide = effects->getLayout();
        EXPECT_EQ (wide.listArea.getWidth(), w.list);
        EXPECT_EQ (wide.addCardArea.getWidth(), w.add);
        EXPECT_EQ (wide.viewport.getRight() >= effects->getCardBounds (3).getRight(), w.cardsWhole);
    }
    effects->setSize (700, 300);

    struct Case { int inserts; int cards; int width; };
    for (const auto c : { Case { 0, 4, 592 }, Case { 1, 5, 604 }, Case { 2, 6, 724 }, Case { 5, 9, 1084 } })
    {
        SCOPED_TRACE (c.cards);
        song().tracks[0].fxChain.clear();
        for (int i = 0; i < c.inserts; ++i)
            song().tracks[0].fxChain.push_back (slot ("fx" + juce::String (i), "Insert " + juce::String (i)));
        EXPECT_EQ (effects->getCardCount(), c.cards);
        EXPECT_EQ (effects->getLayout().content.getWidth(), c.width);
    }

    // No valid selection: still four card positions; the master page counts its own chain.
    editor->selectTrack (-1);
    EXPECT_EQ (effects->getCardCount(), 4);
    effects->showMaster = true;
    song().masterFxChain = { slot ("m1", "One"), slot ("m2", "Two"), slot ("m3", "Three") };
    EXPECT_EQ (effects->getCardCount(), 5);
    EXPECT_EQ (effects->getLayout().content.getWidth(), 604);
}

TEST_F (EffectsWorkspaceTest, MinimumContentHeightsAndVerticalBar)
{
    effects->setSize (700, 90); // viewport 62 px high
    EXPECT_EQ (effects->getLayout().viewport.getHeight(), 62);
    EXPECT_EQ (effects->getLayout().content.getHeight(), 96);
    effects->updateScrollBars();
    EXPECT_TRUE (effects->verticalBar.isVisible());
    effects->showMaster = true;
    EXPECT_EQ (effects->getLayout().content.getHeight(), 128);

    effects->setSize (700, 300);
    EXPECT_EQ (effects->getLayout().content.getHeight(), 272);
    effects->updateScrollBars();
    EXPECT_FALSE (effects->verticalBar.isVisible());
    EXPECT_TRUE (effects->horizontalBar.isVisible());
}

TEST_F (EffectsWorkspaceTest, CardHitAreas)
{
    const juce::Rectangle<int> card (100, 50, 112, 74);
    struct Case { int x, y; bool insert; int part; };
    for (const auto c : { Case { 48, 34, false, 1 }, Case { 109, 73, false, 1 }, Case { 47, 40, false, 3 },
                          Case { 90, 10, false, 3 }, Case { 90, 10, true, 2 }, Case { 84, 2, true, 2 },
                          Case { 110, 20, true, 3 }, Case { 83, 27, true, 3 }, Case { 60, 50, true, 1 },
                          Case { 111, 73, true, 3 }, Case { 112, 10, false, 0 }, Case { 5, 74, false, 0 } })
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y) + (c.insert ? " insert" : ""));
        EXPECT_EQ (EffectsWorkspaceComponent::hitTestCardPart (card, card.getPosition() + juce::Point<int> (c.x, c.y), c.insert), c.part);
    }
}

// The EQ switch of the selected track: one "edit" step that flips only eqEnabled; undo restores it.
TEST_F (EffectsWorkspaceTest, BuiltInSwitchIsOneEditStep)
{
    effects->setSize (1200, 300); // all four built-in cards in view
    const auto json = [] (const Track& t) { return juce::JSON::toString (t.toVar()); };
    const Track before = std::as_const (song()).tracks[0];
    ASSERT_FALSE (before.eq.eqEnabled);
    click (onCard (0, 60, 50));
    EXPECT_TRUE (song().tracks[0].eq.eqEnabled);
    EXPECT_EQ (steps(), juce::StringArray ("edit"));
    Track expected = before;
    expected.eq.eqEnabled = true;
    EXPECT_EQ (json (std::as_const (song()).tracks[0]), json (expected));
    song().undo();
    EXPECT_FALSE (song().tracks[0].eq.eqEnabled);
    EXPECT_EQ (json (std::as_const (song()).tracks[0]), json (before));

    // Compressor, reverb, delay switches flip their own flags.
    click (onCard (1, 60, 50));
    click (onCard (2, 60, 50));
    click (onCard (3, 60, 50));
    EXPECT_TRUE (song().tracks[0].comp.enabled);
    EXPECT_TRUE (song().tracks[0].reverb.enabled);
    EXPECT_TRUE (song().tracks[0].delay.enabled);
    EXPECT_EQ (steps().size(), 3);

    // Master page: master EQ and compressor.
    effects->showMaster = true;
    click (onCard (0, 60, 50));
    click (onCard (1, 60, 50));
    EXPECT_TRUE (song().masterEq.eqEnabled);
    EXPECT_TRUE (song().masterComp.enabled);

    // Without a valid track the track switches do nothing.
    effects->showMaster = false;
    editor->selectTrack (-1);
    song().clearUndoHistory();
    click (onCard (0, 60, 50));
    EXPECT_TRUE (steps().isEmpty());
}

// Row 0 is "Master" and leaves the selection alone; row r selects the r-th shown track.
TEST_F (EffectsWorkspaceTest, TrackColumn)
{
    editor->selectTrack (1);
    click ({ 40, 8 + 10 });
    EXPECT_TRUE (effects->showMaster);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (effects->getCardCount(), 2);

    click ({ 40, 8 + 8 + 34 * 3 + 5 }); // third track
    EXPECT_FALSE (effects->showMaster);
    EXPECT_EQ (editor->getSelectedTrack(), 2);

    click ({ 40, 8 + 8 + 34 * 9 }); // below the last track
    EXPECT_EQ (editor->getSelectedTrack(), 2);
    EXPECT_FALSE (effects->showMaster);
}

TEST_F (EffectsWorkspaceTest, ShiftWheelScrollsHorizontally)
{
    for (int i = 0; i < 4; ++i)
        song().tracks[0].fxChain.push_back (slot ("fx" + juce::String (i), {}));
    effects->setSize (700, 90); // both directions scroll
    const auto inside = effects->getLayout().viewport.getCentre();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.5f;
    effects->mouseWheelMove (mouseAt (*effects, inside, juce::ModifierKeys::shiftModifier), wheel);
    EXPECT_EQ (effects->scrollX, 90);
    EXPECT_EQ (effects->scrollY, 0);
    effects->mouseWheelMove (mouseAt (*effects, inside, {}), wheel);
    EXPECT_EQ (effects->scrollX, 90);
    EXPECT_EQ (effects->scrollY, 34); // clamped to 96 - 62
    // Clamped at the right end; outside the viewport nothing moves.
    wheel.deltaY = -20.0f;
    effects->mouseWheelMove (mouseAt (*effects, inside, juce::ModifierKeys::shiftModifier), wheel);
    EXPECT_EQ (effects->scrollX, 8 * 120 + 4 - 416);
    effects->mouseWheelMove (mouseAt (*effects, { 40, 40 }, juce::ModifierKeys::shiftModifier), { 0.0f, 1.0f, false, false, false });
    EXPECT_EQ (effects->scrollX, 8 * 120 + 4 - 416);
    // The cards move with the scroll offset.
    EXPECT_EQ (effects->getCardBounds (0).getX(), 144 - effects->scrollX);
}

TEST_F (EffectsWorkspaceTest, InsertCardsAndHover)
{
    EXPECT_EQ (EffectsWorkspaceComponent::getInsertCardTitle (slot ("vst3:Acme/Chorus", {})), "vst3:Acme/Chorus");
    EXPECT_EQ (EffectsWorkspaceComponent::getInsertCardTitle (slot ("vst3:Acme/Chorus", "Chorus")), "Chorus");

    song().tracks[0].fxChain.push_back (slot ("vst3:Acme/Chorus", {}));
    effects->setSize (1200, 300); // the insert card in view
    effects->mouseMove (mouseAt (*effects, onCard (4, 90, 10)));
    EXPECT_EQ (effects->hoveredCard, 4);
    EXPECT_EQ (effects->hoveredPart, 2);
    effects->mouseMove (mouseAt (*effects, onCard (0, 90, 10)));
    EXPECT_EQ (effects->hoveredPart, 3);
    effects->mouseMove (mouseAt (*effects, onCard (0, 115, 10))); // the gap between cards
    EXPECT_EQ (effects->hoveredCard, -1);
    effects->mouseMove (mouseAt (*effects, effects->getLayout().addCardArea.getCentre()));
    EXPECT_TRUE (effects->addCardHovered);
    effects->mouseExit (mouseAt (*effects, { 0, 0 }));
    EXPECT_FALSE (effects->addCardHovered);

    // An insert switch goes to the inspector's action, not to the song directly.
    song().clearUndoHistory();
    click (onCard (4, 60, 50));
    EXPECT_TRUE (song().tracks[0].fxChain[0].bypass); // flipped by the inspector, without a step
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (EffectsWorkspaceTest, Snapshots)
{
    effects->setSize (980, 300);
    song().tracks[0].eq.eqEnabled = true;
    song().tracks[0].fxChain = { slot ("vst3:Acme/Chorus", {}), slot ("vst3:Acme/Plate", "Plate Verb", true) };
    effects->mouseMove (mouseAt (*effects, onCard (1, 60, 50)));
    savePng (snapshot (*effects), "effects-workspace-track.png");

    effects->showMaster = true;
    song().masterComp.enabled = true;
    song().masterFxChain = { slot ("vst3:Acme/Limiter", "Limiter") };
    effects->mouseMove (mouseAt (*effects, onCard (2, 90, 10)));
    const auto master = snapshot (*effects);
    savePng (master, "effects-workspace-master.png");
    EXPECT_EQ (master.getPixelAt (2, 2).getARGB(), 0xff151517u);

    effects->showMaster = false;
    editor->selectTrack (-1);
    savePng (snapshot (*effects), "effects-workspace-no-track.png");
}
} // namespace velmora::test
