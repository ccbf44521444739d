#include "editors/pianoroll/NoteGridComponent.h"

#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/PianoRollComponent.h"
#include "editors/pianoroll/NoteGridSelectionLookup.h"
#include "editors/pianoroll/NoteToolStripComponent.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace
{
int clampPitch (int pitch) { return juce::jlimit (0, 127, pitch); }

bool inRange (int index, size_t size) { return index >= 0 && (size_t) index < size; }

// Edge handle width in pixels: none below 8 px, else a third of the note within 3..8 px.
float noteHandleSize (float width)
{
    if (width < 8.0f)
        return 0.0f;
    return juce::jlimit (3.0f, 8.0f, width / 3.0f);
}
} // namespace

//==============================================================================
// A listener on the grid itself: JUCE calls it after the grid's own handler, so the ids are
// recorded once each mouse event has changed the selection.
struct NoteGridComponent::StampAfterMouseEvents final : public juce::MouseListener
{
    explicit StampAfterMouseEvents (NoteGridComponent& g) : grid (g) {}
    void mouseDown (const juce::MouseEvent&) override { grid.stampSelection(); }
    void mouseDrag (const juce::MouseEvent&) override { grid.stampSelection(); }
    void mouseUp (const juce::MouseEvent&) override { grid.stampSelection(); }
    void mouseDoubleClick (const juce::MouseEvent&) override { grid.stampSelection(); }
    NoteGridComponent& grid;
};

NoteGridComponent::NoteGridComponent (MainComponent& o) : owner (o)
{
    setName ("NoteGridComponent");
    setOpaque (true);
    setWantsKeyboardFocus (true);
    stampAfterMouseEvents = std::make_unique<StampAfterMouseEvents> (*this);
    addMouseListener (stampAfterMouseEvents.get(), false);
}

NoteGridComponent::~NoteGridComponent()
{
    removeMouseListener (stampAfterMouseEvents.get());
}

const MusicProject& NoteGridComponent::project() const { return owner.getProject(); }
MusicProject& NoteGridComponent::editableProject()
{
    editedSinceStamp = true;
    return owner.getProject();
}
int NoteGridComponent::selectedTrackIndex() const { return owner.getSelectedTrack(); }
void NoteGridComponent::openEditStep() { editableProject().beginDefaultUndoableEdit(); }

//==============================================================================
// Geometry

int NoteGridComponent::pitchAtY (int y) const { return clampPitch (127 - (y + scrollY) / juce::jmax (1, pianoRollKeyHeight)); }
int NoteGridComponent::rowTop (int pitch) const { return (127 - pitch) * pianoRollKeyHeight - scrollY; }
int NoteGridComponent::tickAtX (int x) const { return (int) ((float) (x + scrollX) / juce::jmax (0.001f, pixelsPerTick)); }
float NoteGridComponent::xOfTick (int tick) const { return (float) tick * pixelsPerTick - (float) scrollX; }

int NoteGridComponent::floorSnap (int tick) const
{
    int t = juce::jmax (0, tick);
    if (gridTicks > 0)
        t -= t % gridTicks;
    return t;
}

int NoteGridComponent::snapDeltaToGrid (int delta) const
{
    const int g = juce::jmax (1, gridTicks);
    return g * (int) std::round ((double) delta / (double) g);
}

juce::Rectangle<float> NoteGridComponent::noteBounds (int clipStart, int noteStart, int duration, int pitch) const
{
    const float x = (float) (clipStart + noteStart) * pixelsPerTick - (float) scrollX;
    return { x, (float) (rowTop (pitch) + 1), juce::jmax (4.0f, (float) duration * pixelsPerTick), (float) (pianoRollKeyHeight - 2) };
}

int NoteGridComponent::contentLengthTicks() const
{
    const auto& p = project();
    juce::int64 length = 32 * (juce::int64) p.ppq;
    for (const auto& track : p.tracks)
        for (const auto& clip : track.clips)
            length = juce::jmax (length, (juce::int64) clip.startTick + clip.lengthTick + 4 * (juce::int64) p.ppq);
    return (int) juce::jmin<juce::int64> (length, std::numeric_limits<int>::max());
}

//==============================================================================
// Queries

bool NoteGridComponent::isTrackEditable (int trackIndex) const
{
    if (trackIndex < 0)
        return false;
    const auto shown = project().getActiveTabTrackIndices();
    return std::find (shown.begin(), shown.end(), trackIndex) != shown.end();
}

bool NoteGridComponent::isValidRef (const NoteRef& ref) const
{
    const auto& p = project();
    if (! inRange (ref.trackIndex, p.tracks.size()))
        return false;
    const auto& clips = p.tracks[(size_t) ref.trackIndex].clips;
    return inRange (ref.clipIndex, clips.size()) && inRange (ref.noteIndex, clips[(size_t) ref.clipIndex].notes.size());
}

void NoteGridComponent::pruneSelection()
{
    selection.erase (std::remove_if (selection.begin(), selection.end(), [this] (const NoteRef& r) { return ! isValidRef (r); }),
                     selection.end());
}

void NoteGridComponent::stampSelection()
{
    const auto& p = project();
    stampedSelection = selection;
    stampedIds.clear();
    stampedIds.reserve (selection.size());
    for (const auto& ref : selection)
    {
        NoteIdentity identity;
        if (isValidRef (ref))
        {
            const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
            identity = { clip.id, clip.notes[(size_t) ref.noteIndex].id };
        }
        stampedIds.push_back (identity);
    }
    editedSinceStamp = false;
}

void NoteGridComponent::followSelection()
{
    if (editedSinceStamp || selection != stampedSelection)
    {
        // The grid changed the song or the selection itself since the last record: its indices
        // are current.
        pruneSelection();
        stampSelection();
        return;
    }

    const auto& p = project();
    const auto noteIn = [&p] (int track, int clip, const juce::String& noteId)
    {
        const auto& notes = p.tracks[(size_t) track].clips[(size_t) clip].notes;
        int index = 0;
        for (auto it = notes.begin(), stop = notes.end(); it != stop; ++it, ++index)
            if (it->id == noteId)
                return index;
        return -1;
    };
    // The note's clip by id, its own track first.
    const auto find = [&] (NoteRef& ref, const NoteIdentity& identity)
    {
        for (int pass = 0; pass < 2; ++pass)
            for (int t = 0; t < (int) p.tracks.size(); ++t)
            {
                if ((pass == 0) != (t == ref.trackIndex))
                    continue;
                const auto& clips = p.tracks[(size_t) t].clips;
                for (int c = 0; c < (int) clips.size(); ++c)
                    if (clips[(size_t) c].id == identity.clipId)
                        if (const int n = noteIn (t, c, identity.noteId); n >= 0)
                        {
                            ref = { t, c, n };
                            return true;
                        }
            }
        return false;
    };

    // A press in progress keeps to its note, and each origin stays beside its note.
    const bool pressing = dragMode != NoteDragMode::None;
    const bool originsAligned = pressing && dragOrigins.size() == selection.size();
    std::vector<NoteRef> kept;
    std::vector<std::array<int, 3>> keptOrigins;
    bool pressedFound = false, pressedKept = false;
    for (size_t i = 0; i < selection.size(); ++i)
    {
        auto ref = selection[i];
        const auto& identity = stampedIds[i];
        bool found = false;
        if (isValidRef (ref))
        {
            const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
            found = clip.id == identity.clipId && clip.notes[(size_t) ref.noteIndex].id == identity.noteId;
        }
        if (! found && identity.noteId.isNotEmpty())
            found = find (ref, identity);
        const bool isPressed = pressing && ! pressedFound && selection[i] == pressedNote;
        pressedFound = pressedFound || isPressed;
        if (! found)
            continue;
        if (isPressed)
        {
            pressedNote = ref;
            pressedKept = true;
        }
        if (std::find (kept.begin(), kept.end(), ref) == kept.end())
        {
            kept.push_back (ref);
            if (originsAligned)
                keptOrigins.push_back (dragOrigins[i]);
        }
    }
    if (pressedFound && ! pressedKept)
        pressedNote = {}; // its note is gone
    if (originsAligned)
        dragOrigins = std::move (keptOrigins);
    if (kept != selection)
        repaint();
    selection = std::move (kept);
    stampSelection();
}

NoteRef NoteGridComponent::hitTestNote (int trackIndex, int x, int y) const
{
    const auto& p = project();
    if (! inRange (trackIndex, p.tracks.size()))
        return {};
    const int pitch = pitchAtY (y);
    const float px = (float) x;
    const auto& clips = p.tracks[(size_t) trackIndex].clips;
    for (size_t c = 0; c < clips.size(); ++c)
    {
        const auto& clip = clips[c];
        // Iterated rather than indexed: the notes are stored in chunks.
        const auto& notes = clip.notes;
        size_t n = 0;
        for (auto it = notes.begin(), stop = notes.end(); it != stop; ++it, ++n)
        {
            const auto& note = *it;
            if (note.pitch != pitch)
                continue;
            const float left = (float) (clip.startTick + note.startTick) * pixelsPerTick - (float) scrollX;
            const float width = juce::jmax (4.0f, (float) note.durationTick * pixelsPerTick);
            if (px >= left && px < left + width)
                return { trackIndex, (int) c, (int) n };
        }
    }
    return {};
}

NoteRef NoteGridComponent::hitTestSelectedTrack (int x, int y) const
{
    const int track = selectedTrackIndex();
    return isTrackEditable (track) ? hitTestNote (track, x, y) : NoteRef {};
}

bool NoteGridComponent::isOnEndEdge (const NoteRef& ref, int x) const
{
    if (! isValidRef (ref))
        return false;
    const auto& clip = project().tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
    const auto& note = clip.notes[(size_t) ref.noteIndex];
    const auto r = noteBounds (clip.startTick, note.startTick, note.durationTick, note.pitch);
    const float h = noteHandleSize (r.getWidth());
    return h > 0.0f && r.getRight() - h <= (float) x && (float) x <= r.getRight();
}

bool NoteGridComponent::isOnStartEdge (const NoteRef& ref, int x) const
{
    if (! isValidRef (ref))
        return false;
    const auto& clip = project().tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
    const auto& note = clip.notes[(size_t) ref.noteIndex];
    const auto r = noteBounds (clip.startTick, note.startTick, note.durationTick, note.pitch);
    const float h = noteHandleSize (r.getWidth());
    return r.getWidth() >= 8.0f && h > 0.0f && r.getWidth() - 2.0f * h >= 5.0f
           && r.getX() <= (float) x && (float) x <= r.getX() + h;
}

PianoRollComponent* NoteGridComponent::findPianoRoll() const
{
    return findParentComponentOfClass<PianoRollComponent>();
}

//==============================================================================
// Commands

int NoteGridComponent::findClipAt (int trackIndex, int tick) const
{
    const auto& p = project();
    if (! inRange (trackIndex, p.tracks.size()))
        return -1;
    const auto& clips = p.tracks[(size_t) trackIndex].clips;
    for (size_t c = 0; c < clips.size(); ++c)
        if (clips[c].startTick <= tick && tick < clips[c].startTick + clips[c].lengthTick)
            return (int) c;
    return -1;
}

juce::Range<int> NoteGridComponent::freeClipRangeAt (int trackIndex, int tick) const
{
    const auto& p = project();
    if (! inRange (trackIndex, p.tracks.size()))
        return {};
    // Piano-roll bars are four quarters long whatever the time signature.
    const juce::int64 bar = juce::jmax (1, 4 * p.ppq);
    const juce::int64 t = juce::jmax (0, tick);
    juce::int64 start = t - t % bar;
    juce::int64 end = juce::jmin<juce::int64> (start + 4 * bar, std::numeric_limits<int>::max());

    // A clip's end counts the notes and events that hang past its length.
    for (const auto& clip : p.tracks[(size_t) trackIndex].clips)
    {
        const juce::int64 clipStart = clip.startTick, clipEnd = clip.getEndTick();
        if (clipStart <= t && t < clipEnd)
            return {};
        if (clipEnd <= t)
            start = juce::jmax (start, clipEnd);
        else
            end = juce::jmin (end, clipStart);
    }
    return { (int) start, (int) end };
}

int NoteGridComponent::findOrCreateClipAt (int trackIndex, int tick)
{
    const int existing = findClipAt (trackIndex, tick);
    if (existing >= 0)
        return existing;
    if (! inRange (trackIndex, project().tracks.size()))
        return -1;

    // The new clip starts on the bar of the tick, or where the clip before it ends, and runs four
    // bars or up to the next clip, so that it holds the tick and overlaps nothing.
    const auto range = freeClipRangeAt (trackIndex, tick);
    if (range.isEmpty())
    {
        owner.setStatusText (uiText ("No room for a new clip here: the notes of another clip reach this point.",
                                     "ここには新しいクリップを置けません。別のクリップのノートがここまで届いています。"));
        return -1;
    }
    return owner.addClipToTrack (trackIndex, range.getStart(), range.getLength(), "Clip");
}

bool NoteGridComponent::addNoteAt (int trackIndex, int tick, int pitch, NoteRef* created)
{
    if (! isTrackEditable (trackIndex) || ! inRange (trackIndex, project().tracks.size()))
        return false;
    const auto clipsBefore = project().tracks[(size_t) trackIndex].clips.size();
    // A clip made for the note is made around the tick the note starts at.
    int clipIndex = findClipAt (trackIndex, tick);
    if (clipIndex < 0)
        clipIndex = findOrCreateClipAt (trackIndex, floorSnap (tick));
    if (clipIndex < 0 || ! inRange (clipIndex, project().tracks[(size_t) trackIndex].clips.size()))
        return false;
    const bool newClip = project().tracks[(size_t) trackIndex].clips.size() > clipsBefore;

    auto& clip = editableProject().tracks[(size_t) trackIndex].clips[(size_t) clipIndex];
    Note note;
    note.id = createProjectId();
    note.pitch = clampPitch (pitch);
    note.startTick = juce::jmax (0, floorSnap (tick) - clip.startTick);
    note.durationTick = pencilLength >= 1 ? pencilLength : gridTicks;
    // A clip made for the note may end at the next clip: the note ends there too.
    if (newClip)
        note.durationTick = juce::jlimit (1, juce::jmax (1, clip.lengthTick - note.startTick), note.durationTick);
    note.velocity = 100;
    note.releaseVelocity = 0;
    note.releaseAsNoteOn = false;
    note.midiOnOrder = 0;
    note.midiOffOrder = 0;
    clip.notes.push_back (note);
    clip.growLengthToNotes();
    if (created != nullptr)
        *created = { trackIndex, clipIndex, (int) clip.notes.size() - 1 };
    return true;
}

void NoteGridComponent::deleteSelectedNotes()
{
    pruneSelection();
    if (selection.empty())
        return;
    openEditStep();

    // One pass per touched clip instead of one erase per note: the same notes go, and the
    // others keep their order.
    std::map<std::pair<int, int>, std::vector<char>> doomed;
    for (const auto& ref : selection)
    {
        auto& flags = doomed[{ ref.trackIndex, ref.clipIndex }];
        if (flags.empty())
            flags.resize (project().tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes.size(), 0);
        flags[(size_t) ref.noteIndex] = 1;
    }
    auto& p = editableProject();
    for (auto& [key, flags] : doomed)
    {
        auto& clip = p.tracks[(size_t) key.first].clips[(size_t) key.second];
        auto& notes = clip.notes;
        const auto end = notes.end();
        auto write = notes.begin();
        size_t read = 0;
        for (auto it = notes.begin(); it != end; ++it, ++read)
            if (flags[read] == 0)
            {
                if (write != it)
                    *write = std::move (*it);
                ++write;
            }
        notes.erase (write, end);
        clip.growLengthToNotes();
    }
    selection.clear();
    owner.projectChanged (true);
    repaint();
}

void NoteGridComponent::selectAllNotes()
{
    selection.clear();
    const int track = selectedTrackIndex();
    if (isTrackEditable (track) && inRange (track, project().tracks.size()))
    {
        const auto& clips = project().tracks[(size_t) track].clips;
        size_t total = 0;
        for (const auto& clip : clips)
            total += clip.notes.size();
        selection.reserve (total);
        for (size_t c = 0; c < clips.size(); ++c)
            for (size_t n = 0; n < clips[c].notes.size(); ++n)
                selection.push_back ({ track, (int) c, (int) n });
    }
    stampSelection();
    repaint();
}

void NoteGridComponent::setSelectedVelocity (int velocity)
{
    pruneSelection();
    if (selection.empty())
        return;
    openEditStep();
    auto& p = editableProject();
    const int v = juce::jlimit (1, 127, velocity);
    for (const auto& ref : selection)
        p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex].velocity = v;
    owner.projectChanged (true);
    repaint();
}

void NoteGridComponent::setTool (NoteEditTool newTool)
{
    tool = newTool;
    if (auto* roll = findPianoRoll())
        if (auto* strip = roll->getToolStrip())
            strip->setTool (newTool);
    repaint();
}

void NoteGridComponent::notifySelectionChangedIfNeeded()
{
    if (! editedSinceStamp && selection != stampedSelection)
        stampSelection();
    const int track = selectedTrackIndex();
    if (track == notifiedTrackIndex && selection == notifiedSelection)
        return;
    notifiedTrackIndex = track;
    notifiedSelection = selection;
    if (onSelectionChanged)
        onSelectionChanged();
}

void NoteGridComponent::growAllClips()
{
    auto& p = editableProject();
    for (size_t t = 0; t < p.tracks.size(); ++t)
    {
        // Only clips that need it are written, so untouched tracks stay shared with the undo copy.
        const auto& readClips = std::as_const (p.tracks)[t].clips;
        for (size_t c = 0; c < readClips.size(); ++c)
        {
            const auto& clip = readClips[c];
            juce::int64 needed = juce::jmax (1, clip.lengthTick);
            for (const auto& note : clip.notes)
                needed = juce::jmax (needed, (juce::int64) note.startTick + note.durationTick);
            if (needed != clip.lengthTick)
                p.tracks[t].clips[c].growLengthToNotes();
        }
    }
}

void NoteGridComponent::eraseNote (const NoteRef& ref)
{
    auto& clip = editableProject().tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
    clip.notes.erase (clip.notes.cbegin() + ref.noteIndex);
}

//==============================================================================
// Context menus: the press is posted back and replayed with menuRequest set.

void NoteGridComponent::openContextMenuLater (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<NoteGridComponent> safe (this);
    const auto copy = e;
    juce::MessageManager::callAsync ([safe, copy]
    {
        if (auto* grid = safe.getComponent())
        {
            grid->menuRequest = true;
            grid->mouseDown (copy);
            if (safe != nullptr)
                grid->menuRequest = false;
        }
    });
}
