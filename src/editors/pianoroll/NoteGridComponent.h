#pragma once

#include "editors/pianoroll/PianoRollTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

class MainComponent;
class MusicProject;
struct Track;
class PianoRollComponent;
struct NoteDrawState;

enum class NoteDragMode : int
{
    None = 0,
    Move = 1,
    ResizeEnd = 2,
    ResizeStart = 3,
    Marquee = 4,
    Velocity = 5,
    Paint = 6
};

// An entry of the note clipboard (filled by the note commands).
struct NoteClipboardEntry
{
    int trackIndex = 0;
    int pitch = 60;
    int absoluteStart = 0;
    int duration = 1;
    int velocity = 100;
};

// The piano roll's editing surface: 128 pitch rows (127 at the top) against the tick axis, on
// which the notes of the main window's selected track are drawn, selected, moved, resized,
// erased and re-voiced. Edits the live project of its MainComponent in place and keeps no copy
// of the song: every access goes through the owner again, so no pointer into the project's
// lists survives a call. Message thread only.
//
// Each press opens its undo step at its first change (Pencil creation and Eraser at the press);
// drags repaint only this component and report the finished edit once, at the release.
class NoteGridComponent final : public juce::Component
{
public:
    explicit NoteGridComponent (MainComponent& owner);
    ~NoteGridComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    bool isTrackEditable (int trackIndex) const;
    bool isValidRef (const NoteRef& ref) const;
    void pruneSelection();
    // The project changed. After a change from elsewhere (undo, redo, other editors, AI edits)
    // each selected note is found again by its clip's and its own id, and notes that no longer
    // exist leave the selection; after the grid's own edits, which keep the indices themselves,
    // the ids are only recorded again. A note without an id stays only while its position still
    // holds a note without one. A press in progress keeps to its note and each drag origin to
    // its note.
    void followSelection();
    // Records the ids at the selection's current positions (after each mouse event and paint).
    void stampSelection();
    NoteRef hitTestNote (int trackIndex, int x, int y) const;
    NoteRef hitTestSelectedTrack (int x, int y) const;
    bool isOnEndEdge (const NoteRef& ref, int x) const;
    bool isOnStartEdge (const NoteRef& ref, int x) const;
    // Adds a note of the grid's length at the floor-snapped tick; false when the track cannot
    // be edited or no clip can hold it.
    bool addNoteAt (int trackIndex, int tick, int pitch, NoteRef* created = nullptr);
    int findClipAt (int trackIndex, int tick) const;
    // The clip holding the tick, else a new one over freeClipRangeAt; -1 (and a hint in the status
    // bar) when another clip reaches over the tick.
    int findOrCreateClipAt (int trackIndex, int tick);
    // Where a new clip for the tick may lie: from the tick's bar (or the end of the clip before it)
    // for four bars or up to the next clip. Empty when a clip, with its overhanging notes, covers it.
    juce::Range<int> freeClipRangeAt (int trackIndex, int tick) const;
    void deleteSelectedNotes();
    void selectAllNotes();
    void setSelectedVelocity (int velocity);
    void setTool (NoteEditTool tool);
    PianoRollComponent* findPianoRoll() const;
    void notifySelectionChangedIfNeeded();

    // Context menus, reached through a right-button release without a pan.
    void openContextMenuLater (const juce::MouseEvent& e);
    void showNoteMenu (const juce::MouseEvent& e);
    void showGridMenu (const juce::MouseEvent& e);
    juce::PopupMenu buildNoteMenu() const;
    juce::PopupMenu buildGridMenu (int ppq) const;
    void handleNoteMenuResult (int id);
    void handleGridMenuResult (int id, int tick, int pitch, int ppq);

    // Note commands (NoteCommands.cpp).
    void copySelectedNotes (bool cut);
    void pasteNotesAt (int tick);
    void duplicateSelectedNotes();
    void quantizeSelectedNotes (int strength, bool quantizeEnds);
    void drawChordHelper (juce::Graphics& g);
    void insertChord (int rootPitch, const juce::String& quality);
    // True when the press belongs to the shown chord helper panel (a row hit inserts its chord).
    bool handleChordHelperPress (int x, int y);

    // Geometry.
    int pitchAtY (int y) const;
    int rowTop (int pitch) const;
    int tickAtX (int x) const;
    float xOfTick (int tick) const;
    int floorSnap (int tick) const;
    int snapDeltaToGrid (int delta) const;
    juce::Rectangle<float> noteBounds (int clipStart, int noteStart, int duration, int pitch) const;
    int contentLengthTicks() const;
    // Vertical scroll that centres the middle pitch of every note of the song (60 without notes)
    // in a view of that height.
    int allNotesCentredScrollY (int gridHeight) const;

    void drawNotes (juce::Graphics& g, float pixelsPerTickToUse);
    // Another track's notes as runs of whole pixels per pitch row, for notes denser than the pixels.
    void drawMergedNotes (juce::Graphics& g, const Track& track, juce::Colour colour, juce::Rectangle<int> visible) const;

    //==============================================================================
    // Members written by the container and read by the lanes.
    std::function<void()> onSelectionChanged;
    MainComponent& owner;
    int scrollX = 0;
    int scrollY = 0;
    int gridTicks = 120;
    float pixelsPerTick = 0.08f;
    bool scaleHighlight = true;
    bool showChordHelper = false;
    bool showOtherTracks = true;
    NoteEditTool tool = NoteEditTool::Select;
    bool middlePanActive = false;
    juce::Point<int> lastPanPosition;
    bool rightPanPending = false;
    bool rightPanMoved = false;
    bool menuRequest = false;
    std::vector<NoteRef> selection;
    std::vector<NoteRef> notifiedSelection;
    int notifiedTrackIndex = -1;
    NoteDragMode dragMode = NoteDragMode::None;
    NoteRef pressedNote;
    int pressX = 0, pressY = 0;
    int pressedStartTick = 0, pressedPitch = 0, pressedDuration = 0;
    int dragVelocity = 0;
    int grabOffsetTicks = 0;
    int axisLock = 0;
    bool editedInDrag = false;
    bool createdInPress = false;
    int pencilLength = 0;
    int lastPaintTick = -1, lastPaintPitch = -1;
    std::vector<std::array<int, 3>> dragOrigins;
    juce::Rectangle<int> marquee;
    std::vector<NoteClipboardEntry> clipboard;
    int quantizeStrength = 100;

private:
    class SelectionLookup;
    struct StampAfterMouseEvents;

    struct NoteIdentity
    {
        juce::String clipId, noteId;
    };
    std::vector<NoteRef> stampedSelection;
    std::vector<NoteIdentity> stampedIds;
    bool editedSinceStamp = false;
    std::unique_ptr<StampAfterMouseEvents> stampAfterMouseEvents;

    const MusicProject& project() const;
    MusicProject& editableProject();
    int selectedTrackIndex() const;
    void openEditStep();
    void growAllClips();
    void updateCursor (int x, int y);
    void pan (juce::Point<int> position);
    void rebuildDragOrigins();
    void eraseNote (const NoteRef& ref);
    void dragMove (const juce::MouseEvent& e);
    void dragResizeEnd (const juce::MouseEvent& e);
    void dragResizeStart (const juce::MouseEvent& e);
    void dragVelocityStep (const juce::MouseEvent& e);
    void dragPaint (const juce::MouseEvent& e);
    void dragMarquee (const juce::MouseEvent& e);
    bool moveSelectedStarts (int delta);
    bool moveSelectedPitches (int delta);

    JUCE_DECLARE_WEAK_REFERENCEABLE (NoteGridComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteGridComponent)
};
