// Pointer and keyboard handling of the note grid.

#include "editors/pianoroll/NoteGridComponent.h"
#include "editors/pianoroll/NoteGridSelectionLookup.h"

#include "editor/MainComponent.h"
#include "editors/PianoRollComponent.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool refIn (const std::vector<NoteRef>& refs, const NoteRef& ref)
{
    return std::find (refs.begin(), refs.end(), ref) != refs.end();
}

bool noteRefValidIn (const MusicProject& p, const NoteRef& ref)
{
    if (ref.trackIndex < 0 || (size_t) ref.trackIndex >= p.tracks.size())
        return false;
    const auto& clips = p.tracks[(size_t) ref.trackIndex].clips;
    return ref.clipIndex >= 0 && (size_t) ref.clipIndex < clips.size() && ref.noteIndex >= 0
           && (size_t) ref.noteIndex < clips[(size_t) ref.clipIndex].notes.size();
}
} // namespace

//==============================================================================
void NoteGridComponent::updateCursor (int x, int y)
{
    auto cursor = juce::MouseCursor::NormalCursor;
    if (tool == NoteEditTool::Pencil)
        cursor = juce::MouseCursor::CrosshairCursor;
    else if (tool == NoteEditTool::Eraser)
        cursor = juce::MouseCursor::PointingHandCursor;
    else
    {
        const auto hit = hitTestSelectedTrack (x, y);
        if (isValidRef (hit))
            cursor = isOnStartEdge (hit, x) || isOnEndEdge (hit, x) ? juce::MouseCursor::LeftRightResizeCursor
                                                                     : juce::MouseCursor::DraggingHandCursor;
    }
    setMouseCursor (cursor);
}

void NoteGridComponent::mouseMove (const juce::MouseEvent& e)
{
    updateCursor (e.x, e.y);
}

void NoteGridComponent::rebuildDragOrigins()
{
    const auto& p = project();
    dragOrigins.clear();
    dragOrigins.reserve (selection.size());
    for (const auto& ref : selection)
    {
        if (! noteRefValidIn (p, ref))
        {
            dragOrigins.push_back ({ 0, 0, 0 });
            continue;
        }
        const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        const auto& note = clip.notes[(size_t) ref.noteIndex];
        dragOrigins.push_back ({ clip.startTick + note.startTick, note.pitch, note.durationTick });
    }
}

void NoteGridComponent::mouseDown (const juce::MouseEvent& e)
{
    if (isShowing())
        grabKeyboardFocus();
    editedInDrag = false;
    createdInPress = false;
    axisLock = 0;

    const auto mods = e.mods;
    const int x = e.x, y = e.y;

    if (mods.isMiddleButtonDown())
    {
        middlePanActive = true;
        lastPanPosition = e.getPosition();
        return;
    }
    if (mods.isRightButtonDown() && ! menuRequest)
    {
        rightPanPending = true;
        rightPanMoved = false;
        lastPanPosition = e.getPosition();
        return;
    }
    if (showChordHelper && (mods.isLeftButtonDown() || mods.isRightButtonDown()) && handleChordHelperPress (x, y))
        return;

    const int track = selectedTrackIndex();
    if (mods.isRightButtonDown())
    {
        pruneSelection();
        const auto hit = isTrackEditable (track) ? hitTestNote (track, x, y) : NoteRef {};
        if (isValidRef (hit))
        {
            if (! refIn (selection, hit))
            {
                if (! mods.isShiftDown())
                    selection.clear();
                selection.push_back (hit);
                repaint();
            }
            showNoteMenu (e);
        }
        else
        {
            showGridMenu (e);
        }
        return;
    }

    const auto hit = tool == NoteEditTool::Pencil ? hitTestNote (track, x, y) : hitTestSelectedTrack (x, y);
    const bool hitValid = isValidRef (hit);

    if (tool == NoteEditTool::Select && mods.isCommandDown() && hitValid)
    {
        dragMode = NoteDragMode::Velocity;
        pressedNote = hit;
        dragVelocity = project().tracks[(size_t) hit.trackIndex].clips[(size_t) hit.clipIndex].notes[(size_t) hit.noteIndex].velocity;
        pressY = y;
        if (! mods.isShiftDown())
            selection.clear();
        if (! refIn (selection, hit))
            selection.push_back (hit);
        repaint();
        return;
    }

    if ((tool == NoteEditTool::Select || tool == NoteEditTool::Pencil) && hitValid)
    {
        const auto& clip = project().tracks[(size_t) hit.trackIndex].clips[(size_t) hit.clipIndex];
        const auto& note = clip.notes[(size_t) hit.noteIndex];
        const int start = clip.startTick + note.startTick;
        const int pointerTick = tickAtX (x);
        if (isOnStartEdge (hit, x))
        {
            dragMode = NoteDragMode::ResizeStart;
            grabOffsetTicks = pointerTick - start;
        }
        else if (isOnEndEdge (hit, x))
        {
            dragMode = NoteDragMode::ResizeEnd;
            grabOffsetTicks = pointerTick - (start + note.durationTick);
        }
        else
        {
            dragMode = NoteDragMode::Move;
            grabOffsetTicks = 0;
        }
        pressedNote = hit;
        pressedStartTick = start;
        pressedPitch = note.pitch;
        pressedDuration = note.durationTick;
        pressX = x;
        pressY = y;
        if (! mods.isShiftDown() && ! refIn (selection, hit))
            selection.clear();
        if (! refIn (selection, hit))
            selection.push_back (hit);
        pruneSelection();
        rebuildDragOrigins();
        repaint();
        return;
    }

    if (tool == NoteEditTool::Select)
    {
        if (! mods.isShiftDown())
            selection.clear();
        dragMode = NoteDragMode::Marquee;
        pressX = x;
        pressY = y;
        marquee = {};
        repaint();
        return;
    }

    if (tool == NoteEditTool::Pencil && track >= 0 && (size_t) track < project().tracks.size())
    {
        const int tick = floorSnap (tickAtX (x));
        const int pitch = pitchAtY (y);
        openEditStep();
        editedInDrag = true;
        NoteRef created;
        if (addNoteAt (track, tick, pitch, &created))
        {
            selection.assign (1, created);
            createdInPress = true;
            if (mods.isCommandDown())
            {
                dragMode = NoteDragMode::Paint;
                lastPaintTick = tick;
                lastPaintPitch = pitch;
            }
            else
            {
                const auto& clip = project().tracks[(size_t) created.trackIndex].clips[(size_t) created.clipIndex];
                const auto& note = clip.notes[(size_t) created.noteIndex];
                dragMode = NoteDragMode::ResizeEnd;
                pressedNote = created;
                pressedStartTick = clip.startTick + note.startTick;
                pressedPitch = note.pitch;
                pressedDuration = note.durationTick;
                grabOffsetTicks = tickAtX (x) - (pressedStartTick + pressedDuration);
                dragOrigins.assign (1, { pressedStartTick, pressedPitch, pressedDuration });
            }
            pressX = x;
            pressY = y;
            owner.projectChanged (true);
        }
        repaint();
        return;
    }

    if (tool == NoteEditTool::Eraser && hitValid)
    {
        openEditStep();
        eraseNote (hit);
        selection.erase (std::remove (selection.begin(), selection.end(), hit), selection.end());
        for (auto& ref : selection)
            if (ref.trackIndex == hit.trackIndex && ref.clipIndex == hit.clipIndex && ref.noteIndex > hit.noteIndex)
                --ref.noteIndex;
        pruneSelection();
        owner.projectChanged (true);
        repaint();
    }
}

//==============================================================================
void NoteGridComponent::pan (juce::Point<int> position)
{
    const auto d = position - lastPanPosition;
    lastPanPosition = position;
    if (auto* roll = findPianoRoll())
        roll->scrollBy ((int) std::lround (-0.5 * d.x), (int) std::lround (-0.5 * d.y));
}

void NoteGridComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightPanPending)
    {
        if (! rightPanMoved && e.getDistanceFromDragStart() < 6)
            return;
        rightPanMoved = true;
        pan (e.getPosition());
        return;
    }
    if (middlePanActive || e.mods.isMiddleButtonDown())
    {
        pan (e.getPosition());
        return;
    }

    switch (dragMode)
    {
        case NoteDragMode::Move:
        case NoteDragMode::ResizeEnd:
        case NoteDragMode::ResizeStart:
            if (! editedInDrag && std::hypot ((double) (e.x - pressX), (double) (e.y - pressY)) <= 3.0)
                return;
            if (! isValidRef (pressedNote))
                return;
            if (dragMode == NoteDragMode::Move)
                dragMove (e);
            else if (dragMode == NoteDragMode::ResizeEnd)
                dragResizeEnd (e);
            else
                dragResizeStart (e);
            break;
        case NoteDragMode::Velocity:
            if (isValidRef (pressedNote))
                dragVelocityStep (e);
            break;
        case NoteDragMode::Paint:
            dragPaint (e);
            break;
        case NoteDragMode::Marquee:
            dragMarquee (e);
            break;
        case NoteDragMode::None:
            break;
    }
}

void NoteGridComponent::dragMove (const juce::MouseEvent& e)
{
    int dt = (int) std::lround ((double) (e.x - pressX) / (double) juce::jmax (0.001f, pixelsPerTick));
    int dp = pitchAtY (e.y) - pitchAtY (pressY);
    if (e.mods.isShiftDown())
    {
        if (axisLock == 0)
            axisLock = std::abs (e.x - pressX) < std::abs (e.y - pressY) ? 2 : 1;
    }
    else
    {
        axisLock = 0;
    }
    if (axisLock == 1)
        dp = 0;
    else if (axisLock == 2)
        dt = 0;
    if (! e.mods.isAltDown())
        dt = snapDeltaToGrid (dt);

    const auto& p = project();
    const size_t count = std::min (selection.size(), dragOrigins.size());
    bool any = false;
    int minPitch = 127, maxPitch = 0;
    juce::int64 leastRoom = std::numeric_limits<juce::int64>::max();
    for (size_t i = 0; i < count; ++i)
    {
        if (! noteRefValidIn (p, selection[i]))
            continue;
        const auto& clip = p.tracks[(size_t) selection[i].trackIndex].clips[(size_t) selection[i].clipIndex];
        any = true;
        minPitch = std::min (minPitch, dragOrigins[i][1]);
        maxPitch = std::max (maxPitch, dragOrigins[i][1]);
        leastRoom = std::min (leastRoom, (juce::int64) dragOrigins[i][0] - juce::jmax (0, clip.startTick));
    }
    if (any)
    {
        dt = (int) std::max<juce::int64> (dt, -leastRoom);
        dp = std::min (127 - maxPitch, std::max (dp, -minPitch));
    }
    if (dt == 0 && dp == 0 && ! editedInDrag)
        return;
    if (! editedInDrag)
    {
        openEditStep();
        editedInDrag = true;
    }

    auto& live = editableProject();
    for (size_t i = 0; i < count; ++i)
    {
        if (! noteRefValidIn (live, selection[i]))
            continue;
        const auto& ref = selection[i];
        auto& clip = live.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        auto& note = clip.notes[(size_t) ref.noteIndex];
        note.startTick = dragOrigins[i][0] - clip.startTick + dt;
        note.pitch = dragOrigins[i][1] + dp;
    }
    repaint();
}

void NoteGridComponent::dragResizeEnd (const juce::MouseEvent& e)
{
    const int minLength = e.mods.isAltDown() ? 1 : juce::jmax (1, gridTicks / 2);
    const int oldEnd = pressedStartTick + pressedDuration;
    const int pointer = tickAtX (e.x) - grabOffsetTicks;
    const int newEnd = e.mods.isAltDown() ? pointer : oldEnd + snapDeltaToGrid (pointer - oldEnd);
    const int d = newEnd - oldEnd;
    if (d == 0 && ! editedInDrag)
        return;
    if (! editedInDrag)
    {
        openEditStep();
        editedInDrag = true;
    }
    auto& live = editableProject();
    const size_t count = std::min (selection.size(), dragOrigins.size());
    for (size_t i = 0; i < count; ++i)
    {
        if (! noteRefValidIn (live, selection[i]))
            continue;
        const auto& ref = selection[i];
        auto& note = live.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex];
        note.durationTick = d == 0 ? dragOrigins[i][2] : juce::jmax (minLength, dragOrigins[i][2] + d);
    }
    repaint();
}

void NoteGridComponent::dragResizeStart (const juce::MouseEvent& e)
{
    const int minLength = e.mods.isAltDown() ? 1 : juce::jmax (1, gridTicks / 2);
    const int oldStart = pressedStartTick;
    const int pointer = tickAtX (e.x) - grabOffsetTicks;
    const int newStart = e.mods.isAltDown() ? pointer : oldStart + snapDeltaToGrid (pointer - oldStart);
    const int d = newStart - oldStart;
    const size_t count = std::min (selection.size(), dragOrigins.size());

    auto targetStart = [&] (size_t i, int clipStart)
    {
        const int o = dragOrigins[i][0];
        const int f = o + dragOrigins[i][2];
        const int b = juce::jmax (0, clipStart);
        return o + d < b ? b : juce::jmin (juce::jmax (b, f - minLength), o + d);
    };

    if (! editedInDrag)
    {
        const auto& p = project();
        bool changes = false;
        for (size_t i = 0; i < count && ! changes; ++i)
        {
            if (! noteRefValidIn (p, selection[i]))
                continue;
            const auto& ref = selection[i];
            const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
            changes = clip.startTick + clip.notes[(size_t) ref.noteIndex].startTick != targetStart (i, clip.startTick);
        }
        if (! changes)
            return;
        openEditStep();
        editedInDrag = true;
    }

    auto& live = editableProject();
    for (size_t i = 0; i < count; ++i)
    {
        if (! noteRefValidIn (live, selection[i]))
            continue;
        const auto& ref = selection[i];
        auto& clip = live.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        const int n = targetStart (i, clip.startTick);
        const int f = dragOrigins[i][0] + dragOrigins[i][2];
        auto& note = clip.notes[(size_t) ref.noteIndex];
        note.startTick = n - clip.startTick;
        note.durationTick = juce::jmax (1, f - n);
    }
    repaint();
}

void NoteGridComponent::dragVelocityStep (const juce::MouseEvent& e)
{
    const int v = juce::jlimit (1, 127, dragVelocity + (pressY - e.y));
    if (v == dragVelocity && ! editedInDrag)
        return;
    if (! editedInDrag)
    {
        openEditStep();
        editedInDrag = true;
    }
    auto& live = editableProject();
    const int change = v - dragVelocity;
    for (const auto& ref : selection)
    {
        if (! noteRefValidIn (live, ref))
            continue;
        auto& note = live.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex];
        note.velocity = ref == pressedNote ? v : juce::jlimit (1, 127, note.velocity + change);
    }
    dragVelocity = v;
    pressY = e.y;
    repaint();
}

void NoteGridComponent::dragPaint (const juce::MouseEvent& e)
{
    const int tick = floorSnap (tickAtX (e.x));
    const int pitch = pitchAtY (e.y);
    if (tick == lastPaintTick && pitch == lastPaintPitch)
        return;
    const int track = selectedTrackIndex();
    if (isValidRef (hitTestNote (track, e.x, e.y)))
        return;
    NoteRef created;
    if (! addNoteAt (track, tick, pitch, &created))
        return;
    selection.push_back (created);
    lastPaintTick = tick;
    lastPaintPitch = pitch;
    repaint();
}

void NoteGridComponent::dragMarquee (const juce::MouseEvent& e)
{
    marquee = juce::Rectangle<int>::leftTopRightBottom (std::min (pressX, e.x), std::min (pressY, e.y),
                                                         std::max (pressX, e.x), std::max (pressY, e.y));
    if (! e.mods.isShiftDown())
        selection.clear();

    const int track = selectedTrackIndex();
    const auto& p = project();
    if (isTrackEditable (track) && (size_t) track < p.tracks.size())
    {
        SelectionLookup selected (p, selection);
        const float left = (float) marquee.getX(), right = (float) marquee.getRight();
        const float top = (float) marquee.getY(), bottom = (float) marquee.getBottom();
        const int kh = pianoRollKeyHeight;
        const auto& clips = p.tracks[(size_t) track].clips;
        for (size_t c = 0; c < clips.size(); ++c)
        {
            const auto& clip = clips[c];
            // Iterated rather than indexed: the notes are stored in chunks.
            const auto& notes = clip.notes;
            size_t n = 0;
            for (auto it = notes.begin(), stop = notes.end(); it != stop; ++it, ++n)
            {
                const auto& note = *it;
                const float rowY = (float) rowTop (note.pitch);
                if (rowY > bottom || rowY + (float) kh < top)
                    continue;
                const float x = (float) (clip.startTick + note.startTick) * pixelsPerTick - (float) scrollX;
                const float w = juce::jmax (4.0f, (float) note.durationTick * pixelsPerTick);
                if (x > right || x + w < left)
                    continue;
                const NoteRef ref { track, (int) c, (int) n };
                if (selected.add (ref))
                    selection.push_back (ref);
            }
        }
    }
    repaint();
}

void NoteGridComponent::mouseUp (const juce::MouseEvent& e)
{
    middlePanActive = false;
    if (rightPanPending)
    {
        const bool panned = rightPanMoved;
        rightPanPending = false;
        rightPanMoved = false;
        if (! panned)
            openContextMenuLater (e);
        return;
    }

    const bool resized = dragMode == NoteDragMode::ResizeEnd || dragMode == NoteDragMode::ResizeStart;
    if (editedInDrag && resized && isValidRef (pressedNote))
        pencilLength = juce::jmax (1, project().tracks[(size_t) pressedNote.trackIndex].clips[(size_t) pressedNote.clipIndex]
                                          .notes[(size_t) pressedNote.noteIndex].durationTick);
    if ((editedInDrag && (resized || dragMode == NoteDragMode::Move)) || dragMode == NoteDragMode::Paint)
    {
        growAllClips();
        owner.projectChanged (true);
    }
    else if (editedInDrag && dragMode == NoteDragMode::Velocity)
    {
        owner.projectChanged (true);
    }

    dragMode = NoteDragMode::None;
    pressedNote = {};
    axisLock = 0;
    editedInDrag = false;
    createdInPress = false;
    updateCursor (e.x, e.y);
    repaint();
}

void NoteGridComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (tool != NoteEditTool::Select)
        return;
    dragMode = NoteDragMode::None;
    pressedNote = {};
    editedInDrag = false;

    const auto hit = hitTestSelectedTrack (e.x, e.y);
    const int track = selectedTrackIndex();
    if (isValidRef (hit))
    {
        openEditStep();
        eraseNote (hit);
        selection.clear();
        owner.projectChanged (true);
    }
    else if (track >= 0 && (size_t) track < project().tracks.size())
    {
        openEditStep();
        NoteRef created;
        if (addNoteAt (track, floorSnap (tickAtX (e.x)), pitchAtY (e.y), &created))
        {
            selection.assign (1, created);
            owner.projectChanged (true);
        }
    }
    repaint();
}

//==============================================================================
bool NoteGridComponent::moveSelectedStarts (int delta)
{
    openEditStep();
    auto& p = editableProject();
    for (const auto& ref : selection)
    {
        auto& note = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex];
        note.startTick = juce::jmax (0, note.startTick + delta);
    }
    growAllClips();
    owner.projectChanged (true);
    repaint();
    return true;
}

bool NoteGridComponent::moveSelectedPitches (int delta)
{
    openEditStep();
    auto& p = editableProject();
    for (const auto& ref : selection)
    {
        auto& note = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex];
        note.pitch = juce::jlimit (0, 127, note.pitch + delta);
    }
    owner.projectChanged (true);
    repaint();
    return true;
}

bool NoteGridComponent::keyPressed (const juce::KeyPress& key)
{
    if (owner.handleStepInputKey (key))
        return true;

    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            if (! editor->isReadOnly())
                return false;

    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCommandDown();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::spaceKey)
    {
        owner.togglePlaybackFromKey (key);
        return true;
    }

    if (! ctrl && code >= '1' && code <= '3')
    {
        tool = static_cast<NoteEditTool> (code - '1');
        if (auto* roll = findPianoRoll())
            if (auto* strip = roll->getToolStrip())
                strip->setTool (tool);
        repaint();
        return true;
    }

    if (ctrl && mods.isShiftDown() && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
    {
        if (auto* roll = findPianoRoll())
            roll->cycleControllerLane (code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        pruneSelection();
        if (! selection.empty())
        {
            deleteSelectedNotes();
            return true;
        }
    }

    if (ctrl && (code == 'C' || code == 'c' || code == 'X' || code == 'x'))
    {
        copySelectedNotes (code == 'X' || code == 'x');
        return true;
    }
    if (ctrl && (code == 'V' || code == 'v'))
    {
        if (clipboard.empty())
            return false;
        pasteNotesAt (owner.getTransport().positionTicks.load());
        return true;
    }
    if (ctrl && (code == 'D' || code == 'd'))
    {
        duplicateSelectedNotes();
        return true;
    }
    if (ctrl && (code == 'A' || code == 'a'))
    {
        selectAllNotes();
        return true;
    }

    pruneSelection();
    if (! selection.empty())
    {
        if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
            return moveSelectedStarts (code == juce::KeyPress::leftKey ? -gridTicks : gridTicks);
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            const int step = mods.isShiftDown() ? 12 : 1;
            return moveSelectedPitches (code == juce::KeyPress::upKey ? step : -step);
        }
    }

    if (code >= '1' && code <= '5')
    {
        const int ppq = project().ppq;
        const int lengths[] = { 4 * ppq, ppq, ppq / 2, ppq / 4, ppq / 8 };
        gridTicks = lengths[code - '1'];
        repaint();
        return true;
    }

    if (! ctrl)
        return false;
    if (code == 'H' || code == 'h')
    {
        scaleHighlight = ! scaleHighlight;
        repaint();
        return true;
    }
    if (code == 'K' || code == 'k')
    {
        showChordHelper = ! showChordHelper;
        repaint();
        return true;
    }
    if (code == 'Q' || code == 'q')
    {
        quantizeSelectedNotes (quantizeStrength, true);
        return true;
    }
    return false;
}
