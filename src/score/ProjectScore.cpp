#include "score/ProjectScore.h"

#include "model/MusicProject.h"
#include "score/ScoreKey.h"
#include "score/ScoreMath.h"
#include "score/ScoreNormalise.h"
#include "score/ScoreRhythm.h"
#include "score/ScoreVoices.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace Score
{
namespace
{
const char* const nothingToNotate = "The current song has no MIDI notes to notate.";

// ---- data tables -------------------------------------------------------------------------

struct ProgramKeyword
{
    const char* keyword;  // UTF-8
    int program;
};

// Searched top to bottom, each keyword alone against the track name and then the preset.
const ProgramKeyword programKeywords[] = {
    { "violoncello", 42 }, { "cello", 42 }, { "チェロ", 42 },
    { "viola", 41 }, { "ヴィオラ", 41 },
    { "violin", 40 }, { "バイオリン", 40 }, { "ヴァイオリン", 40 },
    { "contrabass", 43 }, { "double bass", 43 }, { "コントラバス", 43 },
    { "flute", 73 }, { "フルート", 73 },
    { "piccolo", 72 },
    { "oboe", 68 }, { "オーボエ", 68 },
    { "clarinet", 71 }, { "クラリネット", 71 },
    { "bassoon", 70 }, { "ファゴット", 70 },
    { "horn", 60 }, { "ホルン", 60 },
    { "trumpet", 56 }, { "トランペット", 56 },
    { "trombone", 57 }, { "トロンボーン", 57 },
    { "tuba", 58 }, { "チューバ", 58 },
    { "harp", 46 }, { "ハープ", 46 },
    { "timpani", 47 }, { "ティンパニ", 47 },
    { "choir", 52 }, { "合唱", 52 },
    { "strings", 48 }, { "弦", 48 },
    { "guitar", 24 }, { "ギター", 24 },
    { "bass", 33 }, { "ベース", 33 },
    { "organ", 19 }, { "オルガン", 19 },
    { "sax", 65 }, { "サックス", 65 },
    { "piano", 0 }, { "ピアノ", 0 },
};
static_assert (std::size (programKeywords) == 46);

struct Abbreviation
{
    const char* fullName;
    const char* shortName;
};

// Searched top to bottom as a case-insensitive prefix of the part name.
const Abbreviation abbreviations[] = {
    { "Violin", "Vln." }, { "Viola", "Vla." }, { "Violoncello", "Vc." }, { "Cello", "Vc." },
    { "Contrabass", "Cb." }, { "Double Bass", "Cb." }, { "Flute", "Fl." }, { "Piccolo", "Picc." },
    { "Oboe", "Ob." }, { "Clarinet", "Cl." }, { "Bassoon", "Bsn." }, { "Horn", "Hn." },
    { "Trumpet", "Tpt." }, { "Trombone", "Tbn." }, { "Tuba", "Tba." }, { "Timpani", "Timp." },
    { "Harp", "Hp." }, { "Piano", "Pno." }, { "Guitar", "Gtr." }, { "Bass", "Bass" },
    { "Drum", "Dr." }, { "Strings", "Str." }, { "Choir", "Ch." }, { "Organ", "Org." },
};
static_assert (std::size (abbreviations) == 24);

const char* const gmNotationNames[] = {
    "Piano", "Bright Piano", "Electric Grand", "Honky-tonk Piano", "Electric Piano", "Electric Piano 2",
    "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone",
    "Tubular Bells", "Dulcimer", "Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ",
    "Accordion", "Harmonica", "Bandoneon", "Nylon Guitar", "Steel Guitar", "Jazz Guitar", "Clean Guitar",
    "Muted Guitar", "Overdrive Guitar", "Distortion Guitar", "Guitar Harmonics", "Acoustic Bass",
    "Fingered Bass", "Picked Bass", "Fretless Bass", "Slap Bass", "Slap Bass 2", "Synth Bass", "Synth Bass 2",
    "Violin", "Viola", "Violoncello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Harp", "Timpani",
    "Strings", "Strings 2", "Synth Strings", "Synth Strings 2", "Choir Aahs", "Voice Oohs", "Synth Voice",
    "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "Horn in F", "Brass Section",
    "Synth Brass", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
    "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle",
    "Shakuhachi", "Whistle", "Ocarina", "Square Lead", "Saw Lead", "Calliope", "Chiff Lead", "Charang",
    "Voice Lead", "Fifths Lead", "Bass Lead", "New Age Pad", "Warm Pad", "Polysynth", "Choir Pad", "Bowed Pad",
    "Metal Pad", "Halo Pad", "Sweep Pad", "Rain", "Soundtrack", "Crystal", "Atmosphere", "Brightness",
    "Goblins", "Echoes", "Sci-fi", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle",
    "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal", "Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone", "Helicopter",
    "Applause", "Gunshot",
};
static_assert (std::size (gmNotationNames) == 128);

struct DrumPosition
{
    int midi;
    int step;
    int octave;
    bool x;
};

// Where each drum sound is written; any other sound is drawn as E5.
const DrumPosition drumPositions[] = {
    { 35, 3, 4, false }, { 36, 3, 4, false }, { 38, 0, 5, false }, { 40, 0, 5, false },
    { 37, 0, 5, true },  { 39, 1, 5, true },  { 41, 5, 4, false }, { 43, 5, 4, false },
    { 45, 1, 5, false }, { 47, 1, 5, false }, { 48, 2, 5, false }, { 50, 2, 5, false },
    { 42, 4, 5, true },  { 46, 4, 5, true },  { 44, 1, 4, true },
    { 49, 5, 5, true },  { 52, 5, 5, true },  { 55, 5, 5, true },  { 57, 5, 5, true },
    { 51, 3, 5, true },  { 53, 3, 5, true },  { 59, 3, 5, true },  { 54, 2, 5, true },  { 56, 2, 5, true },
};
static_assert (std::size (drumPositions) == 24);

// ---- text helpers ------------------------------------------------------------------------

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

bool containsAnyIgnoringCase (const juce::String& text, std::initializer_list<const char*> keywords)
{
    for (const auto* keyword : keywords)
        if (text.containsIgnoreCase (utf8 (keyword)))
            return true;
    return false;
}

bool isRightHandName (const juce::String& name) { return containsAnyIgnoringCase (name, { "right", "rh", "右手" }); }
bool isLeftHandName (const juce::String& name)  { return containsAnyIgnoringCase (name, { "left", "lh", "左手" }); }

// ---- capture -----------------------------------------------------------------------------

int scaledTick (juce::int64 songTick, double factor)
{
    return clampToInt (roundHalfEven ((double) songTick * factor));
}

std::optional<PedalChange> pedalChangeOf (const MidiClipEvent& event, juce::int64 clipStart, double factor)
{
    if (event.data.getSize() != 3)
        return std::nullopt;
    const auto* bytes = static_cast<const juce::uint8*> (event.data.getData());
    if ((bytes[0] & 0xF0) != 0xB0)
        return std::nullopt;

    PedalChange change;
    switch (bytes[1])
    {
        case 64: change.pedal = PedalType::damper; break;
        case 66: change.pedal = PedalType::sostenuto; break;
        case 67: change.pedal = PedalType::soft; break;
        default: return std::nullopt;
    }
    change.tick = scaledTick (clipStart + event.tick, factor);
    change.down = bytes[2] > 63;
    return change;
}

void captureClip (const MidiClip& clip, double factor, TrackCapture& capture)
{
    const juce::int64 clipStart = clip.startTick;
    const juce::int64 clipEnd = clipStart + clip.lengthTick;

    for (const auto& event : clip.midiEvents)
        if (event.tick >= 0 && event.tick <= clip.lengthTick)
            if (const auto change = pedalChangeOf (event, clipStart, factor))
                capture.pedals.push_back (*change);

    for (const auto& note : clip.notes)
    {
        if (note.startTick < 0 || note.startTick > (juce::int64) clip.lengthTick - 1)
            continue;
        const juce::int64 noteStart = clipStart + note.startTick;
        ScoreNoteSpan span;
        span.start = scaledTick (noteStart, factor);
        span.end = scaledTick (std::min (clipEnd, noteStart + std::max (1, note.durationTick)), factor);
        span.pitch = std::clamp (note.pitch, 0, 127);
        span.velocity = std::clamp (note.velocity, 1, 127);
        capture.notes.push_back (span);
    }
}

std::vector<int> takenTrackIndices (const MusicProject& project, const ProjectScoreOptions& options)
{
    std::vector<int> indices;
    if (options.activeTabOnly)
        indices = project.getActiveTabTrackIndices();
    if (indices.empty())
        for (int i = 0; i < (int) project.tracks.size(); ++i)
            indices.push_back (i);
    return indices;
}

std::vector<TrackCapture> captureTracks (const MusicProject& project, const ProjectScoreOptions& options)
{
    std::vector<TrackCapture> captures;
    for (const int index : takenTrackIndices (project, options))
    {
        if (index < 0 || index >= (int) project.tracks.size())
            continue;
        auto capture = captureTrack (project.tracks[(size_t) index], project.ppq);
        if (! capture.notes.empty())
            captures.push_back (std::move (capture));
    }
    return captures;
}

bool isPercussion (const Track& track)
{
    return track.instrument.midiChannel == 10 || track.role == "drums";
}

// ---- key ---------------------------------------------------------------------------------

ScoreKey songKey (const MusicProject& project, const std::vector<TrackCapture>& captures)
{
    if (project.keyRootNote != 0 || project.scale != "major")
    {
        ScoreKey key;
        key.minor = project.scale.containsIgnoreCase ("minor") || project.scale.containsIgnoreCase ("aeolian");
        key.keyFifths = majorKeyFifths (floorMod (project.keyRootNote + (key.minor ? 3 : 0), 12));
        return key;
    }

    std::vector<ScoreNoteSpan> pitched;
    for (const auto& capture : captures)
        if (! isPercussion (*capture.track))
            pitched.insert (pitched.end(), capture.notes.begin(), capture.notes.end());
    return detectScoreKey (pitched);
}

// ---- part plans --------------------------------------------------------------------------

struct StaffPlan
{
    std::vector<ScoreNoteSpan> notes;
    int clef = Clef::treble;
};

struct PartPlan
{
    juce::String name;
    int program = 0;
    bool percussion = false;
    std::vector<StaffPlan> staves;
    std::vector<PedalChange> pedals;
};

int programOf (const Track& track)
{
    if (track.instrument.gmProgram >= 0)
        return std::min (track.instrument.gmProgram, 127);
    for (const auto& row : programKeywords)
    {
        const auto keyword = utf8 (row.keyword);
        if (track.name.containsIgnoreCase (keyword) || track.instrument.preset.containsIgnoreCase (keyword))
            return row.program;
    }
    return 0;
}

bool inRange (int value, int lo, int hi) { return value >= lo && value <= hi; }

bool isKeyboardCandidate (int program, const juce::String& name)
{
    return inRange (program, 0, 7) || inRange (program, 16, 20) || program == 46
           || containsAnyIgnoringCase (name, { "piano", "ピアノ", "keys", "harp", "ハープ", "organ", "オルガン",
                                               "celesta", "harpsichord" });
}

int clefForSingleStaff (int program, const juce::String& name, int median)
{
    const bool low = median < 57 || isLeftHandName (name);
    int clef = low ? Clef::bass : Clef::treble;

    if (program == 41 || containsAnyIgnoringCase (name, { "viola", "ヴィオラ" }))
        clef = Clef::alto;
    else if (inRange (program, 32, 39) || program == 42 || program == 43 || program == 47 || program == 57
             || program == 58 || program == 70)
        clef = median < 68 ? Clef::bass : Clef::treble;
    else if (inRange (program, 24, 31))
        clef = Clef::trebleOctaveDown;

    if (program == 43 || containsAnyIgnoringCase (name, { "contrabass", "double bass", "コントラバス" }))
        clef = Clef::bassOctaveDown;
    return clef;
}

juce::String handPairName (const juce::String& trackName, int program)
{
    const auto trimmed = trackName.trim();
    const int slash = trimmed.indexOfChar ('/');
    const auto head = (slash < 0 ? trimmed : trimmed.substring (0, slash)).trim();
    if (head == trimmed || containsAnyIgnoringCase (head, { "right", "右手" }))
        return gmProgramName (program, false);
    return head;
}

void planSingleTrack (const TrackCapture& capture, PartPlan& plan)
{
    plan.pedals = capture.pedals;

    std::vector<int> pitches;
    for (const auto& note : capture.notes)
        pitches.push_back (note.pitch);
    std::sort (pitches.begin(), pitches.end());
    const int lowest = pitches.front();
    const int highest = pitches.back();
    const int median = pitches[pitches.size() / 2];

    if (isKeyboardCandidate (plan.program, capture.track->name) && lowest < 57 && highest > 64)
    {
        StaffPlan upper { {}, Clef::treble }, lower { {}, Clef::bass };
        for (const auto& note : capture.notes)
            (note.pitch >= 60 ? upper : lower).notes.push_back (note);
        plan.staves = { std::move (upper), std::move (lower) };
        return;
    }
    plan.staves = { StaffPlan { capture.notes, clefForSingleStaff (plan.program, capture.track->name, median) } };
}

std::vector<PartPlan> planParts (const std::vector<TrackCapture>& captures)
{
    std::vector<PartPlan> plans;
    for (size_t i = 0; i < captures.size(); ++i)
    {
        const auto& capture = captures[i];
        const auto& track = *capture.track;
        PartPlan plan;
        plan.program = programOf (track);
        plan.percussion = isPercussion (track);
        plan.name = track.name.trim();
        if (plan.name.isEmpty())
            plan.name = gmProgramName (plan.program, plan.percussion);

        if (plan.percussion)
        {
            plan.staves = { StaffPlan { capture.notes, Clef::percussion } };
        }
        else if (isRightHandName (track.name) && i + 1 < captures.size() && isLeftHandName (captures[i + 1].track->name))
        {
            const auto& left = captures[i + 1];
            plan.name = handPairName (track.name, plan.program);
            plan.staves = { StaffPlan { capture.notes, Clef::treble }, StaffPlan { left.notes, Clef::bass } };
            plan.pedals = capture.pedals;
            plan.pedals.insert (plan.pedals.end(), left.pedals.begin(), left.pedals.end());
            ++i;
        }
        else
        {
            planSingleTrack (capture, plan);
        }
        plans.push_back (std::move (plan));
    }
    return plans;
}

juce::String abbreviationOf (const juce::String& partName)
{
    const auto name = partName.trim();
    if (name.length() <= 5)
        return name;
    for (const auto& row : abbreviations)
    {
        const juce::String full (row.fullName);
        if (name.startsWithIgnoreCase (full))
            return juce::String (row.shortName) + name.substring (full.length());
    }
    return name.substring (0, 3) + ".";
}

// ---- bars --------------------------------------------------------------------------------

struct ScoreFrame
{
    MeasureInfo bar;           // template with the key
    int barLength = 1920;
    int barCount = 1;
    int scoreLength = 1920;    // barCount × barLength, within the int range
    int lastBeat = 0;          // grids cover beats 0..lastBeat
    ScoreKey key;
    int rhythm = 0;
    bool closeGaps = false;

    juce::int64 barStart (int bar) const { return (juce::int64) bar * barLength; }
};

ScoreFrame frameOf (const MusicProject& project, const std::vector<TrackCapture>& captures,
                    const ProjectScoreOptions& options)
{
    ScoreFrame frame;
    frame.key = songKey (project, captures);
    frame.bar.beats = std::clamp (project.numerator, 1, 32);
    frame.bar.beatType = std::clamp (project.denominator, 1, 32);
    frame.bar.keyFifths = frame.key.keyFifths;
    frame.bar.minor = frame.key.minor;
    frame.rhythm = options.rhythm;
    frame.closeGaps = options.closeGaps;

    juce::int64 end = std::numeric_limits<int>::min();
    for (const auto& capture : captures)
        for (const auto& note : capture.notes)
            end = std::max<juce::int64> (end, note.end);

    // Bars and score length in 64 bits: a far-out note must not wrap the bar count; the score
    // is capped at the last whole bar that fits the int range.
    frame.barLength = frame.bar.beats * ticksPerWhole / frame.bar.beatType;
    const juce::int64 maxBars = std::numeric_limits<int>::max() / frame.barLength;
    const juce::int64 neededBars = end > 0 ? (end + frame.barLength - 1) / frame.barLength : 1;
    frame.barCount = (int) std::clamp<juce::int64> (neededBars, 1, maxBars);
    frame.scoreLength = frame.barCount * frame.barLength;
    frame.lastBeat = frame.scoreLength / ticksPerQuarter + 1;
    return frame;
}

std::vector<MeasureInfo> measureInfoOf (const ScoreFrame& frame, float tempoBpm)
{
    std::vector<MeasureInfo> bars ((size_t) frame.barCount, frame.bar);
    bars.front().tempo = (double) tempoBpm;
    return bars;
}

// ---- staff pipeline ----------------------------------------------------------------------

std::vector<ScoreNoteSpan> quantizeNotes (std::vector<ScoreNoteSpan> notes, const BeatGrid& grid, int scoreLength)
{
    std::vector<ScoreNoteSpan> kept;
    kept.reserve (notes.size());
    for (auto note : notes)
    {
        const int start = quantizeTick (note.start, grid);
        juce::int64 end = quantizeTick (note.end, grid);
        if (end <= start)
            end = (juce::int64) start + gridStepAt (start, grid);
        if (start >= scoreLength)
            continue;
        note.start = start;
        note.end = (int) std::min<juce::int64> (end, scoreLength);
        kept.push_back (note);
    }
    return kept;
}

const char* dynamicFor (int meanVelocity)
{
    if (meanVelocity <= 39)  return "pp";
    if (meanVelocity <= 57)  return "p";
    if (meanVelocity <= 73)  return "mp";
    if (meanVelocity <= 89)  return "mf";
    if (meanVelocity <= 107) return "f";
    return "ff";
}

Pitch drumPitch (int midi)
{
    Pitch pitch;
    pitch.midi = midi;
    pitch.step = 2;
    pitch.octave = 5;
    for (const auto& row : drumPositions)
    {
        if (row.midi != midi)
            continue;
        pitch.step = row.step;
        pitch.octave = row.octave;
        pitch.xNotehead = row.x;
        break;
    }
    return pitch;
}

Pitch spelledPitch (int midi, const ScoreKey& key)
{
    Pitch pitch;
    pitch.midi = midi;
    const auto spelled = spellPitch (midi, key.keyFifths, key.minor);
    pitch.step = spelled.step;
    pitch.alter = spelled.alter;
    pitch.octave = spelled.octave;
    return pitch;
}

// Writes one staff of a part into its measures.
class StaffNotator
{
public:
    StaffNotator (const ScoreFrame& f, Part& p, int staffIndex, juce::String& lastDynamic)
        : frame (f), part (p), staff (staffIndex), lastPlacedDynamic (lastDynamic) {}

    void notate (const StaffPlan& plan)
    {
        const auto grid = detectBeatGrid (plan.notes, frame.lastBeat, frame.rhythm);
        triplets = tripletBeatsOf (grid);

        auto notes = plan.notes;
        if (frame.closeGaps && ! part.percussion)
            notes = closeSmallGaps (std::move (notes));
        notes = quantizeNotes (std::move (notes), grid, frame.scoreLength);

        const auto voices = part.percussion ? splitDrumVoices (notes, grid)
                                            : assignVoices (buildChords (notes), 2);

        for (size_t v = 0; v < voices.size(); ++v)
        {
            if (v > 0 && voices[v].empty())
                continue;
            size_t first = 0;
            for (int bar = 0; bar < frame.barCount; ++bar)
                notateBar (voices[v], (int) v, bar, first);
        }
    }

private:
    const ScoreFrame& frame;
    Part& part;
    const int staff;
    juce::String& lastPlacedDynamic;
    TripletBeats triplets;

    RestTarget restTarget (int voiceIndex, int bar) const
    {
        RestTarget target;
        target.barStartTick = (int) frame.barStart (bar);
        target.bar = frame.bar;
        target.tripletBeats = &triplets;
        target.staff = staff;
        target.voiceIndex = voiceIndex;
        target.measure = &part.measures[(size_t) bar];
        return target;
    }

    void addWholeBarRest (Measure& measure) const
    {
        Event rest;
        rest.rest = true;
        rest.measureRest = true;
        rest.start = 0;
        rest.duration = frame.barLength;
        rest.type = NoteType::whole;
        rest.staff = staff;
        rest.voice = 1;
        measure.events.push_back (std::move (rest));
    }

    // first: index of the voice's first chord that may still reach this bar (chords are
    // ordered and do not overlap, so the scan only moves forward).
    void notateBar (const ScoreVoice& voice, int voiceIndex, int bar, size_t& first)
    {
        auto& measure = part.measures[(size_t) bar];
        const juce::int64 barStart = frame.barStart (bar);
        const juce::int64 barEnd = barStart + frame.barLength;

        while (first < voice.size() && voice[first].end <= barStart)
            ++first;
        size_t last = first;
        while (last < voice.size() && voice[last].start < barEnd)
            ++last;

        // A drum stroke sounding on past the bar line is not struck again in the next bar.
        std::vector<const ScoreChord*> chords;
        juce::int64 velocitySum = 0;
        for (size_t i = first; i < last; ++i)
            if (voice[i].end > barStart && ! (part.percussion && voice[i].start < barStart))
            {
                chords.push_back (&voice[i]);
                velocitySum += voice[i].velocity;
            }

        if (chords.empty())
        {
            if (voiceIndex == 0)
                addWholeBarRest (measure);
            return;
        }

        const juce::String barDynamic (dynamicFor ((int) (velocitySum / (juce::int64) chords.size())));
        bool dynamicDecided = ! (staff == 0 && voiceIndex == 0);
        const auto rests = restTarget (voiceIndex, bar);
        juce::int64 cursor = barStart;

        for (const auto* chord : chords)
        {
            const juce::int64 from = std::max<juce::int64> (chord->start, barStart);
            const juce::int64 to = std::min<juce::int64> (chord->end, barEnd);
            if (from < cursor)
                continue;
            if (cursor < from)
                fillRests (rests, (int) cursor, (int) from);

            auto pieces = splitIntoNoteValues ((int) (from - barStart), (int) (to - from), frame.bar,
                                               triplets, false, (int) barStart);
            // A drum stroke is written as its first value and the rest of its span as rests: drum
            // notes are never tied, so each further value would be a further stroke.
            const bool strokeCut = part.percussion && pieces.size() > 1;
            if (strokeCut)
                pieces.resize (1);
            for (size_t j = 0; j < pieces.size(); ++j)
            {
                const bool continues = j > 0 || chord->start < barStart;
                const bool goesOn = j + 1 < pieces.size() || chord->end > barEnd;
                auto event = noteEvent (pieces[j], *chord, voiceIndex, continues, goesOn);
                if (! dynamicDecided && ! continues)
                {
                    dynamicDecided = true;
                    if (barDynamic != lastPlacedDynamic)
                    {
                        event.dynamics = barDynamic;
                        lastPlacedDynamic = barDynamic;
                    }
                }
                measure.events.push_back (std::move (event));
            }
            if (strokeCut)
                fillRests (rests, (int) barStart + pieces[0].start + pieces[0].duration, (int) to);
            cursor = to;
        }
        if (cursor < barEnd)
            fillRests (rests, (int) cursor, (int) barEnd);
    }

    Event noteEvent (const NoteValuePiece& piece, const ScoreChord& chord, int voiceIndex,
                     bool continues, bool goesOn) const
    {
        Event event;
        event.start = piece.start;
        event.duration = piece.duration;
        event.type = piece.type;
        event.dots = piece.dots;
        if (piece.triplet)
        {
            event.actualNotes = 3;
            event.normalNotes = 2;
        }
        event.staff = staff;
        event.voice = voiceIndex + 1;
        event.velocity = chord.velocity;
        for (const int midi : chord.pitches)
        {
            auto pitch = part.percussion ? drumPitch (midi) : spelledPitch (midi, frame.key);
            if (! part.percussion)
            {
                pitch.tieStop = continues;
                pitch.tieStart = goesOn;
            }
            event.pitches.push_back (pitch);
        }
        return event;
    }
};

void addPedalMarks (const PartPlan& plan, const ScoreFrame& frame, Part& part)
{
    if (plan.percussion || plan.pedals.empty())
        return;

    const auto grid = detectBeatGrid (plan.staves.back().notes, frame.lastBeat, frame.rhythm);
    for (const auto& mark : buildPedalMarks (plan.pedals, grid))
    {
        const int bar = std::clamp (mark.tick / frame.barLength, 0, frame.barCount - 1);
        Pedal pedal;
        pedal.position = clampToInt (std::clamp<juce::int64> ((juce::int64) mark.tick - frame.barStart (bar), 0,
                                                              frame.barLength));
        pedal.pedal = mark.pedal;
        pedal.action = mark.action;
        pedal.value = 127;
        pedal.staff = part.staves - 1;
        part.measures[(size_t) bar].pedals.push_back (pedal);
    }
}

std::vector<Part> notateParts (const std::vector<PartPlan>& plans, const ScoreFrame& frame)
{
    std::vector<Part> parts;
    int channel = 1;
    for (const auto& plan : plans)
    {
        Part part;
        part.name = plan.name;
        part.abbreviation = abbreviationOf (plan.name);
        part.program = plan.program;
        part.percussion = plan.percussion;
        if (plan.percussion)
        {
            part.channel = 10;
        }
        else
        {
            part.channel = channel;
            channel = channel % 16 + 1;
            if (channel == 10)
                channel = 11;
        }
        part.staves = (int) plan.staves.size();
        part.clefs.clear();
        for (const auto& staff : plan.staves)
            part.clefs.push_back (staff.clef);
        part.measures.resize ((size_t) frame.barCount);

        juce::String lastDynamic;
        for (size_t s = 0; s < plan.staves.size(); ++s)
            StaffNotator (frame, part, (int) s, lastDynamic).notate (plan.staves[s]);
        addPedalMarks (plan, frame, part);
        parts.push_back (std::move (part));
    }
    return parts;
}
} // namespace

TrackCapture captureTrack (const Track& track, int ppq)
{
    TrackCapture capture;
    capture.track = &track;
    const double factor = (double) ticksPerQuarter / (double) std::max (1, ppq);
    for (const auto& clip : track.clips)
        if (! clip.clipMuted)
            captureClip (clip, factor, capture);
    if (capture.notes.empty())
        capture.pedals.clear();
    return capture;
}
} // namespace Score

juce::Result buildProjectScore (const MusicProject& project, const Score::ProjectScoreOptions& options,
                                Score::Document& document)
{
    using namespace Score;
    const auto captures = captureTracks (project, options);
    if (captures.empty())
        return juce::Result::fail (nothingToNotate);

    const auto frame = frameOf (project, captures, options);

    Document score;
    score.title = options.title.isNotEmpty() ? options.title : juce::String ("Untitled");
    score.measureInfo = measureInfoOf (frame, project.tempoBpm);
    score.parts = notateParts (planParts (captures), frame);
    normaliseDocument (score);

    document = std::move (score);
    return juce::Result::ok();
}

Score::Document buildProjectScore (const MusicProject& project, const Score::ProjectScoreOptions& options)
{
    Score::Document document;
    buildProjectScore (project, options, document);
    return document;
}

juce::String gmProgramName (int program, bool percussion)
{
    if (percussion)
        return "Drum Set";
    return Score::gmNotationNames[std::clamp (program, 0, 127)];
}
