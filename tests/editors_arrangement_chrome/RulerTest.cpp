#include "ChromeTestSupport.h"

using namespace velmora::test;

namespace
{
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto shiftLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto altLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const auto right = juce::ModifierKeys::rightButtonModifier;

class Ruler : public ChromeTest
{
public:
    void SetUp() override
    {
        ChromeTest::SetUp();
        makeSong (2);
        ruler().setBounds (0, 0, 1200, 22);
        ruler().scrollX = 0;
    }

    RulerComponent& ruler() { return timeline->getRuler(); }
    static float xOf (int tick) { return 172.0f + (float) tick / 8.0f; }

    void press (float x, juce::ModifierKeys mods = left) { ruler().mouseDown (eventAt (ruler(), x, 10, mods)); }
    void drag (float x, juce::ModifierKeys mods = left) { ruler().mouseDrag (eventAt (ruler(), x, 10, mods)); }
    void release (float x, juce::ModifierKeys mods = left) { ruler().mouseUp (eventAt (ruler(), x, 10, mods)); }

    void setLoop (int start, int end)
    {
        song().loopStartTick = start;
        song().loopEndTick = end;
        song().loopEnabled = true;
        transport().setLoopRange (start, end);
        transport().loopEnabled.store (true);
    }

    void addMarker (int tick, const juce::String& name) { song().getActiveMarkers().push_back ({ tick, name }); }
};

TEST_F (Ruler, ShiftClickMakesAQuarterNoteLoopWithoutUndo)
{
    press (172, shiftLeft);
    release (172, shiftLeft);
    EXPECT_EQ (song().loopStartTick, 0);
    EXPECT_EQ (song().loopEndTick, 480);
    EXPECT_TRUE (song().loopEnabled);
    EXPECT_TRUE (transport().loopEnabled.load());
    EXPECT_EQ (transport().loopEndTick.load(), 480);
    EXPECT_EQ (undoSteps(), 0);

    // Dragging left of the anchor: the snapped drag position starts, one bar after the anchor ends.
    press (xOf (5000), shiftLeft);
    drag (xOf (1000), shiftLeft);
    release (xOf (1000), shiftLeft);
    EXPECT_EQ (song().loopStartTick, 960);
    EXPECT_EQ (song().loopEndTick, 4800 + 1920);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (Ruler, LoopHandlesKeepABarBetweenThem)
{
    struct Case { const char* name; int snap; int handleTick; int dragTick; int start, end; } cases[] = {
        { "start past the end", 480, 1920, 9000, 7680 - 1920, 7680 },
        { "end before the start", 480, 7680, 0, 1920, 1920 + 1920 },
        { "end, snapped", 480, 7680, 9000, 1920, 8640 },
        { "end, unsnapped", -1, 7680, 9008, 1920, 9008 },
        { "start, unsnapped", -1, 1920, 1008, 1008, 7680 },
        { "start to a bar with snap 0", 0, 1920, 4000, 3840, 7680 },
    };
    for (const auto& c : cases)
    {
        song().snapGridTicks = c.snap;
        setLoop (1920, 7680);
        press (xOf (c.handleTick));
        EXPECT_EQ (ruler().getDragMode(), c.handleTick == 1920 ? 2 : 3) << c.name;
        drag (xOf (c.dragTick));
        release (xOf (c.dragTick));
        EXPECT_EQ (song().loopStartTick, c.start) << c.name;
        EXPECT_EQ (song().loopEndTick, c.end) << c.name;
        EXPECT_EQ (transport().loopStartTick.load(), c.start) << c.name;
    }
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (Ruler, ScrubSnapsUnlessAltIsHeld)
{
    song().snapGridTicks = 480;
    press (xOf (1000));
    EXPECT_TRUE (transport().scrubbing.load());
    EXPECT_EQ (transport().positionTicks.load(), 960);
    drag (xOf (2008), altLeft);
    EXPECT_EQ (transport().positionTicks.load(), 2008);
    release (xOf (2008), altLeft);
    EXPECT_FALSE (transport().scrubbing.load());

    press (xOf (3000), altLeft);
    EXPECT_EQ (transport().positionTicks.load(), 3000);
    release (xOf (3000), altLeft);

    // Nothing moves over the corner.
    press (100);
    EXPECT_EQ (transport().positionTicks.load(), 3000);
    release (100);
}

TEST_F (Ruler, LoopHandleHitZones)
{
    EXPECT_EQ (ruler().loopHandleAt ((int) xOf (0)), 0); // no loop
    setLoop (0, 20000);
    ruler().scrollX = 1000;
    EXPECT_EQ (ruler().loopHandleAt (178), 2);
    EXPECT_EQ (ruler().loopHandleAt (172), 2);
    EXPECT_EQ (ruler().loopHandleAt (184), 2);
    EXPECT_EQ (ruler().loopHandleAt (185), 0);
    // The end is beyond the right edge: its handle sits 7 pixels inside it.
    EXPECT_EQ (ruler().loopHandleAt (1193), 3);
    EXPECT_EQ (ruler().loopHandleAt (1187), 3);
    EXPECT_EQ (ruler().loopHandleAt (1186), 0);

    transport().loopEnabled.store (false);
    EXPECT_EQ (ruler().loopHandleAt (178), 0);
}

TEST_F (Ruler, MarkerMenuAddsInTickOrderAndDeletes)
{
    addMarker (0, "Intro");
    addMarker (9600, "Chorus");

    menuAnswer = 3;
    press (xOf (4800), right);
    release (xOf (4800), right);
    ASSERT_TRUE (pumpUntil ([this] { return menusShown == 1; }));
    ASSERT_EQ (menuItems.size(), 1u);
    EXPECT_EQ (menuItems[0].text, "Add Marker Here");
    const auto& markers = song().getActiveMarkersConst();
    ASSERT_EQ (markers.size(), 3u);
    EXPECT_EQ (markers[1].name, "Marker 3");
    EXPECT_EQ (markers[1].tick, 4800);
    EXPECT_EQ (lastUndo(), "edit");

    menuAnswer = 2;
    press (xOf (9600) + 3, right);
    release (xOf (9600) + 3, right);
    ASSERT_TRUE (pumpUntil ([this] { return menusShown == 2; }));
    ASSERT_EQ (menuItems.size(), 2u);
    EXPECT_EQ (menuItems[0].text, "Rename Marker");
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[1].name, "Marker 3");

    // A right drag pans and opens nothing.
    press (600, right);
    drag (620, right);
    release (620, right);
    pump (30);
    EXPECT_EQ (menusShown, 2);
}

TEST_F (Ruler, RenamingMarkers)
{
    addMarker (1920, "Verse");
    addMarker (3840, "Bridge");

    promptAnswer = "";
    ruler().renameMarker (0);
    EXPECT_EQ (song().getActiveMarkersConst()[0].name, "");
    EXPECT_EQ (promptTitles[0], "Rename Marker");
    EXPECT_EQ (promptTexts[0], "Verse");

    promptAnswer = "Outro";
    ruler().mouseDoubleClick (eventAt (ruler(), xOf (3840) + 2, 10));
    EXPECT_EQ (song().getActiveMarkersConst()[1].name, "Outro");

    // Edits while the dialog is open: the marker at the index is another one now.
    const int steps = undoSteps();
    beforePromptAnswer = [this] { song().getActiveMarkers().erase (song().getActiveMarkers().begin()); };
    promptAnswer = "Wrong";
    ruler().renameMarker (0);
    ASSERT_EQ (song().getActiveMarkersConst().size(), 1u);
    EXPECT_EQ (song().getActiveMarkersConst()[0].name, "Outro");
    EXPECT_EQ (undoSteps(), steps);
    beforePromptAnswer = nullptr;

    // A delete answered for a marker that moved meanwhile deletes nothing.
    ruler().applyMarkerMenuResult (2, 0, 0, 1920, "Verse");
    EXPECT_EQ (song().getActiveMarkersConst().size(), 1u);
}

TEST_F (Ruler, AutoscrollRunsNearTheEdgesOnly)
{
    press (xOf (4000));
    drag (600);
    EXPECT_FALSE (ruler().isAutoscrolling());
    drag (1190);
    EXPECT_TRUE (ruler().isAutoscrolling());
    drag (200);
    EXPECT_TRUE (ruler().isAutoscrolling());
    release (200);
    EXPECT_FALSE (ruler().isAutoscrolling());
}
} // namespace
