#include "editors/TimelineComponent.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float minTimelinePixelsPerTick = 0.005f, maxTimelinePixelsPerTick = 1.0f;
constexpr int minTimelineTrackHeight = 56, maxTimelineTrackHeight = 160;

// Nearest integer, halves away from zero.
int roundHalfAway (double v) { return (int) std::round (v); }

const MusicProject& timelineProjectOf (MainComponent& owner) { return std::as_const (owner.getProject()); }
} // namespace

int timelinePixelOfTick (int tick) { return (int) ((float) tick * timelinePixelsPerTick); }

int timelineTicksPerBar (const MusicProject& project)
{
    const juce::int64 d = project.denominator < 2 ? 1 : project.denominator;
    const auto ticks = (juce::int64) project.numerator * project.ppq * 4 / d;
    return (int) juce::jlimit<juce::int64> (1, std::numeric_limits<int>::max(), ticks);
}

//==============================================================================
float TimelineComponent::pixelsPerTickForSlider (double position)
{
    return (float) (0.005 * std::pow (200.0, juce::jlimit (0.0, 1.0, position)));
}

double TimelineComponent::sliderForPixelsPerTick (float pixelsPerTick)
{
    return std::log (juce::jlimit (minTimelinePixelsPerTick, maxTimelinePixelsPerTick, pixelsPerTick) / 0.005) / std::log (200.0);
}

int TimelineComponent::trackHeightForSlider (double position)
{
    return juce::jlimit (minTimelineTrackHeight, maxTimelineTrackHeight, 56 + roundHalfAway (juce::jlimit (0.0, 1.0, position) * 104.0));
}

double TimelineComponent::sliderForTrackHeight (int height) { return (height - 56) / 104.0; }

//==============================================================================
TimelineComponent::TimelineComponent (MainComponent& o)
    : owner (o), tabBar (o), toolStrip (o), ruler (o), clipArea (o)
{
    setName ("TimelineComponent");

    for (auto* child : std::initializer_list<juce::Component*> { &tabBar, &toolStrip, &ruler, &clipArea })
        addAndMakeVisible (child);

    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->setAutoHide (false);
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x00000000));
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xffcfcfd5).withAlpha (0.46f));
        bar->setLookAndFeel (&thinScrollBarLookAndFeel());
        bar->addListener (this);
        addAndMakeVisible (bar);
    }

    for (auto* slider : { &horizontalZoom, &verticalZoom })
    {
        slider->setRange (0.0, 1.0, 0.0);
        slider->setColour (juce::Slider::trackColourId, juce::Colour (0xff2b2c31));
        slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1d1e22));
        slider->setColour (juce::Slider::thumbColourId, juce::Colour (0xffb0b0b6));
    }
    horizontalZoom.setTooltip (uiText ("Horizontal zoom", "横方向ズーム"));
    verticalZoom.setTooltip (uiText ("Vertical zoom (track height)", "縦方向ズーム（トラックの高さ）"));
    horizontalZoom.onValueChange = [this] { horizontalZoomChanged(); };
    verticalZoom.onValueChange = [this] { verticalZoomChanged(); };
    addAndMakeVisible (horizontalZoom);
    addAndMakeVisible (verticalZoom);
    horizontalZoom.setValue (sliderForPixelsPerTick (timelinePixelsPerTick), juce::dontSendNotification);
    verticalZoom.setValue (sliderForTrackHeight (timelineTrackHeight), juce::dontSendNotification);
}

TimelineComponent::~TimelineComponent()
{
    for (auto* bar : { &horizontalBar, &verticalBar })
    {
        bar->removeListener (this);
        bar->setLookAndFeel (nullptr);
    }
}

//==============================================================================
void TimelineComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff18181a)); }

void TimelineComponent::resized()
{
    auto area = getLocalBounds();
    tabBar.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 40)));
    toolStrip.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 28)));
    ruler.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 22)).withWidth (juce::jmax (area.getWidth(), 0)));

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int B = juce::jmin (h, 10);
    const int L = juce::jmin (w, timelineHeaderWidth);
    const int Z = juce::jmin (w - L, 120);
    const int R = juce::jmin (w, 12);
    const int H = h - B;

    horizontalZoom.setBounds (x + w - Z + 10, y + h - B, juce::jmax (Z - 20, 0), B);
    horizontalBar.setBounds (x + L + 8, y + h - B, juce::jmax (juce::jmax (w - L - Z - 8, 0) - 8, 0), B);
    const int V = juce::jmin (H, 72);
    verticalZoom.setBounds (x + w - R + 1, y + H - V + 8, juce::jmax (R - 2, 0), juce::jmax (V - 16, 0));
    verticalBar.setBounds (x + w - R + 1, y + 2, juce::jmax (R - 2, 0), juce::jmax (H - V - 4, 0));
    clipArea.setBounds (x, y, w - R, h);

    horizontalBar.toFront (false);
    horizontalZoom.toFront (false);
    updateScrollState();
}

//==============================================================================
bool TimelineComponent::isPlaying() const { return owner.getTransport().playState.load() == 1; }

int TimelineComponent::visibleWidth() const { return juce::jmax (clipArea.getWidth() - timelineHeaderWidth, 1); }

int TimelineComponent::trackIndexAtRow (int row) const
{
    const auto rows = timelineProjectOf (owner).getActiveTabTrackIndices();
    return row >= 0 && row < (int) rows.size() ? rows[(size_t) row] : -1;
}

int TimelineComponent::rowOfTrack (int trackIndex) const
{
    const auto rows = timelineProjectOf (owner).getActiveTabTrackIndices();
    const auto it = std::find (rows.begin(), rows.end(), trackIndex);
    return it == rows.end() ? -1 : (int) (it - rows.begin());
}

int TimelineComponent::playheadX() const
{
    return timelinePixelOfTick (playheadTick) - scrollX + timelineHeaderWidth;
}

void TimelineComponent::refreshFromProject()
{
    clipArea.followClipSelection();
    playheadTick = owner.getTransport().positionTicks.load();
    followPlayhead();
    updateScrollState();
    tabBar.refresh();
    ruler.repaint();
    clipArea.repaint();
}

void TimelineComponent::updatePlayhead()
{
    const int oldX = playheadX();
    const int oldScrollX = scrollX;
    playheadTick = owner.getTransport().positionTicks.load();
    followPlayhead();

    if (scrollX != oldScrollX)
    {
        updateScrollState();
        return;
    }

    const int newX = playheadX();
    if (newX == oldX)
        return;

    ruler.repaint();
    const int h = clipArea.getHeight();
    clipArea.repaint (oldX - 3, 0, 7, h);
    clipArea.repaint (newX - 3, 0, 7, h);
}

void TimelineComponent::followPlayhead()
{
    const int tick = owner.getTransport().positionTicks.load();

    if (! isPlaying())
    {
        followSuspended = wasPlaying = false;
        lastFollowTick = tick;
        return;
    }

    if (! wasPlaying)
    {
        followSuspended = false;
        lastFollowTick = -1;
    }
    wasPlaying = true;

    if (followSuspended)
    {
        lastFollowTick = tick;
        return;
    }

    if (tick == lastFollowTick)
        return;
    lastFollowTick = tick;

    const int width = visibleWidth();
    const int margin = juce::jmin (width / 6, 80);
    const int px = timelinePixelOfTick (tick) - scrollX;

    if (px > width - margin)
        scrollX += margin + px - width;
    else if (px < margin)
        scrollX = juce::jmax (scrollX + px - margin, 0);
}

void TimelineComponent::scrollBy (int dx, int dy)
{
    if (dx != 0 && isPlaying())
        followSuspended = true;
    if (dx == 0 && dy == 0)
        return;

    scrollX += dx;
    scrollY += dy;
    updateScrollState();
}

void TimelineComponent::updateContentLimits()
{
    scrollX = juce::jmax (scrollX, 0);
    scrollY = juce::jmax (scrollY, 0);

    const auto& project = timelineProjectOf (owner);
    const int width = visibleWidth();
    const int height = juce::jmax (clipArea.getHeight(), 1);
    const juce::int64 bar = timelineTicksPerBar (project);
    const auto contentTicks = juce::jmax ((juce::int64) project.getContentEndTick (&owner.getSongNoteEnds()), 16 * bar) + 4 * bar;
    const float contentPixels = juce::jmin ((float) contentTicks * timelinePixelsPerTick, (float) (std::numeric_limits<int>::max() / 2));
    maxScrollX = juce::jmax ((int) contentPixels - width, 0);

    const int rows = (int) project.getActiveTabTrackIndices().size();
    maxScrollY = juce::jmax (rows * timelineTrackHeight - height + 48, 0);

    scrollX = juce::jmin (scrollX, maxScrollX);
    scrollY = juce::jmin (scrollY, maxScrollY);
}

void TimelineComponent::updateScrollState()
{
    updateContentLimits();

    ruler.scrollX = scrollX;
    ruler.repaint();
    clipArea.horizontalScroll = scrollX;
    clipArea.verticalScroll = scrollY;
    clipArea.repaint();

    if (updatingScrollBars)
        return;

    updatingScrollBars = true;
    const int width = visibleWidth();
    const int height = juce::jmax (clipArea.getHeight(), 1);
    horizontalBar.setRangeLimits (0.0, (double) maxScrollX + width, juce::sendNotificationAsync);
    horizontalBar.setCurrentRange ((double) scrollX, (double) width, juce::dontSendNotification);
    horizontalBar.setVisible (maxScrollX > 0);
    verticalBar.setRangeLimits (0.0, (double) maxScrollY + height, juce::sendNotificationAsync);
    verticalBar.setCurrentRange ((double) scrollY, (double) height, juce::dontSendNotification);
    verticalBar.setVisible (maxScrollY > 0);
    updatingScrollBars = false;
}

void TimelineComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updatingScrollBars)
        return;

    if (bar == &horizontalBar)
    {
        if (isPlaying())
            followSuspended = true;
        scrollX = juce::jlimit (0, maxScrollX, roundHalfAway (newRangeStart));
    }
    else if (bar == &verticalBar)
    {
        scrollY = juce::jlimit (0, maxScrollY, roundHalfAway (newRangeStart));
    }
    else
    {
        return;
    }

    updateScrollState();
}

//==============================================================================
void TimelineComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) { handleWheel (e, wheel); }

void TimelineComponent::handleWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto mods = e.mods;
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();

    if (ctrl && shift)
    {
        const float d = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
        if (d == 0.0f)
            return;

        const int oldHeight = timelineTrackHeight;
        int newHeight = roundHalfAway (oldHeight * (d > 0.0f ? 1.12 : 1.0 / 1.12));
        newHeight = newHeight <= 55 ? 56 : juce::jmin (newHeight, maxTimelineTrackHeight);
        if (newHeight == oldHeight)
            return;

        if (scrollY > 0)
            scrollY = juce::jmax (roundHalfAway ((double) newHeight / oldHeight * scrollY), 0);
        timelineTrackHeight = newHeight;
        verticalZoom.setValue (sliderForTrackHeight (newHeight), juce::dontSendNotification);
        updateScrollState();
        repaint();
        return;
    }

    if (! ctrl && ! alt)
    {
        int dx = 0, dy = 0;
        if (shift)
            dx = (int) ((wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX) * -200.0f);
        else
        {
            dx = (int) (wheel.deltaX * -220.0f);
            dy = (int) (wheel.deltaY * -80.0f);
        }

        if (dx != 0 && isPlaying())
            followSuspended = true;
        if (dx == 0 && dy == 0)
            return;

        scrollX += dx;
        scrollY += dy;
        updateScrollState();
        return;
    }

    // Ctrl or Alt: horizontal zoom around the mouse.
    if (wheel.deltaY == 0.0f)
        return;

    const float oldZoom = timelinePixelsPerTick;
    const float newZoom = juce::jlimit (minTimelinePixelsPerTick, maxTimelinePixelsPerTick,
                                        (float) (oldZoom * (wheel.deltaY > 0.0f ? 1.12 : 1.0 / 1.12)));
    const int m = e.getEventRelativeTo (&clipArea).x - timelineHeaderWidth;

    if (m > 0)
        scrollX = juce::jmax (roundHalfAway ((double) newZoom * (m + scrollX) / oldZoom) - m, 0);
    else if (scrollX > 0)
        scrollX = juce::jmax ((int) (scrollX * (double) newZoom / oldZoom), 0);

    timelinePixelsPerTick = newZoom;
    horizontalZoom.setValue (sliderForPixelsPerTick (newZoom), juce::dontSendNotification);
    updateScrollState();
    repaint();
}

void TimelineComponent::horizontalZoomChanged()
{
    const float oldZoom = timelinePixelsPerTick;
    const float newZoom = pixelsPerTickForSlider (horizontalZoom.getValue());
    if (std::abs (newZoom - oldZoom) < 0.000001f)
        return;

    if (isPlaying())
        followSuspended = true;
    if (scrollX > 0)
    {
        scrollX = (int) (scrollX * (double) newZoom / oldZoom);
        if (scrollX < 1)
            scrollX = 0;
    }

    timelinePixelsPerTick = newZoom;
    updateScrollState();
    repaint();
}

void TimelineComponent::verticalZoomChanged()
{
    const int oldHeight = timelineTrackHeight;
    const int newHeight = trackHeightForSlider (verticalZoom.getValue());
    if (newHeight == oldHeight)
        return;

    if (scrollY > 0)
    {
        scrollY = roundHalfAway ((double) newHeight / oldHeight * scrollY);
        if (scrollY < 1)
            scrollY = 0;
    }

    timelineTrackHeight = newHeight;
    updateScrollState();
    repaint();
}

void TimelineComponent::updateToolCursor()
{
    juce::MouseCursor cursor;
    switch (owner.getEditTool())
    {
        case 0: cursor = juce::MouseCursor::NormalCursor; break;
        case 1: cursor = juce::MouseCursor::CrosshairCursor; break;
        case 2: cursor = juce::MouseCursor::CopyingCursor; break;
        case 3: cursor = juce::MouseCursor::CrosshairCursor; break;
        case 4: cursor = juce::MouseCursor::PointingHandCursor; break;
        case 5: cursor = juce::MouseCursor::PointingHandCursor; break;
        case 6: cursor = juce::MouseCursor::CrosshairCursor; break;
        default: break;
    }
    clipArea.setMouseCursor (cursor);
}
