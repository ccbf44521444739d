#include "editors/RulerComponent.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TimelinePrompts.h"
#include "ui/MenuTextAndScrollBars.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
enum RulerDrag { rulerNoDrag = 0, rulerScrub = 1, rulerLoopStart = 2, rulerLoopEnd = 3, rulerNewLoop = 4 };
constexpr juce::uint32 rulerGridColour = 0xffb8b8c0;

bool sameMarker (const std::vector<ProjectMarker>& markers, int index, int tick, const juce::String& name)
{
    return index >= 0 && index < (int) markers.size() && markers[(size_t) index].tick == tick
           && markers[(size_t) index].name == name;
}
} // namespace

RulerComponent::RulerComponent (MainComponent& o) : owner (o)
{
    setName ("RulerComponent");
    setBufferedToImage (true);
}

RulerComponent::~RulerComponent() { stopTimer(); }

int RulerComponent::xOfTick (int tick) const { return timelinePixelOfTick (tick) - scrollX + timelineHeaderWidth; }

int RulerComponent::tickAtX (int x) const
{
    return std::max ((int) ((float) (x + scrollX - timelineHeaderWidth) / timelinePixelsPerTick), 0);
}

int RulerComponent::ticksPerBar() const { return timelineTicksPerBar (std::as_const (owner.getProject())); }

int RulerComponent::snapTick (int tick) const
{
    const int grid = std::as_const (owner.getProject()).snapGridTicks;
    if (grid < 0)
        return tick;
    const int step = grid == 0 ? ticksPerBar() : grid;
    return tick - tick % step;
}

int RulerComponent::markerAt (int x) const
{
    const auto& markers = std::as_const (owner.getProject()).getActiveMarkersConst();
    for (int i = 0; i < (int) markers.size(); ++i)
        if (std::abs (x - xOfTick (markers[(size_t) i].tick)) < 7)
            return i;
    return -1;
}

int RulerComponent::loopHandleAt (int x) const
{
    const auto& project = std::as_const (owner.getProject());
    if (! owner.getTransport().loopEnabled.load() || project.loopStartTick >= project.loopEndTick)
        return 0;
    int sx0 = xOfTick (project.loopStartTick);
    if (sx0 < timelineHeaderWidth)
        sx0 = timelineHeaderWidth + 6;
    const int ex = xOfTick (project.loopEndTick);
    const bool endBeyond = ex > getWidth() - 1;
    const int ex2 = endBeyond ? getWidth() - 7 : ex;
    if (sx0 != ex2)
    {
        if (std::abs (x - sx0) <= 6) return rulerLoopStart;
        if (std::abs (x - ex2) < 7) return rulerLoopEnd;
        return 0;
    }
    if (std::abs (x - sx0) <= 6)
        return endBeyond ? rulerLoopEnd : rulerLoopStart;
    return 0;
}

void RulerComponent::scrubTo (int x, bool unsnapped)
{
    if (x < timelineHeaderWidth)
        return;
    int tick = tickAtX (x);
    if (! unsnapped)
        tick = snapTick (tick);
    owner.getTransport().setPositionTicks (tick);
    owner.refreshPlayheadViews();
}

void RulerComponent::dragLoopTo (int x)
{
    if (dragMode < rulerLoopStart || dragMode > rulerNewLoop)
    {
        repaint();
        return;
    }
    auto& project = owner.getProject();
    const int tick = snapTick (tickAtX (x));
    const int bar = ticksPerBar();
    int start = project.loopStartTick, end = project.loopEndTick;
    const auto clamp = [] (long long v) { return (int) std::clamp<long long> (v, 0, (long long) maxProjectTick); };
    if (dragMode == rulerLoopStart)
        start = std::max (std::min (clamp ((long long) end - bar), tick), 0);
    else if (dragMode == rulerLoopEnd)
        end = std::max (clamp ((long long) start + bar), tick);
    else if (tick < loopAnchorTick)
    {
        start = tick;
        end = clamp ((long long) snapTick (loopAnchorTick) + bar);
    }
    else
    {
        start = snapTick (loopAnchorTick);
        end = std::max (clamp ((long long) loopAnchorTick + bar), tick);
    }
    project.loopStartTick = start;
    project.loopEndTick = end;
    owner.getTransport().setLoopRange (start, end);
    repaint();
}

//==============================================================================
void RulerComponent::mouseMove (const juce::MouseEvent& e)
{
    const int handle = loopHandleAt (e.x);
    if (handle == rulerLoopStart || handle == rulerLoopEnd)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else if (e.mods.isShiftDown())
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void RulerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isMiddleButtonDown())
    {
        panning = true;
        lastMousePosition = e.getPosition();
        return;
    }
    if (e.mods.isRightButtonDown() && ! replayingRightClick)
    {
        rightPressPending = true;
        rightPressMoved = false;
        lastMousePosition = rightPressPosition = e.getPosition();
        return;
    }
    if (e.mods.isRightButtonDown())
    {
        if (e.x <= timelineHeaderWidth)
            return;
        const int m = markerAt (e.x);
        juce::PopupMenu menu;
        if (m >= 0)
        {
            menu.addItem (1, uiTextWithoutEllipsis ("Rename Marker", "マーカー名を変更"));
            menu.addItem (2, uiTextWithoutEllipsis ("Delete Marker", "マーカーを削除"));
        }
        else
        {
            menu.addItem (3, uiTextWithoutEllipsis ("Add Marker Here", "ここにマーカーを追加"));
        }
        int markerTick = 0;
        juce::String markerName;
        if (m >= 0)
        {
            const auto& marker = std::as_const (owner.getProject()).getActiveMarkersConst()[(size_t) m];
            markerTick = marker.tick;
            markerName = marker.name;
        }
        juce::Component::SafePointer<RulerComponent> safe (this);
        const int x = e.x;
        showTimelineMenu (owner, menu, juce::PopupMenu::Options(), [safe, m, x, markerTick, markerName] (int result)
        {
            if (safe != nullptr && result != 0)
                safe->applyMarkerMenuResult (result, m, x, markerTick, markerName);
        });
        return;
    }

    auto& project = owner.getProject();
    auto& transport = owner.getTransport();
    const int handle = loopHandleAt (e.x);
    if (handle == rulerLoopStart || handle == rulerLoopEnd)
    {
        dragMode = handle;
    }
    else if (e.mods.isShiftDown())
    {
        dragMode = rulerNewLoop;
        loopAnchorTick = tickAtX (e.x);
        const int end = (int) std::min<long long> ((long long) loopAnchorTick + project.ppq, (long long) maxProjectTick);
        project.loopStartTick = loopAnchorTick;
        project.loopEndTick = end;
        transport.setLoopRange (loopAnchorTick, end);
        transport.loopEnabled.store (true);
        project.loopEnabled = true;
        repaint();
    }
    else
    {
        dragMode = rulerScrub;
        transport.scrubbing.store (true);
        owner.getAudioEngine().requestHardReset();
        scrubTo (e.x, e.mods.isAltDown());
    }
}

void RulerComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightPressPending)
    {
        if (! rightPressMoved && e.getPosition().getDistanceFrom (rightPressPosition) < 6)
            return;
        rightPressMoved = true;
        const int d = e.x - lastMousePosition.x;
        lastMousePosition = e.getPosition();
        owner.scrollTimelineBy ((int) std::lround (-d * 0.5), 0);
        return;
    }
    if (panning || e.mods.isMiddleButtonDown())
    {
        owner.scrollTimelineBy (lastMousePosition.x - e.x, 0);
        lastMousePosition = e.getPosition();
        panning = true;
        return;
    }
    if (dragMode >= rulerScrub && dragMode <= rulerNewLoop)
    {
        autoscrollX = e.x;
        autoscrollUnsnapped = e.mods.isAltDown();
        if (e.x < 212 || e.x > getWidth() - 40)
        {
            if (! isTimerRunning())
                startTimer (30);
        }
        else
        {
            stopTimer();
        }
        if (dragMode == rulerScrub)
            scrubTo (e.x, e.mods.isAltDown());
        else
            dragLoopTo (e.x);
    }
}

void RulerComponent::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();
    panning = false;
    if (rightPressPending)
    {
        const bool moved = rightPressMoved;
        rightPressPending = rightPressMoved = false;
        if (moved)
            return;
        juce::Component::SafePointer<RulerComponent> safe (this);
        const auto copy = e;
        juce::MessageManager::callAsync ([safe, copy]
        {
            if (safe == nullptr)
                return;
            safe->replayingRightClick = true;
            safe->mouseDown (copy);
            safe->replayingRightClick = false;
        });
        return;
    }
    if (dragMode == rulerScrub)
        owner.getTransport().scrubbing.store (false);
    else if (dragMode != rulerNoDrag)
        owner.projectChanged (true);
    dragMode = rulerNoDrag;
}

void RulerComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.x < timelineHeaderWidth + 1 || e.mods.isRightButtonDown())
        return;
    const int m = markerAt (e.x);
    if (m >= 0)
        renameMarker (m);
}

void RulerComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    owner.forwardWheelToTimeline (e, wheel);
}

void RulerComponent::timerCallback()
{
    if (dragMode < rulerScrub || dragMode > rulerNewLoop)
    {
        stopTimer();
        return;
    }
    int x = autoscrollX;
    const int w = getWidth();
    int step = 0;
    if (x > 211)
    {
        if (x <= w - 40)
            return;
        step = juce::jlimit (1, 32, (x - (w - 40)) / 2);
    }
    else
    {
        step = -juce::jlimit (1, 32, (212 - x) / 2);
    }
    owner.scrollTimelineBy (step, 0);
    x = juce::jlimit (timelineHeaderWidth, std::max (w - 1, timelineHeaderWidth), x);
    if (dragMode == rulerScrub)
        scrubTo (x, autoscrollUnsnapped);
    else
        dragLoopTo (x);
}

//==============================================================================
void RulerComponent::applyMarkerMenuResult (int result, int index, int x, int markerTick, const juce::String& markerName)
{
    auto& project = owner.getProject();
    if (result == 1)
    {
        if (sameMarker (project.getActiveMarkersConst(), index, markerTick, markerName))
            renameMarker (index);
    }
    else if (result == 2)
    {
        if (! sameMarker (project.getActiveMarkersConst(), index, markerTick, markerName))
            return;
        project.beginDefaultUndoableEdit();
        auto& markers = project.getActiveMarkers();
        markers.erase (markers.begin() + index);
        owner.projectChanged (true);
    }
    else if (result == 3)
    {
        const int tick = tickAtX (x);
        project.beginDefaultUndoableEdit();
        auto& markers = project.getActiveMarkers();
        ProjectMarker marker;
        marker.tick = tick;
        marker.name = "Marker " + juce::String ((int) markers.size() + 1);
        markers.push_back (marker);
        std::stable_sort (markers.begin(), markers.end(),
                          [] (const ProjectMarker& a, const ProjectMarker& b) { return a.tick < b.tick; });
        owner.projectChanged (true);
    }
}

void RulerComponent::renameMarker (int index)
{
    const auto& markers = std::as_const (owner.getProject()).getActiveMarkersConst();
    if (index < 0 || index >= (int) markers.size())
        return;
    const int tick = markers[(size_t) index].tick;
    const auto name = markers[(size_t) index].name;

    TimelineTextPrompt prompt;
    prompt.title = uiText ("Rename Marker", "マーカー名を変更");
    prompt.message = uiText ("Enter marker name:", "マーカー名を入力:");
    auto text = name;
    juce::Component::SafePointer<RulerComponent> safe (this);
    if (! runTimelineTextPrompt (owner, prompt, text) || safe == nullptr)
        return;

    // The dialog's modal loop lets other edits run: rename only the marker it was opened for.
    auto& project = owner.getProject();
    if (! sameMarker (project.getActiveMarkersConst(), index, tick, name))
        return;
    project.beginDefaultUndoableEdit();
    project.getActiveMarkers()[(size_t) index].name = text;
    owner.projectChanged (true);
}

//==============================================================================
void RulerComponent::paint (juce::Graphics& g)
{
    const auto& project = std::as_const (owner.getProject());
    const int h = getHeight(), w = getWidth();
    const float ppt = timelinePixelsPerTick;

    g.fillAll (juce::Colour (0xff18181a));
    g.setColour (juce::Colour (0xff151517));
    g.fillRect (0, 0, timelineHeaderWidth, h);
    g.setColour (juce::Colour (rulerGridColour).withAlpha (0.22f));
    g.drawVerticalLine (timelineHeaderWidth - 1, 0.0f, (float) h);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (uiFontExactHeight (12.0f, juce::Font::bold));
    g.drawText (uiText ("Tracks", "トラック"), 10, 0, 154, h, juce::Justification::centredLeft, false);

    // Loop range.
    if (owner.getTransport().loopEnabled.load() && project.loopStartTick < project.loopEndTick)
    {
        const int x0 = std::max (xOfTick (project.loopStartTick), timelineHeaderWidth);
        const int x1 = std::min (xOfTick (project.loopEndTick), w);
        if (x0 < x1)
        {
            g.setColour (juce::Colour (0xff646469).withAlpha (0.24f));
            g.fillRect (x0, 0, x1 - x0, h);
            g.setColour (juce::Colour (0xffc9c9cd).withAlpha (0.92f));
            g.fillRect (x0, 0, 2, h);
            g.fillRect (x1 - 2, 0, 2, h);
            juce::Path handles;
            handles.addTriangle ((float) x0, 0.0f, (float) x0 + 7.0f, 0.0f, (float) x0, 8.0f);
            handles.addTriangle ((float) x1, 0.0f, (float) x1 - 7.0f, 0.0f, (float) x1, 8.0f);
            g.fillPath (handles);
        }
    }

    // Bars with three quarter-note ticks each.
    const int bar = ticksPerBar();
    const auto barX = [&] (long long i) { return (float) ((double) i * bar * ppt) + (float) timelineHeaderWidth - (float) scrollX; };
    // At least 32 bars and two more; the song's length (a walk over every note) is asked for only
    // when the view reaches past them.
    long long n = 32 + 2;
    if (barX (n - 1) <= (float) w)
        n = std::max<long long> (project.getContentEndTick(), 32LL * bar) / bar + 2;
    g.setFont (uiFontExactHeight (12.0f));
    for (long long i = 0; i < n; ++i)
    {
        const float x = barX (i);
        if (x > (float) w)
            break;
        if (x < 122.0f)
            continue;
        g.setColour (juce::Colour (rulerGridColour).withAlpha (0.22f));
        g.drawVerticalLine ((int) x, 0.0f, (float) h);
        g.setColour (juce::Colour (rulerGridColour).withAlpha (0.1f));
        for (int k = 1; k <= 3; ++k)
        {
            const float qx = (float) ((double) (i * bar + (long long) k * project.ppq) * ppt) + (float) timelineHeaderWidth
                             - (float) scrollX;
            if (qx > (float) timelineHeaderWidth && qx < (float) w)
                g.drawVerticalLine ((int) qx, (float) h / 2.0f, (float) h);
        }
        g.setColour (juce::Colour (i == 0 ? 0xffe4e4e7 : 0xffcfcfd5));
        g.drawText (juce::String (i + 1), (int) x + 4, 0, 40, h, juce::Justification::centredLeft, false);
    }

    // Markers of the active tab.
    const auto& markers = project.getActiveMarkersConst();
    g.setFont (uiFontExactHeight (12.0f));
    for (const auto& marker : markers)
    {
        const int x = xOfTick (marker.tick);
        if (x <= timelineHeaderWidth - 1 || x > w)
            continue;
        g.setColour (juce::Colour (0xffffcc44));
        g.drawVerticalLine (x, 0.0f, (float) h);
        juce::Path diamond;
        diamond.addTriangle ((float) x, 4.0f, (float) x + 5.0f, 10.0f, (float) x, 16.0f);
        diamond.addTriangle ((float) x, 4.0f, (float) x - 5.0f, 10.0f, (float) x, 16.0f);
        g.fillPath (diamond);
        if (marker.name.isEmpty())
            continue;
        int nx = w;
        for (const auto& other : markers)
        {
            const int ox = xOfTick (other.tick);
            if (ox > x && ox < w)
                nx = std::min (nx, ox);
        }
        const int L = nx - x - 56 < 0 ? 48 : std::min (nx - x - 8, 180);
        g.setColour (juce::Colour (0xff1a1a1c).withAlpha (0.85f));
        g.fillRoundedRectangle ((float) x + 4.0f, 2.0f, (float) L, 16.0f, 3.0f);
        g.setColour (juce::Colour (0xffffcc44));
        g.drawFittedText (marker.name, x + 8, 2, L - 8, 16, juce::Justification::centredLeft, 1);
    }

    // Playhead.
    if (auto* timeline = owner.getTimeline())
    {
        const int x = timelinePixelOfTick (timeline->getPlayheadTick()) - scrollX + timelineHeaderWidth;
        g.setColour (juce::Colour (0xffe2a55e).withAlpha (0.35f));
        g.drawVerticalLine (x - 1, 0.0f, (float) h);
        g.drawVerticalLine (x + 1, 0.0f, (float) h);
        g.setColour (juce::Colour (0xfff3c489).withAlpha (0.98f));
        g.drawVerticalLine (x, 0.0f, (float) h);
        juce::Path head;
        head.addTriangle ((float) x - 6.0f, 0.0f, (float) x + 6.0f, 0.0f, (float) x, 8.0f);
        g.setColour (juce::Colour (0xffe2a55e));
        g.fillPath (head);
    }
}
