// Mouse editing of the clip lanes: tools, selection, moves, resizes, pencil, scrubbing, panning.
#include "editors/ArrangementComponent.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TimelinePrompts.h"
#include "model/ClipOps.h"
#include "ui/MenuTextAndScrollBars.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int addTrackBand = 48;
enum Tool { selectTool = 0, cutTool = 1, pencilTool = 2, eraserTool = 3, muteTool = 4, glueTool = 5, rangeTool = 6 };
enum DragMode { noDrag = 0, moveDrag = 1, resizeStartDrag = 2, resizeEndDrag = 3 };

bool validClip (const MusicProject& p, int track, int clip)
{
    return track >= 0 && track < (int) p.tracks.size() && clip >= 0 && clip < (int) p.tracks[(size_t) track].clips.size();
}

// Half the movement, rounded to the nearest integer with halves away from zero.
int halfPan (int delta) { return (int) std::lround ((double) -delta * 0.5); }
} // namespace

int ArrangementComponent::clipEdgeAt (int track, int clip, int x) const
{
    const auto& project = std::as_const (owner.getProject());
    if (! validClip (project, track, clip))
        return 0;
    const auto& c = project.tracks[(size_t) track].clips[(size_t) clip];
    const int left = (int) ((float) c.startTick * timelinePixelsPerTick) - horizontalScroll + timelineHeaderWidth;
    const int w = std::max ((int) ((float) c.lengthTick * timelinePixelsPerTick), 4);
    if (x >= left + w - 6 && x <= left + w + 2)
        return 1;
    if (x >= left && x < left + 6)
        return -1;
    return 0;
}

void ArrangementComponent::buildDragList (int track, int clip)
{
    const auto& project = std::as_const (owner.getProject());
    dragList.clear();
    const auto add = [&] (int t, int c)
    {
        const auto& mc = project.tracks[(size_t) t].clips[(size_t) c];
        dragList.push_back ({ t, c, mc.startTick, mc.lengthTick });
    };

    for (const auto& ref : clipSelection)
    {
        if (! validClip (project, ref.track, ref.clip))
            continue;
        const bool present = std::any_of (dragList.begin(), dragList.end(),
                                          [&] (const ClipDragItem& d) { return d.track == ref.track && d.clip == ref.clip; });
        if (! present)
            add (ref.track, ref.clip);
    }
    if (dragList.empty() && validClip (project, track, clip))
        add (track, clip);
}

void ArrangementComponent::beginEmptyAreaPress (const juce::MouseEvent& e)
{
    if (! e.mods.isShiftDown())
        clipSelection.clear();

    if (owner.getEditTool() != selectTool || e.mods.isAltDown())
    {
        marqueeActive = true;
        marqueeOrigin = e.getPosition();
        marqueeRect = { e.x, e.y, 0, 0 };
    }
    else
    {
        marqueePending = true;
        pressPosition = e.getPosition();
        scrubbing = true;
        owner.getTransport().scrubbing.store (true);
        owner.getAudioEngine().requestHardReset();
        movePlayheadToX (e.x, false);
    }
    repaint();
}

void ArrangementComponent::movePlayheadToX (int x, bool noSnap)
{
    if (x < timelineHeaderWidth)
        return;
    int tick = std::max (tickAtX ((float) x), 0);
    if (! noSnap)
        tick = snapTick (tick);
    owner.getTransport().setPositionTicks (tick);
    owner.refreshPlayheadViews();
}

void ArrangementComponent::takeDragSnapshot (const juce::String& name)
{
    if (dragUndoSnapshotTaken)
        return;
    owner.getProject().beginUndoableEdit (name);
    dragUndoSnapshotTaken = true;
}

//==============================================================================
void ArrangementComponent::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();

    if (e.mods.isMiddleButtonDown())
    {
        middleButtonPanning = true;
        lastPanPosition = e.getPosition();
        return;
    }
    if (e.mods.isRightButtonDown() && ! replayingRightClick)
    {
        rightButtonPending = true;
        rightButtonMoved = false;
        pressPosition = e.getPosition();
        lastPanPosition = e.getPosition();
        return;
    }

    if (e.x < timelineHeaderWidth && e.x >= 0 && e.y >= getHeight() - addTrackBand && e.y < getHeight())
    {
        owner.requestAddTrack();
        return;
    }

    const int track = e.y < getHeight() - addTrackBand ? trackIndexAtY (e.y) : -1;
    if (track >= 0)
    {
        if (e.x > timelineHeaderWidth - 1)
            pressInLanes (e, track);
        else
            headerMouseDown (e, track);
        return;
    }
    pressBelowTracks (e);
}

void ArrangementComponent::pressInLanes (const juce::MouseEvent& e, int track)
{
    owner.selectTrack (track);
    const int tick = tickAtX ((float) e.x);
    const int tool = owner.getEditTool();
    const bool rangeMode = tool == rangeTool || (tool == selectTool && e.mods.isAltDown());

    if (tick < 0 || (rangeMode && ! replayingRightClick))
    {
        if (tick >= 0)
            beginEmptyAreaPress (e);
        else
            pressOnEmptyLane (e, track, tick);
        return;
    }

    const auto& clips = std::as_const (owner.getProject()).tracks[(size_t) track].clips;
    for (int i = 0; i < (int) clips.size(); ++i)
    {
        const auto& c = clips[(size_t) i];
        if (c.startTick <= tick && tick < c.startTick + c.lengthTick)
        {
            pressOnClip (e, track, i);
            repaint();
            return;
        }
    }
    pressOnEmptyLane (e, track, tick);
}

void ArrangementComponent::pressOnClip (const juce::MouseEvent& e, int track, int i)
{
    auto& project = owner.getProject();
    const int tick = tickAtX ((float) e.x);

    if (replayingRightClick)
    {
        clipSelection.clear();
        owner.selectClip (i);
        repaint();
        showTrackMenu (track);
        return;
    }

    switch (owner.getEditTool())
    {
        case cutTool:
        {
            const int s = snapTick (tick);
            const auto& c = std::as_const (project).tracks[(size_t) track].clips[(size_t) i];
            if (c.startTick < s && s < c.startTick + c.lengthTick)
            {
                project.beginUndoableEdit ("cut clip");
                auto& clips = project.tracks[(size_t) track].clips;
                auto right = splitMidiClip (clips[(size_t) i], s);
                clips.insert (clips.begin() + i + 1, std::move (right));
                owner.projectChanged (true);
            }
            return;
        }
        case eraserTool:
        {
            project.beginUndoableEdit ("erase clip");
            auto& clips = project.tracks[(size_t) track].clips;
            clips.erase (clips.begin() + i);
            owner.selectClip (-1);
            clipSelection.clear();
            owner.projectChanged (true);
            return;
        }
        case muteTool:
        {
            project.beginUndoableEdit ("mute clip");
            auto& c = project.tracks[(size_t) track].clips[(size_t) i];
            c.clipMuted = ! c.clipMuted;
            owner.projectChanged (true);
            return;
        }
        case glueTool:
        {
            // The clip that follows in time (first start at or after this end; stored order breaks
            // ties), not the next stored one: clips created out of time order would otherwise glue
            // backwards into negative note starts or across a third clip.
            const auto& clips = std::as_const (project).tracks[(size_t) track].clips;
            const auto& c = clips[(size_t) i];
            const int end = c.startTick + c.lengthTick;
            int next = -1;
            for (int k = 0; k < (int) clips.size(); ++k)
                if (k != i && clips[(size_t) k].startTick >= end
                    && (next < 0 || clips[(size_t) k].startTick < clips[(size_t) next].startTick))
                    next = k;
            if (next < 0 || (long long) clips[(size_t) next].startTick - end > project.ppq)
                return;
            project.beginUndoableEdit ("glue clips");
            auto& editable = project.tracks[(size_t) track].clips;
            const auto second = editable[(size_t) next];
            glueMidiClips (editable[(size_t) i], second);
            editable.erase (editable.begin() + next);
            owner.projectChanged (true);
            return;
        }
        default:
            break;
    }

    owner.selectTrack (track);
    owner.selectClip (i);
    reduceSelectionOnRelease = false;
    if (e.mods.isShiftDown())
    {
        const auto it = std::find (clipSelection.begin(), clipSelection.end(), ClipRef { track, i });
        if (it != clipSelection.end())
            clipSelection.erase (it);
        else
            clipSelection.push_back (clipRefAt (track, i));
        return;
    }
    if (isClipSelected (track, i))
        reduceSelectionOnRelease = clipSelection.size() >= 2;
    else
        clipSelection = { clipRefAt (track, i) };

    const auto& c = std::as_const (project).tracks[(size_t) track].clips[(size_t) i];
    dragMode = moveDrag;
    if (owner.getEditTool() == selectTool)
    {
        const int edge = clipEdgeAt (track, i, e.x);
        dragMode = edge == 1 ? resizeEndDrag : edge == -1 ? resizeStartDrag : moveDrag;
    }
    dragging = true;
    dragAnchorTrack = track;
    dragAnchorClip = i;
    tickAtPress = tick;
    startAtPress = c.startTick;
    lengthAtPress = c.lengthTick;
    if (dragMode != moveDrag)
    {
        savedNotes.assign (c.notes.begin(), c.notes.end());
        savedEvents = c.midiEvents.items();
    }
    dragChangedProject = false;
    dragUndoSnapshotTaken = false;
    buildDragList (track, i);
}

void ArrangementComponent::pressOnEmptyLane (const juce::MouseEvent& e, int track, int tick)
{
    if (replayingRightClick)
    {
        showTrackMenu (track);
        return;
    }
    if (tick < 0)
        return;

    auto& project = owner.getProject();
    const auto& constTrack = std::as_const (project).tracks[(size_t) track];
    for (const auto& audio : constTrack.audioClips)
    {
        if (audio.startTick <= tick && tick < audio.startTick + audio.lengthTick)
        {
            owner.selectClip (-1);
            clipSelection.clear();
            repaint();
            return;
        }
    }

    if (owner.getEditTool() != pencilTool)
    {
        beginEmptyAreaPress (e);
        return;
    }

    const int s = snapTick (tick);
    const int length = ticksPerBar();
    if (constTrack.hasClipOverlap (s, length, -1))
    {
        repaint();
        return;
    }
    project.beginUndoableEdit ("pencil create clip");
    auto& clips = project.tracks[(size_t) track].clips;
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Clip " + juce::String ((int) clips.size() + 1);
    clip.startTick = s;
    clip.lengthTick = length;
    clips.push_back (std::move (clip));
    owner.projectChanged (true);
    pencilDragging = true;
    pencilTrack = track;
    pencilClip = (int) std::as_const (project).tracks[(size_t) track].clips.size() - 1;
    pencilStartTick = s;
    repaint();
}

void ArrangementComponent::pressBelowTracks (const juce::MouseEvent& e)
{
    if (replayingRightClick)
    {
        juce::PopupMenu menu;
        menu.addItem (1, uiTextWithoutEllipsis ("Add Track", "トラック追加"));
        juce::Component::SafePointer<ArrangementComponent> safe (this);
        showTimelineMenu (owner, menu, juce::PopupMenu::Options(), [safe] (int result)
        {
            if (safe != nullptr && result == 1)
                safe->getOwner().requestAddTrack();
        });
        return;
    }
    if (e.x >= timelineHeaderWidth)
        beginEmptyAreaPress (e);
}

//==============================================================================
void ArrangementComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto& project = owner.getProject();

    if (headerMouseDrag (e))
        return;
    if (pencilDragging && validClip (project, pencilTrack, pencilClip))
    {
        dragPencil (e);
        return;
    }
    if (marqueePending && ! marqueeActive)
    {
        const auto d = e.getPosition() - pressPosition;
        if (std::abs (d.x) + std::abs (d.y) <= 4)
        {
            movePlayheadToX (e.x, e.mods.isAltDown());
        }
        else
        {
            scrubbing = false;
            marqueePending = false;
            owner.getTransport().scrubbing.store (false);
            marqueeActive = true;
            marqueeOrigin = pressPosition;
            marqueeRect = { pressPosition.x, pressPosition.y, 0, 0 };
        }
        repaint();
        return;
    }
    if (dragging && dragMode != noDrag)
    {
        dragClips (e);
        return;
    }
    if (marqueeActive)
    {
        const auto p = e.getPosition();
        marqueeRect = { std::min (p.x, marqueeOrigin.x), std::min (p.y, marqueeOrigin.y), std::abs (p.x - marqueeOrigin.x),
                        std::abs (p.y - marqueeOrigin.y) };
        repaint();
        return;
    }
    if (rightButtonPending)
    {
        if (! rightButtonMoved && e.getPosition().getDistanceFrom (pressPosition) < 6)
            return;
        rightButtonMoved = true;
        const auto d = e.getPosition() - lastPanPosition;
        owner.scrollTimelineBy (halfPan (d.x), halfPan (d.y));
        lastPanPosition = e.getPosition();
        return;
    }
    if (middleButtonPanning || e.mods.isMiddleButtonDown())
    {
        owner.scrollTimelineBy (lastPanPosition.x - e.x, lastPanPosition.y - e.y);
        lastPanPosition = e.getPosition();
    }
}

void ArrangementComponent::dragPencil (const juce::MouseEvent& e)
{
    auto& project = owner.getProject();
    const int end = snapTick (std::max (tickAtX ((float) e.x), 0));
    if (pencilStartTick < end)
    {
        const int m = project.ppq / 4;
        int len = std::max (end - pencilStartTick, m);
        const auto& track = std::as_const (project).tracks[(size_t) pencilTrack];
        while (len >= m && track.hasClipOverlap (pencilStartTick, len, pencilClip))
            len -= std::max (m, 1);
        if (len >= m && len > 0 && len != track.clips[(size_t) pencilClip].lengthTick)
            project.tracks[(size_t) pencilTrack].clips[(size_t) pencilClip].lengthTick = len;
    }
    repaint();
}

void ArrangementComponent::dragClips (const juce::MouseEvent& e)
{
    auto& project = owner.getProject();
    const int tick = std::max (tickAtX ((float) e.x), 0);

    if (dragMode == moveDrag)
    {
        if (! validClip (project, dragAnchorTrack, dragAnchorClip))
            return;
        const int delta = snapTick (startAtPress + tick - tickAtPress) - startAtPress;
        if (dragList.empty())
            buildDragList (dragAnchorTrack, dragAnchorClip);
        for (const auto& item : dragList)
        {
            if (! validClip (project, item.track, item.clip))
                continue;
            const int start = std::max (item.startAtPress + delta, 0);
            const auto& track = std::as_const (project).tracks[(size_t) item.track];
            if (track.hasClipOverlap (start, item.lengthAtPress, item.clip))
                continue;
            if (track.clips[(size_t) item.clip].startTick == start)
                continue;
            takeDragSnapshot ("move clip");
            project.tracks[(size_t) item.track].clips[(size_t) item.clip].startTick = start;
            dragChangedProject = true;
        }
        repaint();
        return;
    }

    if (! validClip (project, dragAnchorTrack, dragAnchorClip))
    {
        // The clip vanished: stop resizing; the release still finishes the drag.
        dragMode = noDrag;
        return;
    }
    const int end = snapTick (tick);
    takeDragSnapshot ("resize clip");
    const int m = project.ppq / 4 < 2 ? 1 : project.ppq / 4;
    const auto& track = std::as_const (project).tracks[(size_t) dragAnchorTrack];
    const int start = track.clips[(size_t) dragAnchorClip].startTick;

    if (dragMode == resizeEndDrag)
    {
        const int len = std::max (m, end - start);
        if (! track.hasClipOverlap (start, len, dragAnchorClip))
        {
            cropMidiClip (project.tracks[(size_t) dragAnchorTrack].clips[(size_t) dragAnchorClip], savedNotes, savedEvents, 0, len);
            dragChangedProject = true;
        }
    }
    else
    {
        const int clipEnd = startAtPress + lengthAtPress;
        const int s = std::max (std::min (clipEnd - m, end), 0);
        if (! track.hasClipOverlap (s, clipEnd - s, dragAnchorClip))
        {
            auto& clip = project.tracks[(size_t) dragAnchorTrack].clips[(size_t) dragAnchorClip];
            clip.startTick = s;
            cropMidiClip (clip, savedNotes, savedEvents, s - startAtPress, clipEnd - s);
            dragChangedProject = true;
        }
    }
    repaint();
}

//==============================================================================
void ArrangementComponent::mouseUp (const juce::MouseEvent& e)
{
    middleButtonPanning = false;

    if (rightButtonPending)
    {
        rightButtonPending = false;
        if (! rightButtonMoved)
        {
            // Replayed on the next message-loop turn; the component may be gone by then.
            juce::Component::SafePointer<ArrangementComponent> safe (this);
            const auto press = e.withNewPosition (pressPosition.toFloat());
            juce::MessageManager::callAsync ([safe, press]
            {
                if (safe == nullptr)
                    return;
                safe->replayingRightClick = true;
                safe->mouseDown (press);
                safe->replayingRightClick = false;
            });
        }
        return;
    }

    if (headerMouseUp())
        return;

    if (scrubbing)
        owner.getTransport().scrubbing.store (false);
    scrubbing = false;
    marqueePending = false;

    if (pencilDragging)
    {
        pencilDragging = false;
        pencilTrack = pencilClip = -1;
        owner.projectChanged (true);
    }

    if (dragging)
        finishClipDrag (e);

    if (marqueeActive)
        finishMarquee();
}

void ArrangementComponent::finishClipDrag (const juce::MouseEvent& e)
{
    auto& project = owner.getProject();
    if (dragMode == moveDrag)
    {
        const int target = trackIndexAtY (e.y);
        const bool anchorValid = validClip (project, dragAnchorTrack, dragAnchorClip);
        if (dragList.size() >= 2 && anchorValid)
        {
            moveClipsToTrack (target);
        }
        else if (dragList.size() == 1 && anchorValid && target >= 0 && target < (int) project.tracks.size()
                 && target != dragAnchorTrack)
        {
            const auto tabTracks = std::as_const (project).getActiveTabTrackIndices();
            const bool inTab = tabTracks.empty() || std::find (tabTracks.begin(), tabTracks.end(), target) != tabTracks.end();
            const auto copy = std::as_const (project).tracks[(size_t) dragAnchorTrack].clips[(size_t) dragAnchorClip];
            if (inTab && ! std::as_const (project).tracks[(size_t) target].hasClipOverlap (copy.startTick, copy.lengthTick, -1))
            {
                takeDragSnapshot ("move clip to track");
                auto& from = project.tracks[(size_t) dragAnchorTrack].clips;
                from.erase (from.begin() + dragAnchorClip);
                auto& to = project.tracks[(size_t) target].clips;
                to.push_back (copy);
                dragAnchorTrack = target;
                dragAnchorClip = (int) std::as_const (project).tracks[(size_t) target].clips.size() - 1;
                owner.selectTrack (target);
                owner.selectClip (dragAnchorClip);
                clipSelection = { clipRefAt (target, dragAnchorClip) };
                dragChangedProject = true;
            }
        }
    }

    if (reduceSelectionOnRelease && ! dragChangedProject)
        clipSelection = { clipRefAt (dragAnchorTrack, dragAnchorClip) };

    const bool changed = dragChangedProject;
    dragging = false;
    dragMode = noDrag;
    dragList.clear();
    dragAnchorTrack = dragAnchorClip = -1;
    dragChangedProject = dragUndoSnapshotTaken = reduceSelectionOnRelease = false;
    savedNotes.clear();
    savedEvents.clear();
    if (changed)
        owner.projectChanged (true);
    repaint();
}

void ArrangementComponent::finishMarquee()
{
    marqueeActive = false;
    const auto& project = std::as_const (owner.getProject());
    const int t0 = tickAtX ((float) marqueeRect.getX());
    const int t1 = tickAtX ((float) marqueeRect.getRight());
    const int firstRow = (marqueeRect.getY() + verticalScroll) / timelineTrackHeight;
    const int lastRow = (marqueeRect.getBottom() + verticalScroll) / timelineTrackHeight;

    if (auto* timeline = owner.getTimeline())
    {
        for (int row = std::max (firstRow, 0); row <= lastRow; ++row)
        {
            const int t = timeline->trackIndexAtRow (row);
            if (t < 0 || t >= (int) project.tracks.size())
                continue;
            const auto& clips = project.tracks[(size_t) t].clips;
            for (int i = 0; i < (int) clips.size(); ++i)
            {
                const auto& c = clips[(size_t) i];
                if (c.startTick < t1 && t0 < c.startTick + c.lengthTick
                    && std::find (clipSelection.begin(), clipSelection.end(), ClipRef { t, i }) == clipSelection.end())
                    clipSelection.push_back (clipRefAt (t, i));
            }
        }
    }
    if (! clipSelection.empty())
    {
        const auto first = clipSelection.front();
        owner.selectTrack (first.track);
        owner.selectClip (first.clip);
    }
    repaint();
}

//==============================================================================
void ArrangementComponent::moveClipsToTrack (int targetTrack)
{
    auto* timeline = owner.getTimeline();
    auto& project = owner.getProject();
    const auto& view = std::as_const (project);
    if (timeline == nullptr || targetTrack < 0 || targetTrack >= (int) view.tracks.size()
        || ! validClip (view, dragAnchorTrack, dragAnchorClip))
        return;
    const int delta = timeline->rowOfTrack (targetTrack) - timeline->rowOfTrack (dragAnchorTrack);
    if (delta == 0)
        return;

    const auto tabTracks = view.getActiveTabTrackIndices();
    struct Plan { int track, clip, destination; };
    std::vector<Plan> plan;
    const auto inDragList = [this] (int t, int c)
    {
        return std::any_of (dragList.begin(), dragList.end(), [&] (const ClipDragItem& d) { return d.track == t && d.clip == c; });
    };

    for (const auto& item : dragList)
    {
        if (! validClip (view, item.track, item.clip))
            continue;
        const int row = timeline->rowOfTrack (item.track) + delta;
        const int destination = row < 0 ? -1 : timeline->trackIndexAtRow (row);
        if (destination < 0 || destination >= (int) view.tracks.size())
            return;
        if (! tabTracks.empty() && std::find (tabTracks.begin(), tabTracks.end(), destination) == tabTracks.end())
            return;
        const auto& clip = view.tracks[(size_t) item.track].clips[(size_t) item.clip];
        const auto& destClips = view.tracks[(size_t) destination].clips;
        for (int k = 0; k < (int) destClips.size(); ++k)
        {
            const auto& other = destClips[(size_t) k];
            if (! inDragList (destination, k) && other.startTick < clip.startTick + clip.lengthTick
                && clip.startTick < other.startTick + other.lengthTick)
                return;
        }
        for (const auto& earlier : plan)
            if (earlier.destination == destination && earlier.track != item.track)
                return;
        plan.push_back ({ item.track, item.clip, destination });
    }
    if (plan.empty())
        return;

    takeDragSnapshot ("move clips to track");
    std::sort (plan.begin(), plan.end(), [] (const Plan& a, const Plan& b)
    {
        return a.track != b.track ? a.track > b.track : a.clip > b.clip;
    });
    plan.erase (std::unique (plan.begin(), plan.end(), [] (const Plan& a, const Plan& b)
    {
        return a.track == b.track && a.clip == b.clip;
    }), plan.end());

    std::vector<MidiClip> copies;
    for (const auto& p : plan)
    {
        auto& clips = project.tracks[(size_t) p.track].clips;
        copies.push_back (std::as_const (clips)[(size_t) p.clip]);
        clips.erase (clips.begin() + p.clip);
    }
    clipSelection.clear();
    for (size_t k = 0; k < plan.size(); ++k)
    {
        auto& clips = project.tracks[(size_t) plan[k].destination].clips;
        clips.push_back (std::move (copies[k]));
        clipSelection.push_back (clipRefAt (plan[k].destination, (int) std::as_const (clips).size() - 1));
    }
    owner.selectTrack (targetTrack);
    for (const auto& ref : clipSelection)
    {
        if (ref.track == targetTrack)
        {
            owner.selectClip (ref.clip);
            break;
        }
    }
    dragList.clear();
    dragChangedProject = true;
}

//==============================================================================
void ArrangementComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto& project = std::as_const (owner.getProject());
    const int tool = owner.getEditTool();
    if (e.x < timelineHeaderWidth)
    {
        headerDoubleClick (e);
        return;
    }
    if (project.tracks.empty() || e.y >= getHeight() - addTrackBand)
        return;
    const int track = trackIndexAtY (e.y);
    if (track < 0 || tool == cutTool || tool == eraserTool || tool == muteTool || tool == glueTool)
        return;

    const int tick = std::max (tickAtX ((float) e.x), 0);
    const auto& t = project.tracks[(size_t) track];
    for (int i = 0; i < (int) t.clips.size(); ++i)
    {
        const auto& c = t.clips[(size_t) i];
        if (c.startTick <= tick && tick < c.startTick + c.lengthTick)
        {
            owner.selectTrack (track);
            owner.selectClip (i);
            owner.showClipInPianoRoll (tick - c.startTick);
            return;
        }
    }
    for (const auto& a : t.audioClips)
    {
        if (a.startTick <= tick && tick < a.startTick + a.lengthTick)
        {
            owner.selectTrack (track);
            owner.selectClip (-1);
            return;
        }
    }
    for (const auto& v : t.videoClips)
    {
        if (v.startTick <= tick && tick < v.startTick + std::max (v.lengthTick, 1))
        {
            owner.selectTrack (track);
            owner.selectClip (-1);
            owner.showVideoPreview (v.filePath);
            return;
        }
    }
}
