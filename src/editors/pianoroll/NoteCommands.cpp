// Context menus, clipboard, duplicate, quantize and the chord helper of the note grid.

#include "editors/pianoroll/NoteGridComponent.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/PianoRollComponent.h"
#include "editors/pianoroll/NoteCommandTables.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool commandIndexIn (int index, size_t size) { return index >= 0 && (size_t) index < size; }

// Half away from zero, clamped into int.
int roundHalfAwayToInt (double value)
{
    const double r = std::round (value);
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), r);
}

juce::String commandItemText (const char* english, const char* japanese, const char* shortcut = "")
{
    return uiText (english, japanese) + shortcut;
}

juce::PopupMenu::Options commandMenuOptionsAt (const juce::MouseEvent& e)
{
    return juce::PopupMenu::Options().withTargetScreenArea ({ e.getScreenX(), e.getScreenY(), 1, 1 });
}
} // namespace

//==============================================================================
// Menus

juce::PopupMenu NoteGridComponent::buildNoteMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, commandItemText ("Delete", "削除", "\tDel"));
    menu.addItem (2, commandItemText ("Cut", "切り取り", "\tCtrl+X"));
    menu.addItem (3, commandItemText ("Copy", "コピー", "\tCtrl+C"));
    menu.addItem (4, commandItemText ("Paste at playhead", "再生位置に貼り付け", "\tCtrl+V"), ! clipboard.empty());
    menu.addItem (7, commandItemText ("Duplicate", "複製", "\tCtrl+D"));
    menu.addSeparator();
    menu.addItem (5, commandItemText ("Quantize", "クオンタイズ"));
    juce::PopupMenu velocity;
    for (int v : { 32, 48, 64, 80, 96, 112, 127 })
        velocity.addItem (100 + v, juce::String (v));
    menu.addSubMenu (uiText ("Set velocity", "ベロシティを設定"), velocity);
    menu.addSeparator();
    menu.addItem (6, commandItemText ("Select all", "すべて選択", "\tCtrl+A"));
    return menu;
}

juce::PopupMenu NoteGridComponent::buildGridMenu (int ppq) const
{
    juce::PopupMenu menu;
    menu.addItem (1, commandItemText ("Add note here", "ここにノートを追加"));
    menu.addItem (2, commandItemText ("Paste here", "ここに貼り付け"), ! clipboard.empty());
    menu.addSeparator();
    menu.addItem (3, commandItemText ("Select all", "すべて選択", "\tCtrl+A"));
    menu.addItem (4, commandItemText ("Clear selection", "選択解除"), ! selection.empty());
    menu.addSeparator();

    juce::PopupMenu snap;
    const int bar = 4 * ppq;
    snap.addItem (300, uiText ("1 bar", "1小節"), true, bar == gridTicks);
    const auto lengths = namedGridLengths (ppq);
    for (size_t i = 0; i < lengths.size(); ++i)
        snap.addItem (301 + (int) i, gridNameForTicks (ppq, lengths[i]), true, lengths[i] == gridTicks);
    menu.addSubMenu (uiText ("Snap", "スナップ"), snap);

    juce::PopupMenu tools;
    tools.addItem (400, commandItemText ("Select", "選択", "\t1"), true, tool == NoteEditTool::Select);
    tools.addItem (401, commandItemText ("Pencil", "ペンシル", "\t2"), true, tool == NoteEditTool::Pencil);
    tools.addItem (402, commandItemText ("Eraser", "消しゴム", "\t3"), true, tool == NoteEditTool::Eraser);
    menu.addSubMenu (uiText ("Tool", "ツール"), tools);
    return menu;
}

void NoteGridComponent::showNoteMenu (const juce::MouseEvent& e)
{
    juce::Component::SafePointer<NoteGridComponent> safe (this);
    buildNoteMenu().showMenuAsync (commandMenuOptionsAt (e), [safe] (int id)
    {
        if (auto* grid = safe.getComponent())
            grid->handleNoteMenuResult (id);
    });
}

void NoteGridComponent::showGridMenu (const juce::MouseEvent& e)
{
    // The menu's answer uses the place and ppq of the moment it opened.
    const int ppq = project().ppq;
    const int tick = floorSnap (tickAtX (e.x));
    const int pitch = pitchAtY (e.y);
    juce::Component::SafePointer<NoteGridComponent> safe (this);
    buildGridMenu (ppq).showMenuAsync (commandMenuOptionsAt (e), [safe, tick, pitch, ppq] (int id)
    {
        if (auto* grid = safe.getComponent())
            grid->handleGridMenuResult (id, tick, pitch, ppq);
    });
}

void NoteGridComponent::handleNoteMenuResult (int id)
{
    switch (id)
    {
        case 1: deleteSelectedNotes(); break;
        case 2: copySelectedNotes (true); break;
        case 3: copySelectedNotes (false); break;
        case 4: pasteNotesAt (owner.getTransport().positionTicks.load()); break;
        case 5: quantizeSelectedNotes (quantizeStrength, true); break;
        case 6: selectAllNotes(); break;
        case 7: duplicateSelectedNotes(); break;
        default:
            if (id >= 101 && id <= 227)
                setSelectedVelocity (id - 100);
            break;
    }
}

void NoteGridComponent::handleGridMenuResult (int id, int tick, int pitch, int ppq)
{
    if (id == 1)
    {
        const int track = selectedTrackIndex();
        if (! commandIndexIn (track, project().tracks.size()))
            return;
        openEditStep();
        NoteRef created;
        if (addNoteAt (track, tick, pitch, &created))
        {
            selection = { created };
            owner.projectChanged (true);
        }
        repaint();
    }
    else if (id == 2)
        pasteNotesAt (tick);
    else if (id == 3)
        selectAllNotes();
    else if (id == 4)
    {
        selection.clear();
        repaint();
    }
    else if (id >= 300 && id <= 307)
    {
        const auto lengths = namedGridLengths (ppq);
        const int length = id == 300 ? 4 * ppq : lengths[(size_t) (id - 301)];
        if (auto* roll = findPianoRoll())
            roll->setGridTicks (length);
        else
        {
            gridTicks = juce::jmax (1, length);
            repaint();
        }
    }
    else if (id >= 400 && id <= 402)
        setTool (static_cast<NoteEditTool> (id - 400));
}

//==============================================================================
// Clipboard and duplicate

void NoteGridComponent::copySelectedNotes (bool cut)
{
    pruneSelection();
    clipboard.clear();
    const auto& p = project();
    clipboard.reserve (selection.size());
    for (const auto& ref : selection)
    {
        const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        const auto& note = clip.notes[(size_t) ref.noteIndex];
        clipboard.push_back ({ ref.trackIndex, note.pitch, clip.startTick + note.startTick, note.durationTick, note.velocity });
    }
    if (cut && ! selection.empty())
        deleteSelectedNotes();
}

void NoteGridComponent::pasteNotesAt (int tick)
{
    if (clipboard.empty())
        return;
    openEditStep();
    int m = std::numeric_limits<int>::max();
    for (const auto& entry : clipboard)
        m = std::min (m, entry.absoluteStart);
    const int t0 = juce::jmax (0, tick);
    selection.clear();

    for (const auto& entry : clipboard)
    {
        int track = entry.trackIndex;
        if (! commandIndexIn (track, project().tracks.size()))
            track = selectedTrackIndex();
        if (! commandIndexIn (track, project().tracks.size()))
            continue;
        const int c = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(),
                                                        (juce::int64) t0 + entry.absoluteStart - m);
        const int clipIndex = findOrCreateClipAt (track, c);
        if (! commandIndexIn (clipIndex, project().tracks[(size_t) track].clips.size()))
            continue;

        auto& clip = editableProject().tracks[(size_t) track].clips[(size_t) clipIndex];
        Note note;
        note.id = createProjectId();
        note.pitch = entry.pitch;
        note.startTick = c - clip.startTick;
        note.durationTick = entry.duration;
        note.velocity = entry.velocity;
        note.releaseVelocity = 0;
        note.releaseAsNoteOn = false;
        note.midiOnOrder = 0;
        note.midiOffOrder = 0;
        clip.notes.push_back (note);
        clip.growLengthToNotes();
        selection.push_back ({ track, clipIndex, (int) clip.notes.size() - 1 });
    }
    owner.projectChanged (true);
    repaint();
}

void NoteGridComponent::duplicateSelectedNotes()
{
    pruneSelection();
    if (selection.empty())
        return;
    const auto& p = project();
    juce::int64 first = std::numeric_limits<juce::int64>::max(), last = std::numeric_limits<juce::int64>::min();
    for (const auto& ref : selection)
    {
        const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        const auto& note = clip.notes[(size_t) ref.noteIndex];
        const juce::int64 start = (juce::int64) clip.startTick + note.startTick;
        first = std::min (first, start);
        last = std::max (last, start + note.durationTick);
    }
    const juce::int64 span = std::max<juce::int64> (1, last - first);
    juce::int64 offset = span;
    if (gridTicks > 0)
        offset = std::max<juce::int64> (1, (span + gridTicks - 1) / gridTicks) * gridTicks;
    const int shift = (int) std::min<juce::int64> (offset, std::numeric_limits<int>::max() / 2);

    openEditStep();
    const auto originals = selection;
    selection.clear();
    auto& editable = editableProject();
    for (const auto& ref : originals)
    {
        auto& clip = editable.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        Note copy = clip.notes[(size_t) ref.noteIndex];
        copy.id = createProjectId();
        copy.startTick = (int) std::min<juce::int64> ((juce::int64) copy.startTick + shift, std::numeric_limits<int>::max());
        clip.notes.push_back (copy);
        selection.push_back ({ ref.trackIndex, ref.clipIndex, (int) clip.notes.size() - 1 });
    }
    growAllClips();
    owner.projectChanged (true);
    repaint();
}

//==============================================================================
// Quantize

void NoteGridComponent::quantizeSelectedNotes (int strength, bool quantizeEnds)
{
    pruneSelection();
    const int amount = juce::jlimit (0, 100, strength);
    if (selection.empty() || gridTicks <= 0 || amount == 0)
        return;

    struct Change
    {
        NoteRef ref;
        int start, duration;
    };
    std::vector<Change> changes;
    const double g = (double) juce::jmax (1, gridTicks);
    const double P = amount / 100.0;
    const auto& p = project();
    for (const auto& ref : selection)
    {
        const auto& clip = p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex];
        const auto& note = clip.notes[(size_t) ref.noteIndex];
        const double a = std::max (0.0, (double) clip.startTick + note.startTick);
        const double target = std::round (a / g) * g;
        const double n = std::max (0.0, std::round ((target - a) * P + a));
        const int newStart = juce::jmax (0, roundHalfAwayToInt (n - clip.startTick));
        int newDuration = juce::jmax (1, note.durationTick);
        if (quantizeEnds && note.durationTick > 0)
        {
            const double e = a + note.durationTick;
            double te = std::round (std::max (0.0, e) / g) * g;
            if (te <= target)
                te = target + gridTicks;
            const double ne = std::round ((te - e) * P + e);
            newDuration = juce::jmax (1, roundHalfAwayToInt (ne - n));
        }
        if (newStart != note.startTick || newDuration != note.durationTick)
            changes.push_back ({ ref, newStart, newDuration });
    }
    if (changes.empty())
        return;

    editableProject().beginUndoableEdit ("Quantize Notes");
    auto& editable = editableProject();
    for (const auto& change : changes)
    {
        auto& note = editable.tracks[(size_t) change.ref.trackIndex].clips[(size_t) change.ref.clipIndex].notes[(size_t) change.ref.noteIndex];
        note.startTick = change.start;
        note.durationTick = change.duration;
    }
    growAllClips();
    owner.projectChanged (true);
    repaint();
}

//==============================================================================
// Chord helper

void NoteGridComponent::drawChordHelper (juce::Graphics& g)
{
    const auto& p = project();
    const float x0 = (float) (getWidth() - 208);
    const juce::Rectangle<float> panel (x0, 8.0f, 200.0f, 210.0f);
    g.setColour (juce::Colour (0xee1a2030));
    g.fillRoundedRectangle (panel, 6.0f);
    g.setColour (juce::Colour (0xff96969b).withAlpha (0.4f));
    g.drawRoundedRectangle (panel, 6.0f, 1.0f);

    const int ix0 = getWidth() - 208;
    g.setFont (uiFontExactHeight (12.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xffe4e4e7));
    g.drawText (uiText ("Chord Helper: ", "コードヘルパー: ") + noteNameForPitchClass (p.keyRootNote) + " " + p.scale,
                ix0 + 6, 13, 188, 14, juce::Justification::centredLeft, true);

    g.setFont (uiFontExactHeight (12.0f));
    const auto mouse = getMouseXYRelative();
    const bool mouseOver = isMouseOver (true);
    const auto& rows = chordTableForScale (p.scale);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int t = 32 + 24 * (int) i;
        const juce::Rectangle<float> back ((float) (ix0 + 4), (float) (t - 2), 192.0f, 22.0f);
        const bool hot = mouseOver && back.contains (mouse.toFloat());
        g.setColour (hot ? juce::Colour (0xff96969b).withAlpha (0.25f) : juce::Colour (0x10ffffff));
        g.fillRoundedRectangle (back, 3.0f);
        g.setColour (juce::Colour (0xfff2f2f3));
        g.drawText (row.label, ix0 + 8, t, 80, 20, juce::Justification::centredLeft, true);
        const juce::String notes = noteNameForPitchClass (row.root + p.keyRootNote) + "-"
                                   + noteNameForPitchClass (row.third + p.keyRootNote) + "-"
                                   + noteNameForPitchClass (row.fifth + p.keyRootNote);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.drawText (notes, ix0 + 88, t, 108, 20, juce::Justification::centredLeft, true);
    }
    g.setColour (juce::Colour (0xffcfcfd5));
    g.drawText (uiText ("Click row to insert chord", "行をクリックしてコードを挿入"), ix0 + 4, 202, 192, 12,
                juce::Justification::centred, true);
}

bool NoteGridComponent::handleChordHelperPress (int x, int y)
{
    const int x0 = getWidth() - 208;
    if (! (x0 <= x && x < getWidth() - 8 && 7 < y && y < 218))
        return false;
    if (x0 + 4 <= x && x < getWidth() - 12)
        for (int i = 0; i < 7; ++i)
            if (30 + 24 * i <= y && y < 52 + 24 * i)
            {
                const auto& p = project();
                const auto& row = chordTableForScale (p.scale)[(size_t) i];
                const int rootPitch = ((row.root + p.keyRootNote) % 12 + 12) % 12 + 60;
                const juce::String quality = row.quality;
                insertChord (rootPitch, quality);
                break;
            }
    return true;
}

void NoteGridComponent::insertChord (int rootPitch, const juce::String& quality)
{
    const int track = selectedTrackIndex();
    if (! commandIndexIn (track, project().tracks.size()))
        return;
    const int t = juce::jmax (0, owner.getTransport().positionTicks.load());
    const int clipIndex = findOrCreateClipAt (track, t);
    if (! commandIndexIn (clipIndex, project().tracks[(size_t) track].clips.size()))
        return;

    openEditStep();
    std::array<int, 3> intervals { 0, 4, 7 };
    if (quality == "min")
        intervals = { 0, 3, 7 };
    else if (quality == "dim")
        intervals = { 0, 3, 6 };

    auto& clip = editableProject().tracks[(size_t) track].clips[(size_t) clipIndex];
    int start = juce::jmax (0, t - clip.startTick);
    if (gridTicks > 0)
        start -= start % gridTicks;
    selection.clear();
    for (int interval : intervals)
    {
        Note note;
        note.id = createProjectId();
        note.pitch = juce::jlimit (0, 127, rootPitch + interval);
        note.startTick = start;
        note.durationTick = gridTicks;
        note.velocity = 90;
        note.releaseVelocity = 0;
        note.releaseAsNoteOn = false;
        note.midiOnOrder = 0;
        note.midiOffOrder = 0;
        clip.notes.push_back (note);
        selection.push_back ({ track, clipIndex, (int) clip.notes.size() - 1 });
    }
    clip.growLengthToNotes();
    owner.projectChanged (true);
    repaint();
}
