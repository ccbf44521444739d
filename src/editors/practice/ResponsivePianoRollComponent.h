#pragma once

#include "editors/pianoroll/PianoRollTypes.h"
#include "editors/practice/PracticeNoteLists.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

class MainComponent;

struct NoteRefLess
{
    bool operator() (const NoteRef& a, const NoteRef& b) const noexcept
    {
        return std::tie (a.trackIndex, a.clipIndex, a.noteIndex) < std::tie (b.trackIndex, b.clipIndex, b.noteIndex);
    }
};

// The clip an inserted note goes to: the selected track's (track 0's when none is selected)
// first clip holding the tick, else a new four-bar "Clip" on the tick's bar (its own undo step).
// False when the project has no track or the clip cannot be made.
bool clipForNewNote (MainComponent& owner, int tick, int& track, int& clip);

// Falling-notes practice view: the active tab's notes fall onto an on-screen keyboard while the
// transport plays, beside a track list and above a transport strip. Message thread only; the
// transport's play state and position are read once per paint and per timer tick. The host
// sets the size and starts the timer at 60 Hz.
class ResponsivePianoRollComponent : public juce::Component,
                                     public juce::Timer
{
public:
    explicit ResponsivePianoRollComponent (MainComponent& owner);
    ~ResponsivePianoRollComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void resized() override {}

    void refreshFromProject();
    void syncVisibleTracks (bool keepChoices);
    void rebuildNoteLists();

    void setTrackVisible (int track, bool visible);
    bool isTrackVisible (int track) const;
    void showAllTracks (bool resync);
    bool isTrackInActiveTab (int track) const;
    bool isTrackAudible (int track) const;
    int songEndTick() const;

    void setSpeed (float speed);
    float getSpeed() const noexcept { return speed; }
    void seekToFraction (float fraction);
    void seekForward (int ticks);
    void seekBackward (int ticks);
    int tenSecondsTicks() const;

    // Geometry (see paint): lanes from x 160, keyboard under the lanes, 48-px strip at the bottom.
    int lanesBottom() const;
    int xForPitch (int pitch) const;
    int laneWidth (int pitch) const;
    int yForTick (int tick) const;
    int tickAtY (int y) const;
    int pitchAtX (int x) const;
    int snapTick (int tick) const;
    int viewTick() const;

    int getKeyCount() const noexcept { return lists.keyCount; }
    int getLowestPitch() const noexcept { return lists.lowestPitch; }
    bool isFollowingPlayhead() const noexcept { return following; }
    const std::vector<FallingNote>& getVisibleNotes() const noexcept { return lists.visible; }
    const std::vector<FallingNote>& getSoundingNotes() const noexcept { return lists.sounding; }

    // Lit keys for the position: only while the transport plays.
    void updateLitKeys (int position);
    bool isKeyActive (int pitch) const;
    std::pair<juce::Colour, float> keyGlow (int pitch, int position) const;

    // Note editing on the lanes: each gesture is one "edit" undo step, taken at its first change.
    NoteRef noteAt (int x, int y) const;
    bool isInResizeZone (const NoteRef& ref, int y) const;
    const std::set<NoteRef, NoteRefLess>& getSelection() const noexcept { return selection; }
    void deleteSelectedNotes();

    // Play-along: computer-keyboard keys (see buildKeyMap) are judged against the visible notes.
    // Nothing starts it from the UI; Escape and closing the view leave it.
    enum class Judgement { none, perfect, great, good, miss };
    struct PlayAlongScore
    {
        int score = 0, combo = 0, bestCombo = 0, perfect = 0, great = 0, miss = 0;
    };
    void startPlayAlong();
    void stopPlayAlong();
    bool isPlayAlong() const noexcept { return playAlong; }
    const PlayAlongScore& getPlayAlongScore() const noexcept { return playScore; }
    Judgement getLastJudgement() const noexcept { return judgement; }
    int getJudgementFrames() const noexcept { return judgementFrames; }
    const std::set<int>& getHeldPitches() const noexcept { return heldKeys; }
    // Upper-case letter or digit key code to pitch; -1 for an unmapped key.
    int pitchForKeyCode (int keyCode) const;

    // Milliseconds clock for the follow timeout; tests replace it.
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    void timerCallback() override;

private:
    void drawTrackPanel (juce::Graphics&);
    void paintTrackPanel (juce::Graphics&);
    // Everything the track panel shows, as one string: the panel is drawn again when it changes.
    juce::String trackPanelState();
    // The track rows the panel has room for.
    int trackPanelRows() const;
    // fills: whether to fill the lanes (false where the lane fills picture has put them there
    // already, and their lines where laneLinesInFills). The lit keys are those updateLitKeys found.
    void drawLanes (juce::Graphics&, int position, bool fills = true);
    void drawBeatLines (juce::Graphics&);
    // Blends a lane's glow (a vertical gradient over the area) straight into glowPixels, as the
    // renderer's gradient fill of the area does, clipped to glowClip.
    void blendGlow (const juce::ColourGradient&, juce::Rectangle<int> area);
    std::unique_ptr<juce::Image::BitmapData> glowPixels; // lanesImage's pixels while its lanes are drawn
    juce::Rectangle<int> glowClip;
    // Per pair of gradient colours (start ARGB << 32 | end ARGB), the glow's pixel per row, for the rows glowShape (top, count).
    std::unordered_map<juce::uint64, std::vector<juce::PixelARGB>> glowRows;
    std::pair<int, int> glowShape;
    // The lanes, beat lines and notes: where the context draws at one physical pixel per unit, into
    // lanesImage first (so notes at rest are written straight into its pixels), then copied, band
    // of rows by band of rows, each drawn whole and copied while its rows are still in the cache.
    void paintLanesAndNotes (juce::Graphics&, int position);
    static constexpr int bandRows = 128;
    // What drawLanes covers with opaque lane fills: from x 160 to the last drawn lane's right edge.
    juce::Rectangle<int> lanesArea() const;
    struct NoteFrame;
    std::unique_ptr<NoteFrame> noteFrame; // this frame's, from planNotes
    // The notes through the context, all in one go.
    void drawNotes (juce::Graphics&, int position);
    // What the notes draw this frame, in order, into noteOps: clip is the context's clip bounds.
    void planNotes (juce::Rectangle<int> clip, int position);
    // One step of drawing the notes, and the rows [top, bottom) it can change: a run of notes at rest
    // drawn as a picture (index into plannedRuns), a merged note's rows or a note drawn as shapes
    // (index into drawOrder). Shapes all lie at or below shapesTop.
    struct NoteOp
    {
        enum Kind : int { run, mergedRows, shape };
        Kind kind;
        int index, top, bottom;
    };
    std::vector<NoteOp> noteOps;
    int shapesTop = 0;
    // The band b's noteOps, in order: bandOps[bandStarts[b]] to bandOps[bandStarts[b + 1]], the
    // band being the rows [bandEdges[b], bandEdges[b + 1]), bandRows tall but the last.
    std::vector<int> bandEdges, bandStarts, bandPlaces, bandOps, bandRuns;
    void assignNoteOpsToBands();
    // Draws band b's noteOps (within laneClip where straight into lanePixels).
    void drawNoteOps (juce::Graphics&, size_t band);
    void planNote (int order);
    void collectDrawOrder (const MusicProject&, const NoteFrame&);
    // Where and how a note is drawn this frame.
    struct NoteShape
    {
        bool drawn = false, sounding = false, selected = false, resting = false, dense = false;
        int key = 0, lx = 0, lw = 0, top = 0, end = 0; // key from the lowest shown, lane, and whole-pixel rows [top, end) at rest
        float x = 0, y = 0, w = 0, h = 0, bottom = 0;
        juce::Colour base;
    };
    NoteShape shapeOf (const NoteFrame&, const NoteRef&, const MidiClip&, const Note&);
    // The rows a note drawn as shapes can change.
    static juce::Rectangle<int> shapeClip (const NoteShape&);
    // A note's body colour: its track's, by its velocity, faded when muted or not heard.
    juce::Colour noteColour (int track, int velocity, bool faded);
    std::vector<juce::uint64> noteColours; // per track, velocity and fade: 1 << 32 | ARGB once worked out
    std::vector<juce::uint32> noteColourTracks; // per track, the track colour its noteColours were worked out from
    void findMergedNotes();
    // A note drawn as shapes (glows, body and outline); order: its place in drawOrder.
    void drawNoteShape (juce::Graphics&, const NoteFrame&, const NoteRef&, int order);
    std::vector<int> laneXs, laneWidths; // this frame's xForPitch and laneWidth, per key from the lowest shown
    // A rounded rectangle filled or outlined in the colour: through the context where clip is
    // empty, else straight into lanePixels, clipped to it. An outline given the rows between its
    // rounded ends [bandTop, bandBottom) fills them from one row's edge table.
    void fillRounded (juce::Graphics&, juce::Colour, juce::Rectangle<int> clip, float x, float y, float w, float h, float radius);
    void strokeRounded (juce::Graphics&, juce::Colour, juce::Rectangle<int> clip, float x, float y, float w, float h, float radius,
                        float thickness, int bandTop = 0, int bandBottom = 0);
    void fillNotePath (juce::Graphics&, juce::Colour, juce::Rectangle<int> clip, const juce::Path&);
    // Fills the edge table into lanePixels as the renderer fills a path's table in a solid colour.
    void fillTableInLanes (const juce::EdgeTable&, juce::Colour);
    bool listsMatchProject() const;
    bool listsMatchThisFrame = false; // listsMatchProject() at the start of the paint in progress
    void drawKeyboard (juce::Graphics&, int position);
    // lit: whether keys light (false: all at rest); columns: only keys reaching into them (all when
    // empty); restingKeys: a picture of the keys at rest, drawn as g draws, to copy them from.
    void paintKeyboard (juce::Graphics&, int position, bool lit, juce::Range<int> columns,
                        const juce::Image* restingKeys = nullptr);
    // A white key's columns below the black keys: (left, width).
    std::pair<int, int> keySpan (int pitch) const;
    // The columns a key's drawing can touch, lit or not.
    juce::Range<int> keyColumns (int pitch) const;
    // The columns grown so that no key's rounded shapes or label lie across their edges.
    juce::Range<int> columnsOutsideKeyShapes (juce::Range<int> columns) const;
    void drawTransportStrip (juce::Graphics&, int position);
    // buttons: the strip's fill, buttons and words; progress: the progress bar and the position.
    void paintTransportStrip (juce::Graphics&, int position, bool buttons, bool progress);
    // Everything the strip's buttons and words show, as one string: their picture is drawn again when it changes.
    juce::String transportStripState() const;
    void applySpeedToTransport();
    void setPosition (int ticks, bool refreshViews);
    juce::String selectionText() const;
    const Note* noteFor (const NoteRef& ref) const;
    int clipStartFor (const NoteRef& ref) const;
    void editPress (const juce::MouseEvent&);
    void editDrag (const juce::MouseEvent&);
    void editRelease();
    void takeUndoOnce();
    int laneIndexAtX (int x) const;
    void buildKeyMap();
    void judgePress (int pitch);
    void drawPlayAlong (juce::Graphics&);

    MainComponent& owner;
    practice::TrackVisibility visibility;
    practice::NoteLists lists;
    std::set<int> mouseKeys;

    bool playAlong = false;
    PlayAlongScore playScore;
    Judgement judgement = Judgement::none;
    int judgementFrames = 0;
    std::vector<std::pair<int, int>> keyMap; // (key code, pitch)
    std::set<int> heldKeys;

    float speed = 1.0f, savedTempo = 120.0f;
    bool tempoChanged = false, progressDrag = false;
    int keyboardHeight = 80;
    float pixelsPerTick = 0.12f;
    bool following = true;
    int lastPosition = -1;
    bool lastPlaying = false;
    double lastScrollMs = 0.0;
    int scrollTick = 0;

    std::array<bool, 128> litKeys {};
    std::array<juce::uint32, 128> litColours {};
    std::vector<const FallingNote*> upcoming;
    // upcoming by pitch: pitch p's are upcomingByPitch[upcomingStarts[p]] to [upcomingStarts[p + 1]].
    std::vector<const FallingNote*> upcomingByPitch;
    std::array<int, 129> upcomingStarts {};

    // Paint scratch, reused from frame to frame.
    std::vector<NoteRef> drawOrder;
    std::vector<char> shownAtRebuild, shownNow, audibleNow;
    std::vector<juce::uint32> colourNow;
    juce::Path notePath, outlinePath;
    // Pictures of notes at rest (neither sounding, lit by the playhead nor selected), drawn once
    // per lane width, whole-pixel height (up to 24: taller notes reuse that picture's rounded ends)
    // and colour: a falling note keeps its picture from frame to frame, so a frame mostly copies them.
    struct RestingPicture
    {
        // What a frame reads of it first, together: for writing straight into lanesImage, the rows
        // of a picture wholly inside the clip's columns, packed. First, where each row starts (as
        // many 32-bit counts of 64-bit words as the picture has rows, then the body's), then the
        // rows, each a header, the pixels blended one by one, and the row's opaque pixels, one stretch
        // copied as RGB. A row whose opaque pixels are not one stretch has no such form (general).
        // A picture drawn as its ends and body rows (see drawRestingRun) packs only those.
        std::vector<juce::uint64> packed;
        int width = 0, height = 0;
        int lastFrame = 0; // the paint that last used it
        juce::uint64 key = 0;
        struct PackedRow
        {
            juce::uint16 opaqueFrom = 0, opaqueCount = 0, blendCount = 0;
            bool general = false;
        };
        struct BlendedPixel { juce::uint16 x, unused; juce::PixelARGB pixel; };
        static_assert (sizeof (PackedRow) == 8 && sizeof (BlendedPixel) == 8);

        juce::Image image, topCap, bottomCap; // the picture, and its first and last six rows
        // The picture as runs of one pixel value (transparent ones left out), row by row: row y's
        // are runs[rowRuns[y]] to runs[rowRuns[y + 1]]; bodyRuns are the body columns' (the rows
        // between the rounded ends of a taller note).
        struct Run { juce::uint16 x, width; juce::PixelARGB pixel; };
        std::vector<Run> runs, bodyRuns;
        std::vector<int> rowRuns;
        // The middle row's runs of one colour (transparent ones left out): the rows between the
        // rounded ends of a taller note.
        struct Columns { int x, width; juce::Colour colour; };
        std::vector<Columns> body;
    };
    std::vector<RestingPicture> restingNotes;
    // Open addressing over restingNotes: (key, index), key 0 for an empty slot; at most a quarter full.
    std::vector<std::pair<juce::uint64, int>> restingSlots;
    // The track panel as last drawn, and the state it shows; used where the context draws
    // at one physical pixel per unit, so a copy gives the same pixels as drawing it.
    juce::Image trackPanelImage;
    juce::String trackPanelImageState;
    // The view's size, with the keyboard (every key at rest) and the transport strip's buttons and
    // words in their rows as last drawn; the states each shows (empty: not drawn), and this frame's
    // keyboard columns drawn again over it.
    juce::Image bottomImage;
    juce::String keyboardImageState, transportStripImageState;
    std::vector<juce::Range<int>> keyboardRedraws;
    // bottomImage, made afresh (with neither drawn) when the view's size changed.
    juce::Image& keptBottomPicture();
    const RestingPicture& restingNoteImage (int width, int height, juce::Colour base);
    static constexpr size_t keptPictures = 4096, slotCount = 4 * keptPictures;
    static juce::uint64 restingKey (int width, int height, juce::Colour base);
    static size_t slotOf (juce::uint64 key);
    int paintCount = 0;
    // The lanes as last drawn (one pixel per unit, the view's own coordinates) and, while notes are
    // drawn into it, its pixels and the notes' clip in them.
    juce::Image lanesImage;
    // The background and lane fills alone (the same each frame while the keys and size stay):
    // whole columns, so one row of them, copied into each of lanesImage's rows to start a frame;
    // the keys and size it was drawn for.
    juce::Image laneFillsImage;
    std::tuple<int, int, int, int> laneFillsShape;
    bool laneLinesInFills = false;
    std::unique_ptr<juce::Image::BitmapData> lanePixels;
    juce::Rectangle<int> laneClip;
    // Fills the rectangle as Graphics::fillRect does, straight into lanePixels when notes are drawn there.
    void fillNoteRect (juce::Graphics&, juce::Rectangle<int>, juce::Colour);
    // Draws rows [firstRow, firstRow + rows) of the picture at (x, y), as Graphics::drawImageAt does.
    void drawPictureRows (juce::Graphics&, const RestingPicture&, const juce::Image& rowsImage, int firstRow, int rows, int x, int y);
    // Writes the runs into lanePixels' row, x being the picture's left edge there.
    void writeRuns (const RestingPicture::Run* begin, const RestingPicture::Run* end, int x, int row);
    // Writes the picture's row (rows.size() - 1 for the body) into lanePixels' row, as its runs.
    void writePictureRow (const RestingPicture&, int pictureRow, int x, int row);
    // Writes the picture's body row into lanePixels' rows [firstRow, endRow).
    void writeBodyRows (const RestingPicture&, int x, int firstRow, int endRow);
    // Notes shorter than their drawn minimum that overlap in one lane and colour are drawn as one
    // run: pixel rows [top, bottom) at x, per pitch, drawn when the run breaks or the frame ends.
    struct RestingRun
    {
        int x = 0, width = 0, top = 0, bottom = 0;
        juce::uint32 colour = 0;
    };
    std::array<RestingRun, 128> restingRuns {};
    std::vector<RestingRun> plannedRuns; // the runs noteOps draw
    // A run at rest, unless empty: its picture is drawn (a step of noteOps), and it is emptied.
    void planRestingRun (RestingRun&);
    // Brings the picture a run will copy towards the cache, stage by stage (0: its slot, 1: the
    // picture, 2: its rows); a hint only, nothing is made.
    void prefetchRestingNote (const RestingRun&, int stage) const;
    // Notes of which later notes of their lane leave fewer rows than their rounded ends
    // need are not drawn as shapes: only the rows left to them are filled. Per drawOrder entry,
    // its first row span in mergedSpans and their count (-1: drawn whole); spans are [top, bottom).
    struct MergedRows { int first = 0, count = -1; };
    std::vector<MergedRows> mergedRows;
    std::vector<NoteShape> shapes; // per drawOrder entry
    void fillMergedRows (juce::Graphics&, const NoteShape&, MergedRows, juce::Colour);
    std::vector<std::pair<int, int>> mergedSpans, coveredRows;
    // A note that may merge: its lane x, drawOrder index, rows [top, end) and whether it hides what is under it.
    struct LaneNote
    {
        int lx, order, top, end;
        bool covers;
    };
    std::vector<LaneNote> laneOrder;
    std::vector<int> keyStarts;                 // where each key's notes start in laneOrder
    void drawRestingRun (juce::Graphics&, const RestingRun&);
    bool listsEdited = false; // a drag changed notes after the last rebuild
    int editGrid = 480;

    enum class DragMode { none, move, resize, velocity };
    DragMode dragMode = DragMode::none;
    NoteRef dragRef;
    int dragStartX = 0, dragStartY = 0, dragStartTick = 0, dragStartPitch = 0, dragStartDuration = 0;
    int referenceVelocity = 100;
    bool undoTaken = false;
    std::set<NoteRef, NoteRefLess> selection;
    // The ids of each selected note and its clip when it was selected: an edit that moves the
    // clip's or the note's index (an insert or delete before it, a re-sort by time, an undo, an AI
    // edit) is followed by them.
    struct SelectedNoteIds
    {
        juce::String clipId, noteId;
    };
    std::map<NoteRef, SelectedNoteIds, NoteRefLess> selectionIds;
    void selectNote (const NoteRef& ref);
    void clearSelection();
    // Finds each selected note again by its clip's and its own id; notes that no longer exist
    // leave the selection. A note without an id stays only while its position still holds a note
    // without one. A drag in progress keeps to its note and ends when that note is gone.
    void followSelection();
    std::vector<std::pair<int, int>> selectionStarts; // (absolute start, pitch) in selection order

    // The vertical editor self-test reads and sets the held keys, the follow state, the scroll
    // tick, the remembered play state and the keyboard height.
    friend struct VerticalEditorSmokeAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResponsivePianoRollComponent)
};
