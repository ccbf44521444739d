#include "score/MusicXmlReader.h"
#include "core/NumberText.h"

#include "core/XmlReader.h"
#include "platform/RegularFileOpen.h"
#include "score/MusicXmlDirections.h"
#include "score/ScoreDocument.h"
#include "score/ScoreMath.h"
#include "score/ScoreMidi.h"
#include "score/ScoreNormalise.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

using namespace Score;
using Score::XmlRead::child;
using Score::XmlRead::children;
using Score::XmlRead::childText;
using Score::XmlRead::durationToTicks;
using Score::XmlRead::hasTag;

namespace
{
constexpr int maxNestingDepth = 512;
constexpr juce::int64 maxContainerBytes = 1048576;
constexpr juce::int64 maxScoreBytes = 67108864;

// The step of a text's first character after white space (0 for none or an unknown one).
int stepIndexOf (juce::juce_wchar firstCharacter)
{
    const auto first = juce::CharacterFunctions::toUpperCase (firstCharacter);
    static constexpr char steps[] = "CDEFGAB";
    for (int i = 0; i < 7; ++i)
        if (first == (juce::juce_wchar) steps[i])
            return i;
    return 0;
}

int stepIndex (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isEmpty() ? 0 : stepIndexOf (trimmed[0]);
}

int roundedInt (const juce::String& text)
{
    return clampToInt (roundHalfEven (NumberText::leadingDouble (text)));
}

// The per-note fields read from an element's text in place when it is one text node (the usual
// form), with the results of the String forms above: the trimmed text's getIntValue, leadingDouble
// and stepIndex. A missing element reads as empty text.
int intOf (const XmlReader::Node* element)
{
    if (element == nullptr)
        return 0;
    if (const auto* text = element->singleText())
        return juce::CharacterFunctions::getIntValue<int> (juce::CharPointer_UTF8 (text));
    return element->getAllSubText().trim().getIntValue();
}

double leadingDoubleOf (const XmlReader::Node* element)
{
    if (element == nullptr)
        return 0.0;
    if (const auto* text = element->singleText())
        return NumberText::leadingDouble (text);
    return NumberText::leadingDouble (element->getAllSubText().trim());
}

int stepIndexOf (const XmlReader::Node* element)
{
    if (element == nullptr)
        return 0;
    if (const auto* text = element->singleText())
        return stepIndexOf (*juce::CharPointer_UTF8 (text).findEndOfWhitespace());
    return stepIndex (element->getAllSubText());
}

int readClef (const XmlReader::Node& clef)
{
    const auto sign = childText (clef, "sign").toUpperCase();
    const int line = childText (clef, "line").getIntValue();
    const bool octaveDown = childText (clef, "clef-octave-change").getIntValue() < 0;
    if (sign == "F")
        return octaveDown ? Clef::bassOctaveDown : Clef::bass;
    if (sign == "C")
        return line == 4 ? Clef::tenor : Clef::alto;
    if (sign == "PERCUSSION")
        return Clef::percussion;
    return octaveDown ? Clef::trebleOctaveDown : Clef::treble;
}

int noteTypeFromName (const juce::String& name)
{
    static const char* const names[] { "whole", "half", "quarter", "eighth", "16th", "32nd", "64th" };
    for (int i = 0; i < 7; ++i)
        if (name == names[i])
            return i;
    if (name == "breve")
        return NoteType::whole;
    return -1;
}

std::pair<int, int> nearestNoteValue (int ticks)
{
    static constexpr int table[][3] { { 1920, 0, 0 }, { 2880, 0, 1 }, { 1440, 1, 1 }, { 960, 1, 0 }, { 720, 2, 1 },
                                      { 480, 2, 0 },  { 360, 3, 1 },  { 240, 3, 0 },  { 180, 4, 1 }, { 120, 4, 0 },
                                      { 90, 5, 1 },   { 60, 5, 0 },   { 30, 6, 0 } };
    int best = 0;
    juce::int64 bestDistance = -1;
    for (int i = 0; i < 13; ++i)
    {
        const juce::int64 distance = std::abs ((juce::int64) ticks - table[i][0]);
        if (bestDistance < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return { table[best][1], table[best][2] };
}

int barStyleFromName (const juce::String& name)
{
    static const char* const names[] { "regular", "dotted", "dashed", "heavy", "light-light", "light-heavy",
                                       "heavy-light", "heavy-heavy", "tick", "short", "none" };
    for (int i = 0; i < 11; ++i)
        if (name == names[i])
            return i;
    return 0;
}

std::vector<int> parseEndingNumbers (const juce::String& attribute)
{
    std::vector<int> numbers;
    juce::StringArray tokens;
    tokens.addTokens (attribute, ", ", "");
    tokens.removeEmptyStrings();
    for (const auto& token : tokens)
    {
        const int dash = token.indexOfChar ('-');
        if (dash >= 0)
        {
            const int first = token.substring (0, dash).getIntValue();
            const int last = token.substring (dash + 1).getIntValue();
            for (int i = first; i > 0 && i <= last && i < 20; ++i)
                numbers.push_back (i);
        }
        else if (const int value = token.getIntValue(); value > 0)
        {
            numbers.push_back (value);
        }
    }
    return numbers;
}

void propagateEndings (Document& doc)
{
    std::vector<int> current;
    for (auto& info : doc.measureInfo)
    {
        if (info.endingStart)
            current = info.endingNumbers;
        if (! current.empty())
            info.endingNumbers = current;
        if (info.endingStop || info.endingDiscontinue)
            current.clear();
    }
    const MeasureInfo* anchor = nullptr;
    for (auto it = doc.measureInfo.rbegin(); it != doc.measureInfo.rend(); ++it)
    {
        if (it->endingNumbers.empty())
        {
            anchor = nullptr;
            continue;
        }
        if (anchor == nullptr)
            anchor = &*it;
        it->lastEnding = it->endingNumbers == anchor->endingNumbers;
    }
}

// The exact, case-sensitive tag test of the element loops, on the name's bytes.
bool isTag (const char* tag, const char* name) noexcept
{
    return std::strcmp (tag, name) == 0;
}

constexpr int stepSemitones[7] { 0, 2, 4, 5, 7, 9, 11 };

// The children of a note that the reader looks at, found in one walk over them: the first of each
// name, as child() finds it.
struct NoteChildren
{
    enum Name { chord, staff, voice, grace, duration, pitch, unpitched, instrument, notehead, rest, type,
                timeModification, cue, tie, dot, notations, lyric, count };
    const XmlReader::Node* first[count] {};

    explicit NoteChildren (const XmlReader::Node& note) noexcept
    {
        static constexpr const char* names[count] { "chord", "staff", "voice", "grace", "duration", "pitch", "unpitched",
                                                    "instrument", "notehead", "rest", "type", "time-modification", "cue", "tie",
                                                    "dot", "notations", "lyric" };
        for (auto* c = note.getFirstChildElement(); c != nullptr; c = c->getNextElement())
            for (int i = 0; i < count; ++i)
                if (first[i] == nullptr && hasTag (*c, names[i]))
                {
                    first[i] = c;
                    break;
                }
    }

    const XmlReader::Node* operator[] (Name name) const noexcept { return first[name]; }

    // All the children of that name, in order (the walk starts at the first of them).
    XmlRead::NamedChildren all (Name name, const char* tagName) const noexcept { return { first[name], tagName }; }

    juce::String text (Name name) const
    {
        return first[name] != nullptr ? first[name]->getAllSubText().trim() : juce::String();
    }
};

struct PartListEntry
{
    juce::String name, abbreviation;
    int program = 0;
    int channel = 1;
    std::map<juce::String, int> unpitched;
};

// Everything one call of read() keeps while it walks the parts.
struct Reader
{
    Document doc;
    std::map<juce::String, PartListEntry> partList;
    std::vector<int> longest;
    bool concertKeySettled = false;
    int keyPart = -1;  // index of the first pitched part: its key stands until an untransposed part's

    // Per part.
    Part* part = nullptr;
    const PartListEntry* entry = nullptr;
    int divisions = 1, fifths = 0, velocity = 80;
    bool minor = false;
    bool pedalDown[3] { false, false, false };
    std::map<int, int> firstClef, currentClef;
    std::map<std::pair<int, juce::String>, int> voiceNumbers;  // (staff, voice text) → voice
    int voicesPerStaff[4] { 0, 0, 0, 0 };
    std::map<std::pair<int, juce::String>, std::vector<GraceNote>> pendingGrace;

    // Per measure.
    int pos = 0, maxPos = 0, lastStart = 0, lastEvent = -1;
    std::map<int, juce::String> pendingDynamics;

    void readHeader (const XmlReader::Node& root)
    {
        if (const auto* work = child (root, "work"))
            doc.title = childText (*work, "work-title");
        const auto movement = childText (root, "movement-title");
        if (doc.title.isEmpty())
            doc.title = movement;
        else if (movement.isNotEmpty() && movement != doc.title)
            doc.movementTitle = movement;
        if (const auto* identification = child (root, "identification"))
            for (auto* creator : children (*identification, "creator"))
            {
                const auto type = creator->getStringAttribute ("type");
                const auto text = creator->getAllSubText().trim();
                if (type == "composer")
                    doc.composer = text;
                else if (type == "lyricist" || type == "poet")
                    doc.lyricist = text;
                else if (type == "arranger")
                    doc.arranger = text;
            }
    }

    void readPartList (const XmlReader::Node& root)
    {
        const auto* list = child (root, "part-list");
        if (list == nullptr)
            return;
        for (auto* scorePart : children (*list, "score-part"))
        {
            PartListEntry e;
            e.name = childText (*scorePart, "part-name");
            e.abbreviation = childText (*scorePart, "part-abbreviation");
            bool programFound = false;
            for (auto* midi : children (*scorePart, "midi-instrument"))
            {
                if (! programFound)
                {
                    if (const auto channel = childText (*midi, "midi-channel"); channel.isNotEmpty())
                        e.channel = juce::jlimit (1, 16, channel.getIntValue());
                    if (const auto program = childText (*midi, "midi-program"); program.isNotEmpty())
                    {
                        e.program = juce::jlimit (0, 127, program.getIntValue() - 1);
                        programFound = true;
                    }
                }
                if (const auto unpitched = childText (*midi, "midi-unpitched"); unpitched.isNotEmpty())
                    e.unpitched[midi->getStringAttribute ("id")] = unpitched.getIntValue() - 1;
            }
            partList[scorePart->getStringAttribute ("id")] = e;
        }
    }

    bool readNotePitch (const NoteChildren& note, Pitch& pitch)
    {
        bool has = false;
        if (const auto* p = note[NoteChildren::pitch])
        {
            pitch.step = stepIndexOf (child (*p, "step"));
            pitch.alter = clampToInt (roundHalfEven (leadingDoubleOf (child (*p, "alter"))));
            pitch.octave = intOf (child (*p, "octave"));
            pitch.midi = clampToInt (12 * ((juce::int64) pitch.octave + 1) + stepSemitones[pitch.step] + pitch.alter
                                     + part->transposeChromatic + 12 * (juce::int64) part->transposeOctave);
            has = true;
        }
        else if (const auto* u = note[NoteChildren::unpitched])
        {
            part->percussion = true;
            pitch.step = stepIndexOf (child (*u, "display-step"));
            pitch.octave = intOf (child (*u, "display-octave"));
            pitch.midi = clampToInt (12 * ((juce::int64) pitch.octave + 1) + stepSemitones[pitch.step]);
            if (const auto* instrument = note[NoteChildren::instrument])
                if (auto it = entry->unpitched.find (instrument->getStringAttribute ("id"));
                    it != entry->unpitched.end() && it->second >= 0)
                    pitch.midi = it->second;
            has = true;
        }
        if (! has)
            return false;
        const auto head = note.text (NoteChildren::notehead);
        if (head == "x" || head == "cross")
            pitch.notehead = Notehead::x;
        else if (head == "diamond")
            pitch.notehead = Notehead::diamond;
        else if (head == "slash")
            pitch.notehead = Notehead::slash;
        else if (head == "triangle" || head == "inverted triangle")
            pitch.notehead = Notehead::triangle;
        else
            pitch.notehead = Notehead::normal;
        pitch.xNotehead = pitch.notehead == Notehead::x;
        pitch.midi = juce::jlimit (0, 127, pitch.midi);
        return true;
    }

    void readAttributes (const XmlReader::Node& attributes, MeasureInfo& info, Measure& measure)
    {
        if (const auto text = childText (attributes, "divisions"); text.isNotEmpty())
            divisions = std::max (1, text.getIntValue() < 2 ? 1 : text.getIntValue());
        if (const auto* transpose = child (attributes, "transpose"))
        {
            part->transposeChromatic = childText (*transpose, "chromatic").getIntValue();
            part->transposeDiatonic = childText (*transpose, "diatonic").getIntValue();
            part->transposeOctave = childText (*transpose, "octave-change").getIntValue()
                                    - (child (*transpose, "double") != nullptr ? 1 : 0);
        }
        if (const auto* key = child (attributes, "key"))
            if (const auto text = childText (*key, "fifths"); text.isNotEmpty())
            {
                fifths = juce::jlimit (-7, 7, text.getIntValue());
                minor = childText (*key, "mode").equalsIgnoreCase ("minor");
            }
        if (const auto* time = child (attributes, "time"))
        {
            juce::StringArray parts;
            parts.addTokens (childText (*time, "beats"), "+", "");
            juce::int64 sum = 0;
            for (const auto& p : parts)
                sum += std::max (0, p.trim().getIntValue());
            const int beatType = childText (*time, "beat-type").getIntValue();
            if (sum > 0 && beatType > 0)
            {
                info.beats = (int) std::min<juce::int64> (sum, 32);
                info.beatType = std::min (beatType, 32);
            }
        }
        if (const auto text = childText (attributes, "staves"); text.isNotEmpty())
            part->staves = juce::jlimit (1, 4, text.getIntValue());
        for (auto* clefElement : children (attributes, "clef"))
        {
            const int staff = juce::jlimit (0, 3, clefElement->getIntAttribute ("number", 1) - 1);
            const int clef = readClef (*clefElement);
            if (clef == Clef::percussion)
                part->percussion = true;
            if (firstClef.count (staff) == 0)
                firstClef[staff] = clef;
            else if (currentClef[staff] != clef)
                measure.clefChanges.push_back ({ pos, staff, clef });
            currentClef[staff] = clef;
        }
    }

    void readHarmony (const XmlReader::Node& element, Measure& measure)
    {
        Harmony h;
        h.position = pos;
        h.staff = std::max (0, childText (element, "staff").getIntValue() - 1);
        const auto* root = child (element, "root");
        if (root != nullptr)
        {
            h.rootStep = stepIndex (childText (*root, "root-step"));
            h.rootAlter = roundedInt (childText (*root, "root-alter"));
        }
        if (const auto* kind = child (element, "kind"))
        {
            h.kind = kind->getAllSubText().trim();
            h.text = kind->getStringAttribute ("text");
            h.noChord = h.kind == "none";
        }
        if (const auto* bass = child (element, "bass"))
        {
            h.hasBass = true;
            h.bassStep = stepIndex (childText (*bass, "bass-step"));
            h.bassAlter = roundedInt (childText (*bass, "bass-alter"));
        }
        for (auto* degree : children (element, "degree"))
            h.degrees.add (childText (*degree, "degree-type") + " " + childText (*degree, "degree-value") + " "
                           + juce::String (roundedInt (childText (*degree, "degree-alter"))));
        if (root != nullptr || h.noChord)
            measure.harmonies.push_back (h);
    }

    void readBarline (const XmlReader::Node& barline, MeasureInfo& info)
    {
        const auto location = barline.getStringAttribute ("location", "right");
        if (location != "left")
            if (const auto* style = child (barline, "bar-style"))
            {
                info.barStyle = barStyleFromName (style->getAllSubText().trim());
                info.hasBarStyle = true;
            }
        if (const auto* repeat = child (barline, "repeat"))
        {
            if (repeat->getStringAttribute ("direction") == "forward")
                info.repeatForward = true;
            else
            {
                info.repeatBackward = true;
                info.repeatTimes = juce::jlimit (2, 16, repeat->getIntAttribute ("times", 2));
            }
        }
        if (const auto* ending = child (barline, "ending"))
        {
            const auto type = ending->getStringAttribute ("type");
            if (type == "start")
            {
                info.endingStart = true;
                info.endingNumbers = parseEndingNumbers (ending->getStringAttribute ("number"));
                info.endingText = ending->getAllSubText().trim();
            }
            else if (type == "stop")
                info.endingStop = true;
            else if (type == "discontinue")
                info.endingDiscontinue = true;
        }
        if (child (barline, "segno") != nullptr)
            info.segno = true;
        if (child (barline, "coda") != nullptr)
            info.coda = true;
    }

    void readNotations (const NoteChildren& note, Event& event, Pitch& pitch)
    {
        for (auto* notations : note.all (NoteChildren::notations, "notations"))
        {
            for (auto* item : notations->getChildIterator())
            {
                const char* const tag = item->tag;
                if (isTag (tag, "slur"))
                {
                    const auto type = item->getStringAttribute ("type");
                    if (type == "start" || type == "stop")
                        event.slurs.push_back ({ item->getIntAttribute ("number", 1), type == "start" });
                }
                else if (isTag (tag, "fermata"))
                {
                    event.notations |= NotationFlag::fermata;
                    if (item->getStringAttribute ("type") == "inverted")
                        event.notations |= NotationFlag::fermataInverted;
                }
                else if (isTag (tag, "arpeggiate"))
                {
                    event.arpeggiate = true;
                }
                else if (isTag (tag, "articulations"))
                {
                    static constexpr std::pair<const char*, int> bits[] {
                        { "staccato", NotationFlag::staccato }, { "staccatissimo", NotationFlag::staccatissimo },
                        { "spiccato", NotationFlag::spiccato }, { "accent", NotationFlag::accent },
                        { "strong-accent", NotationFlag::strongAccent }, { "tenuto", NotationFlag::tenuto },
                        { "detached-legato", NotationFlag::detachedLegato }, { "breath-mark", NotationFlag::breathMark },
                        { "caesura", NotationFlag::caesura }, { "stress", NotationFlag::stress }
                    };
                    for (const auto& [name, bit] : bits)
                        if (child (*item, name) != nullptr)
                            event.notations |= bit;
                }
                else if (isTag (tag, "technical"))
                {
                    static constexpr std::pair<const char*, int> bits[] {
                        { "up-bow", NotationFlag::upBow }, { "down-bow", NotationFlag::downBow },
                        { "harmonic", NotationFlag::harmonic }, { "open-string", NotationFlag::openString },
                        { "stopped", NotationFlag::stopped }, { "snap-pizzicato", NotationFlag::snapPizzicato }
                    };
                    for (const auto& [name, bit] : bits)
                        if (child (*item, name) != nullptr)
                            event.notations |= bit;
                    if (const auto* fingering = child (*item, "fingering"))
                        pitch.fingering = fingering->getAllSubText().trim();
                }
                else if (isTag (tag, "ornaments"))
                {
                    static constexpr std::pair<const char*, int> kinds[] {
                        { "trill-mark", Ornament::trill }, { "mordent", Ornament::mordent },
                        { "inverted-mordent", Ornament::invertedMordent }, { "turn", Ornament::turn },
                        { "delayed-turn", Ornament::turn }, { "inverted-turn", Ornament::invertedTurn },
                        { "delayed-inverted-turn", Ornament::invertedTurn }
                    };
                    int found = Ornament::none;
                    for (auto* o : item->getChildIterator())
                    {
                        for (const auto& [name, kind] : kinds)
                            if (found == Ornament::none && hasTag (*o, name))
                                found = kind;
                    }
                    if (found != Ornament::none)
                        event.ornament = found;
                    if (const auto* wavy = child (*item, "wavy-line"))
                    {
                        if (event.ornament == Ornament::none)
                            event.ornament = Ornament::trill;
                        if (wavy->getStringAttribute ("type") == "start")
                            event.wavyLine = true;
                    }
                    if (const auto* mark = child (*item, "accidental-mark"))
                    {
                        const auto text = mark->getAllSubText().trim();
                        event.accidentalMark = text == "sharp" ? 1 : text == "flat" ? -1 : text == "natural" ? 0
                                             : text == "double-sharp" ? 2 : text == "flat-flat" ? -2 : noValue;
                    }
                    if (const auto* tremolo = child (*item, "tremolo"))
                    {
                        const int strokes = juce::jlimit (1, 4, tremolo->getAllSubText().trim().getIntValue());
                        const auto type = tremolo->getStringAttribute ("type", "single");
                        if (type == "start")
                            event.tremoloStart = strokes;
                        else if (type == "stop")
                            event.tremoloStop = true;
                        else if (type != "unmeasured")
                            event.tremolo = strokes;
                    }
                }
            }
        }
    }

    void readNote (const XmlReader::Node& note, const NoteChildren& kids, MeasureInfo& info, Measure& measure)
    {
        const bool chord = kids[NoteChildren::chord] != nullptr;
        const int staff = juce::jlimit (0, 3, intOf (kids[NoteChildren::staff]) - 1);
        auto voiceText = kids.text (NoteChildren::voice);
        if (voiceText.isEmpty())
            voiceText = "1";
        const std::pair<int, juce::String> voiceKey { staff, voiceText };

        if (const auto* grace = kids[NoteChildren::grace])
        {
            Pitch pitch;
            if (! readNotePitch (kids, pitch))
                return;
            auto& list = pendingGrace[voiceKey];
            if (! chord || list.empty())
            {
                GraceNote g;
                g.slash = grace->getStringAttribute ("slash") == "yes";
                const int type = noteTypeFromName (kids.text (NoteChildren::type));
                g.type = type < 0 ? NoteType::eighth : type;
                list.push_back (g);
            }
            list.back().pitches.push_back (pitch);
            return;
        }

        const int d = std::max (0, durationToTicks (leadingDoubleOf (kids[NoteChildren::duration]), divisions));
        const int start = chord ? lastStart : pos;
        auto voiceIt = voiceNumbers.find (voiceKey);
        if (voiceIt == voiceNumbers.end())
        {
            ++voicesPerStaff[staff];
            voiceIt = voiceNumbers.emplace (voiceKey, std::min (voicesPerStaff[staff], 4)).first;
        }
        const int voice = voiceIt->second;

        Pitch pitch;
        const bool hasPitch = readNotePitch (kids, pitch);
        for (auto* tie : kids.all (NoteChildren::tie, "tie"))
        {
            const auto type = tie->getStringAttribute ("type");
            if (type == "start")
                pitch.tieStart = true;
            else if (type == "stop")
                pitch.tieStop = true;
        }

        Event read;
        readNotations (kids, read, pitch);

        const bool restChild = kids[NoteChildren::rest] != nullptr;
        if (chord && lastEvent >= 0 && ! (restChild && ! hasPitch))
        {
            auto& target = measure.events[(size_t) lastEvent];
            if (hasPitch)
                target.pitches.push_back (pitch);
            target.notations |= read.notations;
            if (read.ornament != Ornament::none)
                target.ornament = read.ornament;
            target.arpeggiate = target.arpeggiate || read.arpeggiate;
            target.slurs.insert (target.slurs.end(), read.slurs.begin(), read.slurs.end());
            return;
        }

        Event event = read;
        event.start = start;
        event.duration = d;
        event.staff = staff;
        event.voice = voice;
        event.rest = ! hasPitch;
        const int type = noteTypeFromName (kids.text (NoteChildren::type));
        if (type < 0)
        {
            const auto nearest = nearestNoteValue (d);
            event.type = nearest.first;
            event.dots = nearest.second;
        }
        else
        {
            event.type = type;
            event.dots = 0;
            for (auto* dot : kids.all (NoteChildren::dot, "dot"))
            {
                juce::ignoreUnused (dot);
                ++event.dots;
            }
        }
        if (const auto* modification = kids[NoteChildren::timeModification])
        {
            event.actualNotes = childText (*modification, "actual-notes").getIntValue();
            event.normalNotes = childText (*modification, "normal-notes").getIntValue();
        }
        if (event.rest)
        {
            const auto* rest = kids[NoteChildren::rest];
            const int nominal = info.nominalLength();
            event.measureRest = (rest != nullptr && rest->getStringAttribute ("measure") == "yes")
                                || (type < 0 && d >= nominal) || (d == nominal && start == 0 && type == NoteType::whole);
        }
        else
        {
            event.pitches.push_back (pitch);
        }

        for (auto* lyric : kids.all (NoteChildren::lyric, "lyric"))
        {
            Lyric l;
            l.number = juce::jlimit (1, 8, lyric->getStringAttribute ("number", "1").getIntValue());
            l.text = childText (*lyric, "text");
            const auto syllabic = childText (*lyric, "syllabic");
            l.syllabic = syllabic == "begin" ? Syllabic::begin : syllabic == "middle" ? Syllabic::middle
                       : syllabic == "end" ? Syllabic::end : Syllabic::single;
            l.extend = child (*lyric, "extend") != nullptr;
            if (l.text.isNotEmpty() || l.extend)
                event.lyrics.push_back (l);
        }

        if (! event.rest)
        {
            if (auto it = pendingGrace.find (voiceKey); it != pendingGrace.end() && ! it->second.empty())
            {
                event.graceNotes = std::move (it->second);
                it->second.clear();
            }
        }

        event.velocity = velocity;
        if (! event.rest)
            if (auto it = pendingDynamics.find (staff); it != pendingDynamics.end())
            {
                event.dynamics = it->second;
                pendingDynamics.erase (it);
                if (const int v = dynamicMarkVelocity (event.dynamics); v >= 1)
                {
                    event.velocity = v;
                    velocity = v;
                }
            }
        if (note.hasAttribute ("dynamics"))
            event.velocity = juce::jlimit (1, 127, clampToInt (roundHalfEven (NumberText::leadingDouble (note.getStringAttribute ("dynamics")) * 90.0 / 100.0)));

        measure.events.push_back (std::move (event));
        lastEvent = (int) measure.events.size() - 1;
        lastStart = start;
        pos = clampToInt ((juce::int64) start + d);
        maxPos = std::max (maxPos, pos);
    }

    void readMeasure (const XmlReader::Node& element, size_t index, bool firstPart)
    {
        while (doc.measureInfo.size() <= index)
        {
            MeasureInfo info;
            if (! doc.measureInfo.empty())
            {
                const auto& last = doc.measureInfo.back();
                info.beats = last.beats;
                info.beatType = last.beatType;
                info.keyFifths = last.keyFifths;
                info.minor = last.minor;
            }
            doc.measureInfo.push_back (info);
            longest.push_back (0);
        }
        auto& info = doc.measureInfo[index];
        if (firstPart)
        {
            info.implicit = element.getStringAttribute ("implicit") == "yes";
            info.number = element.getStringAttribute ("number");
        }

        Measure measure;
        size_t events = 0;
        for (auto* item : element.getChildIterator())
            if (isTag (item->tag, "note"))
                if (const auto* first = item->getFirstChildElement(); first == nullptr || ! hasTag (*first, "chord"))
                    ++events; // a chord's later notes open with <chord/>: a close guess of the bar's events
        measure.events.reserve (events);
        pos = maxPos = lastStart = 0;
        lastEvent = -1;
        pendingDynamics.clear();

        for (auto* item : element.getChildIterator())
        {
            const char* const tag = item->tag;
            if (isTag (tag, "print"))
            {
                if (firstPart)
                {
                    if (item->getStringAttribute ("new-system") == "yes")
                        info.newSystem = true;
                    if (item->getStringAttribute ("new-page") == "yes")
                        info.newPage = true;
                }
            }
            else if (isTag (tag, "attributes"))
            {
                readAttributes (*item, info, measure);
            }
            else if (isTag (tag, "backup") || isTag (tag, "forward"))
            {
                const int t = durationToTicks (childText (*item, "duration"), divisions);
                pos = std::max (0, clampToInt ((juce::int64) pos + (isTag (tag, "backup") ? -(juce::int64) t : (juce::int64) t)));
                maxPos = std::max (maxPos, pos);
            }
            else if (isTag (tag, "harmony"))
            {
                readHarmony (*item, measure);
            }
            else if (isTag (tag, "barline"))
            {
                readBarline (*item, info);
            }
            else if (isTag (tag, "direction") || isTag (tag, "sound"))
            {
                XmlRead::DirectionState state { pos, divisions, velocity, pendingDynamics, pedalDown, info, measure };
                XmlRead::readDirection (*item, state);
            }
            else if (isTag (tag, "note"))
            {
                if (const NoteChildren kids (*item); kids[NoteChildren::cue] == nullptr)
                    readNote (*item, kids, info, measure);
            }
        }

        measure.keyFifths = fifths;
        // A drum part's key (none, or one it does not show) is not the song's.
        const int partIndex = (int) doc.parts.size() - 1;
        if (keyPart < 0 && ! part->percussion)
            keyPart = partIndex;
        if (! concertKeySettled && ! part->percussion && (part->transposeChromatic == 0 || keyPart == partIndex))
        {
            info.keyFifths = fifths;
            info.minor = minor;
        }
        longest[index] = std::max (longest[index], maxPos);
        part->measures.push_back (std::move (measure));
        pendingDynamics.clear();
    }

    void readPart (const XmlReader::Node& element, int n)
    {
        static const PartListEntry unknown;
        auto it = partList.find (element.getStringAttribute ("id"));
        entry = it != partList.end() ? &it->second : &unknown;

        doc.parts.emplace_back();
        part = &doc.parts.back();
        part->name = entry->name.isNotEmpty() ? entry->name : "Part " + juce::String (n + 1);
        part->abbreviation = entry->abbreviation;
        part->program = entry->program;
        part->channel = entry->channel;
        part->percussion = entry->channel == 10;

        divisions = 1;
        fifths = 0;
        minor = false;
        velocity = 80;
        std::fill (std::begin (pedalDown), std::end (pedalDown), false);
        firstClef.clear();
        currentClef.clear();
        voiceNumbers.clear();
        std::fill (std::begin (voicesPerStaff), std::end (voicesPerStaff), 0);
        pendingGrace.clear();

        size_t index = 0;
        for (auto* measure : children (element, "measure"))
            readMeasure (*measure, index++, n == 0);

        if (part->transposeChromatic == 0 && ! part->percussion)
            concertKeySettled = true;
        int highest = -1;
        for (const auto& [staff, clef] : firstClef)
            highest = std::max (highest, staff);
        part->staves = std::max (part->staves, highest + 1);
        part->clefs.clear();
        for (int s = 0; s < part->staves; ++s)
        {
            if (auto c = firstClef.find (s); c != firstClef.end())
                part->clefs.push_back (c->second);
            else
                part->clefs.push_back (part->percussion ? Clef::percussion : (s == 0 ? Clef::treble : Clef::bass));
        }
        if (part->percussion)
            part->channel = 10;
        const auto lowerName = part->name.toLowerCase();
        if ((part->program == 43 || lowerName.contains ("contrabass") || lowerName.contains ("double bass"))
            && part->staves == 1 && part->clefs[0] == Clef::bass)
            part->clefs[0] = Clef::bassOctaveDown;
        pendingGrace.clear();
    }
};

// Reads until the stream ends or maxBytes arrived. Unlike the stream library's copy, it does not
// trust the stream's stated length, which a zip entry takes from the archive's own record.
juce::int64 copyAtMost (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out (data, false);
    juce::HeapBlock<char> buffer (65536);
    juce::int64 total = 0;
    while (total < maxBytes)
    {
        const int n = in.read (buffer.get(), (int) std::min<juce::int64> (65536, maxBytes - total));
        if (n <= 0)
            break;
        out.write (buffer.get(), (size_t) n);
        total += n;
    }
    out.flush();
    return total;
}

} // namespace

juce::Result MusicXmlReader::read (const juce::String& text, Document& out)
{
    // Read into an arena tree: no allocation per element, attribute or text, freed at once. Files are
    // held to the score limit when read; text in memory (written here, or built by a tool) is not.
    auto parsed = XmlReader::parseTree (text.toRawUTF8(), std::strlen (text.toRawUTF8()), maxNestingDepth,
                                        std::numeric_limits<int>::max());
    const auto* root = parsed.tree.root();
    const auto& parseError = parsed.reason;
    if (root == nullptr && parseError == "nested too deeply")
        return juce::Result::fail ("MusicXML is nested too deeply to be read safely.");
    if (root == nullptr)
        return juce::Result::fail ("MusicXML could not be parsed: " + parseError);
    if (hasTag (*root, "score-timewise"))
        return juce::Result::fail ("score-timewise MusicXML is not supported. Export as partwise MusicXML.");
    if (! hasTag (*root, "score-partwise"))
        return juce::Result::fail ("Not a MusicXML score (score-partwise root expected).");

    Reader reader;
    reader.readHeader (*root);
    reader.readPartList (*root);
    int n = 0;
    for (auto* part : children (*root, "part"))
        reader.readPart (*part, n++);

    auto& doc = reader.doc;
    if (doc.parts.empty())
        return juce::Result::fail ("The MusicXML file contains no parts.");
    if (doc.title.isEmpty())
        doc.title = "Untitled";
    for (auto& part : doc.parts)
        for (size_t i = 0; i < part.measures.size() && i < doc.measureInfo.size(); ++i)
            if (part.percussion || part.measures[i].keyFifths == doc.measureInfo[i].keyFifths)
                part.measures[i].keyFifths = noValue;  // a drum staff has no key of its own
    for (size_t i = 0; i < doc.measureInfo.size(); ++i)
    {
        auto& info = doc.measureInfo[i];
        const int p = reader.longest[i];
        if ((info.implicit || i + 1 == doc.measureInfo.size()) && p > 0 && p < info.nominalLength())
            info.actualLength = p;
    }

    propagateEndings (doc);
    normaliseDocument (doc);
    XmlRead::applyHairpinVelocities (doc);
    out = std::move (doc);
    return juce::Result::ok();
}

juce::String MusicXmlReader::decodeText (const void* data, size_t size)
{
    return XmlReader::decodeText (data, size);
}

juce::Result MusicXmlReader::readFile (const juce::File& file, Document& out)
{
    // Everything is read from the descriptor the regular-file opener checked: a named pipe or a
    // device is refused without waiting on it.
    juce::String refusal;
    auto source = velmora::platform::openRegularFileStream (file, refusal);
    if (source == nullptr && file.exists())
        return juce::Result::fail ("The file " + file.getFullPathName() + " could not be read: " + refusal + ".");

    if (file.getFileExtension().equalsIgnoreCase (".mxl"))
    {
        if (source == nullptr)
            return juce::Result::fail ("Compressed MusicXML (.mxl) could not be opened.");
        juce::ZipFile zip (source.release(), true);
        if (zip.getNumEntries() <= 0)
            return juce::Result::fail ("Compressed MusicXML (.mxl) could not be opened.");

        // Reads at most limit + 1 bytes, so a false recorded size cannot make us hold more.
        auto readEntry = [&zip] (const juce::ZipFile::ZipEntry& entry, juce::int64 limit, juce::MemoryBlock& data) -> int
        {
            std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (entry));
            if (stream == nullptr)
                return -1;
            return copyAtMost (*stream, limit + 1, data) > limit ? 1 : 0;
        };

        juce::String path;
        if (const auto* container = zip.getEntry ("META-INF/container.xml", false);
            container != nullptr && container->uncompressedSize <= maxContainerBytes)
        {
            juce::MemoryBlock data;
            if (readEntry (*container, maxContainerBytes, data) == 0)
            {
                const auto text = decodeText (data.getData(), data.getSize());
                const auto parsed = XmlReader::parseTree (text.toRawUTF8(), std::strlen (text.toRawUTF8()), maxNestingDepth,
                                                          std::numeric_limits<int>::max());
                if (const auto* root = parsed.tree.root())
                    if (const auto* rootfiles = child (*root, "rootfiles"))
                        if (const auto* rootfile = child (*rootfiles, "rootfile"))
                            path = rootfile->getStringAttribute ("full-path");
            }
        }

        for (int i = 0; path.isEmpty() && i < zip.getNumEntries(); ++i)
        {
            const auto name = zip.getEntry (i)->filename;
            if (! name.startsWith ("META-INF")
                && (name.endsWithIgnoreCase (".xml") || name.endsWithIgnoreCase (".musicxml")))
                path = name;
        }

        const auto* entry = path.isEmpty() ? nullptr : zip.getEntry (path, false);
        if (entry == nullptr)
            return juce::Result::fail ("No score was found inside the .mxl file.");
        if (entry->uncompressedSize > maxScoreBytes)
            return juce::Result::fail ("The score inside the .mxl file is too large (more than " + juce::String (maxScoreBytes) + " bytes).");
        juce::MemoryBlock data;
        const int copied = readEntry (*entry, maxScoreBytes, data);
        if (copied < 0)
            return juce::Result::fail ("The score inside the .mxl file could not be read.");
        if (copied > 0)
            return juce::Result::fail ("The score inside the .mxl file is too large (more than " + juce::String (maxScoreBytes) + " bytes).");
        return read (decodeText (data.getData(), data.getSize()), out);
    }

    if (source != nullptr && source->getTotalLength() > maxScoreBytes)
        return juce::Result::fail ("MusicXML file is too large (more than " + juce::String (maxScoreBytes) + " bytes).");
    juce::MemoryBlock data;
    if (source != nullptr)
        if (copyAtMost (*source, maxScoreBytes + 1, data) > maxScoreBytes)  // the file grew after the check
            return juce::Result::fail ("MusicXML file is too large (more than " + juce::String (maxScoreBytes) + " bytes).");
    return read (decodeText (data.getData(), data.getSize()), out);
}
