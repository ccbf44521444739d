#include "ArrangementTestSupport.h"

using namespace velmora::test;

namespace
{
class TimelineGeometry : public ArrangementTest
{
protected:
    // A timeline whose clip lanes are `lanes` pixels wide (plus the 172-px column and the 12-px strip).
    void setLaneWidth (int lanes, int clipAreaHeight = 400)
    {
        timeline->setSize (lanes + 172 + 12, 40 + 28 + 22 + clipAreaHeight);
    }

    void play (int tick)
    {
        transport().playState.store (1);
        transport().positionTicks.store (tick);
        timeline->updatePlayhead();
    }

    void stop()
    {
        transport().playState.store (0);
        timeline->refreshFromProject();
    }
};
} // namespace

TEST_F (TimelineGeometry, LayoutFollowsTheBandsAndStaysNonNegativeWhenNarrow)
{
    makeTracks (2);
    timeline->setSize (800, 500);
    EXPECT_EQ (timeline->getArrangement().getBounds(), juce::Rectangle<int> (0, 90, 788, 410));
    EXPECT_EQ (timeline->getRuler().getBounds(), juce::Rectangle<int> (0, 68, 800, 22));
    EXPECT_EQ (timeline->getHorizontalZoomSlider().getBounds(), juce::Rectangle<int> (690, 490, 100, 10));
    EXPECT_EQ (timeline->getHorizontalScrollBar().getBounds(), juce::Rectangle<int> (180, 490, 492, 10));
    EXPECT_EQ (timeline->getVerticalZoomSlider().getBounds(), juce::Rectangle<int> (789, 426, 10, 56));
    EXPECT_EQ (timeline->getVerticalScrollBar().getBounds(), juce::Rectangle<int> (789, 92, 10, 324));

    // 172 + 120 + 16 is the narrowest width with a horizontal bar; nothing goes negative below it.
    const struct { int width, height, barWidth; } cases[] = { { 307, 300, 0 }, { 308, 300, 0 }, { 309, 300, 1 },
                                                              { 100, 60, 0 }, { 0, 0, 0 } };
    for (const auto& c : cases)
    {
        timeline->setSize (c.width, c.height);
        EXPECT_EQ (timeline->getHorizontalScrollBar().getWidth(), c.barWidth) << c.width;
        for (auto* child : timeline->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << c.width << " " << child->getName();
            EXPECT_GE (child->getHeight(), 0) << c.width << " " << child->getName();
        }
    }
}

TEST_F (TimelineGeometry, ContentLimitsCoverTwentyBarsOfAnEmptySongAndHideIdleBars)
{
    makeTracks (0);
    setLaneWidth (300);
    // 16 bars + 4 at 1920 ticks and 0.03 px per tick.
    EXPECT_EQ (timeline->getMaxScrollX() + 300, 1152);
    EXPECT_TRUE (timeline->getHorizontalScrollBar().isVisible());
    EXPECT_EQ (timeline->getMaxScrollY(), 0);
    EXPECT_FALSE (timeline->getVerticalScrollBar().isVisible());
    EXPECT_EQ (timeline->getHorizontalScrollBar().getMaximumRangeLimit(), 1152.0);

    setLaneWidth (1200);
    EXPECT_EQ (timeline->getMaxScrollX(), 0);
    EXPECT_FALSE (timeline->getHorizontalScrollBar().isVisible());

    // Rows beyond the height: 10 x 64 - 400 + 48 for the Add Track band.
    makeTracks (10);
    setLaneWidth (300);
    EXPECT_EQ (timeline->getMaxScrollY(), 288);
    EXPECT_TRUE (timeline->getVerticalScrollBar().isVisible());
    timeline->scrollBy (5000, 5000);
    EXPECT_EQ (timeline->getScrollX(), timeline->getMaxScrollX());
    EXPECT_EQ (timeline->getScrollY(), 288);
    timeline->scrollBy (-9000, -9000);
    EXPECT_EQ (timeline->getScrollX(), 0);
    EXPECT_EQ (timeline->getScrollY(), 0);
}

TEST_F (TimelineGeometry, FollowingKeepsThePlayheadInsideTheMarginsUntilTheUserScrolls)
{
    makeTracks (1);
    setLaneWidth (300); // margin min(300 / 6, 80) = 50

    // Past the right margin: the playhead lands 250 px into the lanes.
    play (20010); // 600 px
    EXPECT_EQ (timeline->getScrollX(), 350);
    EXPECT_EQ (timeline->playheadX() - 172, 250);

    // Before the left margin: back to 50 px in, or to the start.
    play (14010); // 420 px, 70 px into the lanes
    EXPECT_EQ (timeline->getScrollX(), 350);
    play (12010); // 360 px, 10 px in
    EXPECT_EQ (timeline->playheadX() - 172, 50);
    play (500);
    EXPECT_EQ (timeline->getScrollX(), 0);

    // A vertical scroll never suspends following.
    makeTracks (12);
    setLaneWidth (300);
    transport().playState.store (1);
    timeline->getVerticalScrollBar().setCurrentRangeStart (100.0, juce::sendNotificationSync);
    EXPECT_EQ (timeline->getScrollY(), 100);
    timeline->scrollBy (0, 10);
    EXPECT_FALSE (timeline->isFollowSuspended());
    play (20000);
    EXPECT_EQ (timeline->playheadX() - 172, 250);

    // Dragging the horizontal bar while playing stops following...
    timeline->getHorizontalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
    EXPECT_EQ (timeline->getScrollX(), 0);
    EXPECT_TRUE (timeline->isFollowSuspended());
    play (25000);
    EXPECT_EQ (timeline->getScrollX(), 0);

    // ...until playback stops and starts again.
    stop();
    EXPECT_FALSE (timeline->isFollowSuspended());
    play (25000); // 750 px
    EXPECT_EQ (timeline->playheadX() - 172, 250);
    stop();
}

TEST_F (TimelineGeometry, WheelScrollsZoomsAroundTheMouseAndLimitsTheRowHeight)
{
    makeTracks (12);
    setLaneWidth (600);
    auto& lanes = timeline->getArrangement();
    const auto none = juce::ModifierKeys();
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);

    // Plain wheel: x by -220 per unit, y by -80; Shift with only a horizontal delta: -200 per unit.
    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, none), wheel (-1.0f, -1.0f));
    EXPECT_EQ (timeline->getScrollX(), 220);
    EXPECT_EQ (timeline->getScrollY(), 80);
    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, shift), wheel (-0.5f, 0.0f));
    EXPECT_EQ (timeline->getScrollX(), 320);
    EXPECT_EQ (timeline->getScrollY(), 80);

    // Ctrl over the lanes: the tick under the mouse stays where it is.
    const float mouseX = 500.0f;
    const double tickBefore = (mouseX - 172 + timeline->getScrollX()) / timelinePixelsPerTick;
    timeline->handleWheel (mouseAt (lanes, { mouseX, 50 }, ctrl), wheel (0.0f, 1.0f));
    EXPECT_FLOAT_EQ (timelinePixelsPerTick, 0.03f * 1.12f);
    const double tickAfter = (mouseX - 172 + timeline->getScrollX()) / timelinePixelsPerTick;
    EXPECT_NEAR (tickAfter, tickBefore, 1.0 / timelinePixelsPerTick);
    EXPECT_NEAR (timeline->getHorizontalZoomSlider().getValue(), TimelineComponent::sliderForPixelsPerTick (timelinePixelsPerTick), 1e-9);

    // Ctrl over the header column: scroll x scales with the zoom.
    const int scrollBefore = timeline->getScrollX();
    const float zoomBefore = timelinePixelsPerTick;
    timeline->handleWheel (mouseAt (lanes, { 100, 50 }, ctrl), wheel (0.0f, -1.0f));
    EXPECT_EQ (timeline->getScrollX(), (int) (scrollBefore * (double) timelinePixelsPerTick / zoomBefore));

    // Ctrl+Shift: row height, capped at 160 (no change, the scroll stays) and floored at 56.
    timelineTrackHeight = 160;
    timeline->updateScrollState();
    timeline->scrollBy (0, 200);
    const int scrollY = timeline->getScrollY();
    ASSERT_GT (scrollY, 0);
    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, ctrlShift), wheel (0.0f, 1.0f));
    EXPECT_EQ (timelineTrackHeight, 160);
    EXPECT_EQ (timeline->getScrollY(), scrollY);

    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, ctrlShift), wheel (0.0f, -1.0f));
    EXPECT_EQ (timelineTrackHeight, 143); // round(160 / 1.12)
    EXPECT_EQ (timeline->getScrollY(), (int) std::round (143.0 / 160.0 * scrollY));
    EXPECT_NEAR (timeline->getVerticalZoomSlider().getValue(), (143 - 56) / 104.0, 1e-9);

    timelineTrackHeight = 58;
    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, ctrlShift), wheel (0.0f, -1.0f));
    EXPECT_EQ (timelineTrackHeight, 56);
    timeline->handleWheel (mouseAt (lanes, { 400, 50 }, ctrlShift), wheel (0.0f, -1.0f));
    EXPECT_EQ (timelineTrackHeight, 56);
}

TEST_F (TimelineGeometry, ZoomSlidersMapPositionsAndScaleTheScroll)
{
    const struct { double position; float pixelsPerTick; } horizontal[] = { { 0.0, 0.005f }, { 1.0, 1.0f }, { 0.5, 0.0707107f },
                                                                            { -1.0, 0.005f }, { 2.0, 1.0f } };
    for (const auto& h : horizontal)
        EXPECT_NEAR (TimelineComponent::pixelsPerTickForSlider (h.position), h.pixelsPerTick, 1e-6) << h.position;
    EXPECT_NEAR (TimelineComponent::sliderForPixelsPerTick (0.03f), std::log (6.0) / std::log (200.0), 1e-6);
    EXPECT_NEAR (TimelineComponent::sliderForPixelsPerTick (5.0f), 1.0, 1e-9);

    const struct { double position; int height; } vertical[] = { { 0.0, 56 }, { 1.0, 160 }, { 0.5, 108 }, { 2.0, 160 } };
    for (const auto& v : vertical)
        EXPECT_EQ (TimelineComponent::trackHeightForSlider (v.position), v.height) << v.position;

    makeTracks (12);
    setLaneWidth (300);
    timeline->scrollBy (400, 100);
    timeline->getHorizontalZoomSlider().setValue (TimelineComponent::sliderForPixelsPerTick (0.06f), juce::sendNotificationSync);
    EXPECT_NEAR (timelinePixelsPerTick, 0.06f, 1e-6);
    EXPECT_NEAR (timeline->getScrollX(), 800, 1);
    timeline->getVerticalZoomSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (timelineTrackHeight, 160);
    EXPECT_EQ (timeline->getScrollY(), 250);
}

TEST_F (TimelineGeometry, RowsTicksAndSnapping)
{
    makeTracks (4);
    song().tabs[0].trackIndices = { 2, 0, 3 };
    changed();
    song().tabs[0].trackIndices = { 2, 0, 3 };
    setLaneWidth (600, 300);

    const auto& clipArea = timeline->getArrangement();
    EXPECT_EQ (timeline->trackIndexAtRow (0), 2);
    EXPECT_EQ (timeline->trackIndexAtRow (2), 3);
    EXPECT_EQ (timeline->trackIndexAtRow (3), -1);
    EXPECT_EQ (timeline->trackIndexAtRow (-1), -1);
    EXPECT_EQ (timeline->rowOfTrack (0), 1);
    EXPECT_EQ (timeline->rowOfTrack (1), -1);

    const struct { int y, track; } ys[] = { { 0, 2 }, { 63, 2 }, { 64, 0 }, { 191, 3 }, { 192, -1 }, { 251, -1 }, { 252, -1 } };
    for (const auto& c : ys)
        EXPECT_EQ (clipArea.trackIndexAtY (c.y), c.track) << c.y;

    // 3/4 at 480: a bar is 1440 ticks; a denominator below 2 counts as 1.
    song().numerator = 3;
    song().denominator = 4;
    EXPECT_EQ (clipArea.ticksPerBar(), 1440);
    const struct { int grid, tick, snapped; } snaps[] = { { -1, 1000, 1000 }, { 0, 3000, 2880 }, { 240, 1000, 960 }, { 240, 960, 960 } };
    for (const auto& s : snaps)
    {
        song().snapGridTicks = s.grid;
        EXPECT_EQ (clipArea.snapTick (s.tick), s.snapped) << s.grid << " " << s.tick;
    }
    song().denominator = 0;
    EXPECT_EQ (clipArea.ticksPerBar(), 3 * 480 * 4);
    song().numerator = 0;
    EXPECT_EQ (clipArea.ticksPerBar(), 1);
}
