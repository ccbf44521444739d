#pragma once

#include "score/ScorePage.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Score
{
struct Document;
struct Event;
struct Measure;
struct Part;
}

struct NoteheadPlacement
{
    float x = 0.0f, y = 0.0f;
    int pitch = 0;
};

// One note with pitches of the voice being drawn, placed in its measure.
struct ChordLayout
{
    const Score::Event* note = nullptr;
    float x = 0.0f;                         // the notehead column
    bool stemUp = true;
    std::vector<float> positions;           // per pitch, octave shift applied
    std::vector<NoteheadPlacement> heads;
    float headWidth = 1.18f;
    float stemX = 0.0f, stemStart = 0.0f, stemEnd = 0.0f;
    bool beamed = false;
    float top = 0.0f, bottom = 0.0f;        // smallest and largest position
    float leftX = 0.0f, rightX = 0.0f;      // leftmost notehead x, rightmost notehead right edge
};

// What a staff row carries from measure to measure while one system is drawn.
struct RowDrawingState
{
    struct Open
    {
        float x = 0.0f, y = 0.0f;
        bool above = false;
    };
    std::map<int, Open> openTies;           // by MIDI key
    std::map<int, Open> openSlurs;          // by voice × 100 + slur number
    float lyricBase = 6.8f;
    bool hasLyrics = false;
    int highestVerse = 0;
    std::vector<juce::Rectangle<float>> dynamicBoxes; // ink bounds of the row's dynamics, for the wedges
};

// What engraveScore engraves: every part (partIndex -1) or one, at a requested staff space in
// points (callers pass 4.96; the run may choose less so that the staves fit).
struct ScoreEngraveOptions
{
    int partIndex = -1;
    float staffSpace = 4.96f;
};

// A notated score as A4 pages of filled outlines. No pages when the music font did not load, when
// no staff is engraved (no parts, a partIndex naming no part, parts without staves) or when the
// score has no measures. Any thread; the document must not change during the call.
std::vector<Score::Page> engraveScore (const Score::Document& document, const ScoreEngraveOptions& options);

// A short form of a part's name for the staves after the first system: "Violoncello I" → "Vc. I";
// names of up to 5 characters stay whole; unknown words give their first three letters and ".".
juce::String abbreviatePartName (const Score::Part& part);

// Horizontal spacing shared by every staff row of one measure, in staff spaces.
struct MeasureLayout
{
    std::vector<int> columnTicks;           // distinct onsets of notes and rests, ascending
    std::vector<float> columnX;             // from the measure's start, before stretching
    float width = 8.0f;                     // natural width, before stretching
    float prefixWidth = 0.0f;               // clef, key and time changes when not starting a system
    bool clefChangeAtStart = false;
};

struct SystemLayout
{
    int firstMeasure = 0, lastMeasure = 0;  // inclusive
    float staffStart = 0.0f;                // where the staff lines begin
    float firstNoteX = 0.0f;                // where the first measure's music begins
    float endX = 0.0f;                      // where the staff lines end
    std::vector<float> measureX;            // per measure of the system
    std::vector<float> measureWidth;        // stretched, prefix included
    std::vector<float> stretch;
    std::vector<Score::ItemList> rows;      // per staff row, top line at y 0
    std::vector<float> staffY;              // per staff row, within the system
    float height = 0.0f;
    bool isFirst = false;
};

// One engraving run: made, run once and discarded. All geometry is in staff spaces (x from the
// page's left edge, y down from a row's top line) until a system is placed on its page in points.
// It only reads the document (and keeps pointers into it) and touches no shared state but the
// music font cache and the text faces, which lock for themselves.
class ScoreEngraver final
{
public:
    ScoreEngraver (const Score::Document& document, const ScoreEngraveOptions& options);

    std::vector<Score::Page> run();

    // Time anchors (tick, x in staff spaces) of a measure of a system: tick 0 first (where the
    // measure has no column at 0, at 1.2 stretched spaces into its music), the columns, and the
    // measure length at the measure's right edge.
    std::vector<std::pair<int, float>> measureAnchors (const SystemLayout& system, int measure) const;

    // The widths of the bracket and instrument-name columns left of the staves.
    float bracketColumnWidth() const;
    float nameColumnWidth (bool full) const;

    // The key in force in a part's measure: its own, else the score's.
    int keyOfMeasure (int part, int measure) const;
    // The clef of a staff row at a tick of a measure, after the measure's clef changes up to it.
    int clefAt (int row, int measure, int tick) const;
    // Accidentals a note shows (at most 3), from the shown-accidental table.
    int shownAccidentalCount (const Score::Event& note) const;

    // The state after run(), for tests and for the drawing of the systems.
    float staffSpace() const noexcept { return space; }
    const std::vector<std::pair<int, int>>& staffRows() const noexcept { return rows; }
    const std::vector<MeasureLayout>& measureLayouts() const noexcept { return layouts; }
    const std::vector<SystemLayout>& systems() const noexcept { return systemList; }
    float headerHeight() const noexcept { return header; }
    // The items drawn across all rows of a system (start line, connections, endings, bracket,
    // braces, names, measure number, tempo marks), in system coordinates.
    void drawSystemItems (Score::ItemList& list, const SystemLayout& system) const;

private:
    void resolveClefsAndOctaveShifts();
    void computeShownAccidentals();
    void layoutMeasures();
    void breakSystems();
    void stackStaves (SystemLayout& system);
    std::vector<Score::Page> assemblePages();
    float drawPageHeader (Score::Page& page);
    void drawStaffRow (SystemLayout& system, int row);
    void placeSystem (Score::Page& page, const SystemLayout& system, float y) const;
    void drawMeasure (SystemLayout& system, int row, int measure, RowDrawingState& state);
    void drawVoice (SystemLayout& system, int row, int measure, int voice, bool multiVoice, float minPos, float maxPos,
                    RowDrawingState& state);
    void drawNoteheads (Score::ItemList& list, ChordLayout& chord, const Score::Part& part, RowDrawingState& state,
                        float firstNoteX) const;
    void drawGraceNotes (Score::ItemList& list, const ChordLayout& chord, int clef, int fifths) const;
    // Returns the ink bounds of the articulation stack when it lies below the chord, else empty.
    juce::Rectangle<float> drawArticulations (Score::ItemList& list, const ChordLayout& chord, bool multiVoice, int voice,
                                              float nextX, const ChordLayout* tremoloPartner) const;
    void drawLyricsAndDynamics (Score::ItemList& list, const ChordLayout& chord, bool multiVoice, float maxPos,
                                float nextX, juce::Rectangle<float> marksBelow, RowDrawingState& state) const;
    void drawDirections (Score::ItemList& list, const SystemLayout& system, int row, float lyricDepth,
                         const std::vector<juce::Rectangle<float>>& dynamicBoxes) const;
    void drawPedals (Score::ItemList& list, const SystemLayout& system, int part, int staff, int clef, float lyricDepth) const;
    std::pair<float, float> noteExtent (const SystemLayout& system, int row) const;
    float tickX (const SystemLayout& system, int measure, int tick) const;
    float columnX (int measure, int tick) const;
    float notePosition (const Score::Event& note, const Score::Pitch& pitch, int clef) const;
    int endBarStyle (int measure) const;
    const Score::Measure* partMeasure (int part, int measure) const;

    int measureLength (int measure) const;
    const std::vector<Score::Event>* notesOf (int part, int measure) const;
    bool timeSignatureChanges (int measure) const;
    float textWidth (const juce::String& text, float height, bool bold) const;

    const Score::Document* document;
    ScoreEngraveOptions options;
    std::vector<std::pair<int, int>> rows;  // (part, staff), top to bottom
    int partsEngraved = 0;
    float space = 4.96f;
    float header = 0.0f;
    std::unordered_map<const Score::Event*, std::vector<int>> shownAccidentals;
    std::vector<MeasureLayout> layouts;
    std::vector<SystemLayout> systemList;
    std::vector<std::vector<int>> clefAtMeasureStart;
    std::unordered_map<const Score::Event*, int> octaveShifts;

    JUCE_DECLARE_NON_COPYABLE (ScoreEngraver)
};
