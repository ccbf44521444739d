#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The notated score: one plain value type and the records inside it. Partwise like MusicXML:
// parts of measures, plus one MeasureInfo per bar index shared by every part. No record points
// at another, so a Document copies and moves by member and is shared as a
// std::shared_ptr<const Score::Document>.
//
// Time is in ticks of 480 per quarter (a whole note is 1920); every position is counted from
// the start of its bar. Staves are 0-based within a part, voices 1-based. Enumerations are
// stored as the plain ints below: other code and the MusicXML writer compare against them.
namespace Score
{
constexpr int ticksPerQuarter = 480;
constexpr int ticksPerWhole = 4 * ticksPerQuarter;
// Measure::keyFifths and Event::accidentalMark: "not given".
constexpr int noValue = 99;

namespace Clef
{
    enum : int { treble = 0, bass = 1, alto = 2, tenor = 3, percussion = 4, trebleOctaveDown = 5, bassOctaveDown = 6 };
}

namespace NoteType
{
    enum : int { whole = 0, half = 1, quarter = 2, eighth = 3, sixteenth = 4, thirtySecond = 5, sixtyFourth = 6 };
}

namespace BarStyle
{
    enum : int { regular = 0, dotted, dashed, heavy, lightLight, lightHeavy, heavyLight, heavyHeavy, tick, shortLine, none };
}

namespace Notehead
{
    enum : int { normal = 0, x = 1, diamond = 2, slash = 3, triangle = 4 };
}

namespace Ornament
{
    enum : int { none = 0, trill, mordent, invertedMordent, turn, invertedTurn };
}

namespace DirectionKind
{
    enum : int { words = 0, rehearsal, segno, coda, crescendoStart, diminuendoStart, hairpinStop, octaveLineStart, octaveLineStop };
}

namespace PedalType
{
    enum : int { damper = 0, sostenuto = 1, soft = 2 };
}

namespace PedalAction
{
    enum : int { down = 0, up = 1, change = 2 };
}

namespace Syllabic
{
    enum : int { single = 0, begin = 1, middle = 2, end = 3 };
}

// Bits of Event::notations.
namespace NotationFlag
{
    enum : int
    {
        staccato = 0x1, staccatissimo = 0x2, accent = 0x4, strongAccent = 0x8, tenuto = 0x10,
        detachedLegato = 0x20, fermata = 0x40, breathMark = 0x80, caesura = 0x100, upBow = 0x200,
        downBow = 0x400, harmonic = 0x800, spiccato = 0x1000, stress = 0x2000, openString = 0x4000,
        stopped = 0x8000, snapPizzicato = 0x10000, fermataInverted = 0x20000
    };
}

// One bar as all parts share it.
struct MeasureInfo
{
    int beats = 4;
    int beatType = 4;
    int keyFifths = 0;
    bool minor = false;
    double tempo = 0.0;        // quarters per minute set at this bar; 0 = none
    int actualLength = 0;      // ticks when shorter than the signature; 0 = nominal
    juce::String number;
    bool implicit = false;
    int barStyle = BarStyle::regular;
    bool hasBarStyle = false;
    bool repeatForward = false;
    bool repeatBackward = false;
    int repeatTimes = 2;
    std::vector<int> endingNumbers;
    bool endingStart = false;
    bool endingStop = false;
    bool endingDiscontinue = false;
    juce::String endingText;
    bool lastEnding = false;
    bool segno = false;
    bool coda = false;
    bool fine = false;
    bool daCapo = false;
    bool dalSegno = false;
    bool toCoda = false;
    bool newSystem = false;
    bool newPage = false;

    // beats × 1920 / beatType, a beatType below 2 counting as 1; worked in 64 bits and
    // clamped into the int range, so an absurd signature cannot overflow.
    int nominalLength() const noexcept;
    // actualLength when above 0, else nominalLength().
    int effectiveLength() const noexcept;
};

struct Pitch
{
    int midi = 60;             // sounding
    int step = 0;              // written: 0..6 for C..B
    int alter = 0;
    int octave = 4;
    bool tieStart = false;
    bool tieStop = false;
    bool xNotehead = false;
    int notehead = Notehead::normal;
    juce::String fingering;
};

struct GraceNote
{
    std::vector<Pitch> pitches;
    int type = NoteType::eighth;
    bool slash = true;
};

struct Slur
{
    int number = 1;
    bool start = false;
};

struct Lyric
{
    int number = 1;
    juce::String text;
    int syllabic = Syllabic::single;
    bool extend = false;
};

// A rest, a note or a chord of one voice at one position.
struct Event
{
    int start = 0;
    int duration = ticksPerQuarter;
    int type = NoteType::quarter;
    int dots = 0;
    int actualNotes = 0;
    int normalNotes = 0;
    bool rest = false;
    bool measureRest = false;
    int staff = 0;
    int voice = 1;
    int velocity = 80;
    std::vector<Pitch> pitches;
    juce::String dynamics;
    int notations = 0;
    int ornament = Ornament::none;
    int accidentalMark = noValue;
    bool wavyLine = false;
    int tremolo = 0;
    int tremoloStart = 0;
    bool tremoloStop = false;
    bool arpeggiate = false;
    std::vector<GraceNote> graceNotes;
    std::vector<Slur> slurs;
    std::vector<Lyric> lyrics;
};

struct Direction
{
    int kind = DirectionKind::words;
    int position = 0;
    int staff = 0;
    bool above = true;
    juce::String text;
    bool bold = false;
    bool italic = false;
    int number = 1;
    int octaveShift = 0;
};

struct Pedal
{
    int position = 0;
    int pedal = PedalType::damper;
    int action = PedalAction::down;
    int value = 127;
    bool line = false;
    bool sign = true;
    bool visible = true;
    bool sound = true;
    bool hook = true;          // a vertical hook where the pedal line starts and ends
    int staff = 0;
};

struct Harmony
{
    int position = 0;
    int staff = 0;
    int rootStep = 0;
    int rootAlter = 0;
    juce::String kind { "major" };
    juce::String text;
    bool hasBass = false;
    int bassStep = 0;
    int bassAlter = 0;
    juce::StringArray degrees;
    bool noChord = false;
};

struct ClefChange
{
    int position = 0;
    int staff = 0;
    int clef = Clef::treble;
};

// One part's content of one bar.
struct Measure
{
    std::vector<Event> events;
    std::vector<Pedal> pedals;
    std::vector<Direction> directions;
    std::vector<Harmony> harmonies;
    std::vector<ClefChange> clefChanges;
    int keyFifths = noValue;   // own key of a transposing part; 99 = the concert key
};

struct Part
{
    juce::String name;
    juce::String abbreviation;
    int program = 0;
    int channel = 1;
    bool percussion = false;
    int staves = 1;
    int transposeChromatic = 0;
    int transposeDiatonic = 0;
    int transposeOctave = 0;
    std::vector<int> clefs { Clef::treble };
    std::vector<Measure> measures;
};

struct Document
{
    juce::String title;
    juce::String movementTitle;
    juce::String composer;
    juce::String lyricist;
    juce::String arranger;
    std::vector<MeasureInfo> measureInfo;
    std::vector<Part> parts;
};
} // namespace Score
