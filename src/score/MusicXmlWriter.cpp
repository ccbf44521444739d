#include "score/MusicXmlWriter.h"

#include "core/XmlReader.h"
#include "score/ScoreDocument.h"
#include "score/ScoreMath.h"
#include "score/ScoreMidi.h"
#include "score/ScoreTuplets.h"

#include <algorithm>

namespace
{
using juce::XmlElement;

XmlElement& child (XmlElement& parent, const char* name)
{
    return *parent.createNewChildElement (name);
}

XmlElement& textChild (XmlElement& parent, const char* name, const juce::String& text)
{
    auto& element = child (parent, name);
    if (text.isNotEmpty())
        element.addTextElement (XmlReader::xmlDocumentText (text));
    return element;
}

XmlElement& intChild (XmlElement& parent, const char* name, int value)
{
    return textChild (parent, name, juce::String (value));
}

void staffChild (XmlElement& parent, int staff, int staffCount)
{
    if (staffCount > 1)
        intChild (parent, "staff", staff + 1);
}

juce::String stepLetter (int step)
{
    return juce::String::charToString ("CDEFGAB"[juce::jlimit (0, 6, step)]);
}

// The schema's number-level: slurs, wedges and octave shifts are numbered 1..16.
int numberLevel (int number)
{
    return juce::jlimit (1, 16, number);
}

bool isSchemaDynamic (const juce::String& text)
{
    static const juce::StringArray names { "p",  "pp",  "ppp", "pppp", "ppppp", "pppppp", "f",   "ff",   "fff",
                                           "ffff", "fffff", "ffffff", "mp", "mf", "sf", "sfp", "sfpp", "fp",
                                           "rf", "rfz", "sfz", "sffz", "fz", "n", "pf", "sfzp" };
    return names.contains (text);
}

bool isSchemaHarmonyKind (const juce::String& kind)
{
    static const juce::StringArray kinds {
        "major", "minor", "augmented", "diminished", "dominant", "major-seventh", "minor-seventh",
        "diminished-seventh", "augmented-seventh", "half-diminished", "major-minor", "major-sixth", "minor-sixth",
        "dominant-ninth", "major-ninth", "minor-ninth", "dominant-11th", "major-11th", "minor-11th",
        "dominant-13th", "major-13th", "minor-13th", "suspended-second", "suspended-fourth", "Neapolitan",
        "Italian", "French", "German", "pedal", "power", "Tristan", "other", "none"
    };
    return kinds.contains (kind);
}

const char* const noteTypeNames[] { "whole", "half", "quarter", "eighth", "16th", "32nd", "64th" };

juce::String noteTypeName (int type)
{
    return noteTypeNames[juce::jlimit (0, 6, type)];
}

juce::String barStyleName (int style)
{
    static const char* const names[] { "regular", "dotted", "dashed", "heavy", "light-light", "light-heavy",
                                       "heavy-light", "heavy-heavy", "tick", "short", "none" };
    return style >= 0 && style <= 10 ? names[style] : "regular";
}

juce::String joinNumbers (const std::vector<int>& numbers)
{
    juce::StringArray parts;
    for (const int n : numbers)
        parts.add (juce::String (n));
    return parts.joinIntoString (", ");
}

// The drum sounds (MIDI keys) a percussion part strikes, ascending: one score instrument each, so
// that a reader plays each stroke on its own drum rather than on the key of its staff position.
std::vector<int> drumSoundsOf (const Score::Part& part)
{
    std::vector<int> keys;
    if (! part.percussion)
        return keys;
    auto add = [&keys] (const Score::Pitch& p) { keys.push_back (juce::jlimit (0, 127, p.midi)); };
    for (const auto& measure : part.measures)
        for (const auto& event : measure.events)
        {
            for (const auto& pitch : event.pitches)
                add (pitch);
            for (const auto& grace : event.graceNotes)
                for (const auto& pitch : grace.pitches)
                    add (pitch);
        }
    std::sort (keys.begin(), keys.end());
    keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
    return keys;
}

juce::String drumInstrumentId (const juce::String& partId, const std::vector<int>& sounds, int midi)
{
    const auto at = std::lower_bound (sounds.begin(), sounds.end(), juce::jlimit (0, 127, midi));
    return partId + "-I" + juce::String ((int) (at - sounds.begin()) + 1);
}

// A drum staff has no key signature: a reader given one marks the drum notes against it.
int keyOfPart (const Score::Document& doc, const Score::Part& part, size_t bar)
{
    if (part.percussion)
        return 0;
    const int own = bar < part.measures.size() ? part.measures[bar].keyFifths : Score::noValue;
    return own != Score::noValue ? own : doc.measureInfo[bar].keyFifths;
}
} // namespace

void MusicXmlWriter::writeClef (XmlElement& attributes, int clef, int staffIndex, int staffCount)
{
    auto& element = child (attributes, "clef");
    if (staffCount > 1)
        element.setAttribute ("number", staffIndex + 1);
    const char* sign = "G";
    int line = 2;
    bool octaveDown = false;
    switch (clef)
    {
        case Score::Clef::bass:             sign = "F"; line = 4; break;
        case Score::Clef::alto:             sign = "C"; line = 3; break;
        case Score::Clef::tenor:            sign = "C"; line = 4; break;
        case Score::Clef::percussion:       sign = "percussion"; line = 0; break;
        case Score::Clef::trebleOctaveDown: octaveDown = true; break;
        case Score::Clef::bassOctaveDown:   sign = "F"; line = 4; octaveDown = true; break;
        default: break;
    }
    textChild (element, "sign", sign);
    if (line > 0)
        intChild (element, "line", line);
    if (octaveDown)
        textChild (element, "clef-octave-change", "-1");
}

void MusicXmlWriter::writePitch (XmlElement& note, const Score::Pitch& pitch, bool unpitched)
{
    // The schema's octaves run 0..9.
    const int octave = juce::jlimit (0, 9, pitch.octave);
    if (unpitched)
    {
        auto& element = child (note, "unpitched");
        textChild (element, "display-step", stepLetter (pitch.step));
        intChild (element, "display-octave", octave);
        return;
    }
    auto& element = child (note, "pitch");
    textChild (element, "step", stepLetter (pitch.step));
    if (pitch.alter != 0)
        intChild (element, "alter", pitch.alter);
    intChild (element, "octave", octave);
}

void MusicXmlWriter::writeNotations (XmlElement& note, const Score::Event& event, const Score::Pitch& pitch,
                                     bool firstPitch, bool tupletStarts, bool tupletStops)
{
    using namespace Score;
    const bool hasOrnaments = event.ornament != Ornament::none || event.tremolo > 0 || event.tremoloStart > 0
                              || event.tremoloStop;
    const bool firstHasMarks = firstPitch
                               && (event.notations != 0 || hasOrnaments || ! event.slurs.empty() || tupletStarts
                                   || tupletStops);
    if (! (pitch.tieStart || pitch.tieStop || firstHasMarks || event.arpeggiate || pitch.fingering.isNotEmpty()))
        return;

    auto& notations = child (note, "notations");
    if (pitch.tieStop)
        child (notations, "tied").setAttribute ("type", "stop");
    if (pitch.tieStart)
        child (notations, "tied").setAttribute ("type", "start");

    if (firstPitch)
    {
        for (const auto& slur : event.slurs)
        {
            auto& element = child (notations, "slur");
            element.setAttribute ("type", slur.start ? "start" : "stop");
            element.setAttribute ("number", numberLevel (slur.number));
        }
        if (tupletStarts)
            child (notations, "tuplet").setAttribute ("type", "start");
        if (tupletStops)
            child (notations, "tuplet").setAttribute ("type", "stop");

        if (hasOrnaments)
        {
            auto& ornaments = child (notations, "ornaments");
            static const char* const names[] { "", "trill-mark", "mordent", "inverted-mordent", "turn", "inverted-turn" };
            if (event.ornament >= 1 && event.ornament <= 5)
                child (ornaments, names[event.ornament]);
            if (event.wavyLine)
                child (ornaments, "wavy-line").setAttribute ("type", "start");
            // Tremolo marks are 0..8 in the schema.
            if (event.tremolo > 0)
            {
                auto& t = textChild (ornaments, "tremolo", juce::String (std::min (event.tremolo, 8)));
                t.setAttribute ("type", "single");
            }
            if (event.tremoloStart > 0)
            {
                auto& t = textChild (ornaments, "tremolo", juce::String (std::min (event.tremoloStart, 8)));
                t.setAttribute ("type", "start");
            }
            if (event.tremoloStop)
                textChild (ornaments, "tremolo", "1").setAttribute ("type", "stop");
            if (event.accidentalMark != noValue)
            {
                static const char* const marks[] { "flat-flat", "flat", "natural", "sharp", "double-sharp" };
                textChild (ornaments, "accidental-mark", marks[juce::jlimit (-2, 2, event.accidentalMark) + 2]);
            }
        }
    }

    static constexpr std::pair<int, const char*> technicalBits[] {
        { NotationFlag::upBow, "up-bow" },           { NotationFlag::downBow, "down-bow" },
        { NotationFlag::harmonic, "harmonic" },      { NotationFlag::openString, "open-string" },
        { NotationFlag::stopped, "stopped" },        { NotationFlag::snapPizzicato, "snap-pizzicato" }
    };
    int technicalMask = 0;
    for (const auto& [bit, name] : technicalBits)
        technicalMask |= bit;
    const bool firstHasTechnical = firstPitch && (event.notations & technicalMask) != 0;
    if (firstHasTechnical || pitch.fingering.isNotEmpty())
    {
        auto& technical = child (notations, "technical");
        if (firstPitch)
            for (const auto& [bit, name] : technicalBits)
                if ((event.notations & bit) != 0)
                    child (technical, name);
        if (pitch.fingering.isNotEmpty())
            textChild (technical, "fingering", pitch.fingering);
    }

    if (firstPitch)
    {
        static constexpr std::pair<int, const char*> articulationBits[] {
            { NotationFlag::staccato, "staccato" },         { NotationFlag::staccatissimo, "staccatissimo" },
            { NotationFlag::spiccato, "spiccato" },         { NotationFlag::accent, "accent" },
            { NotationFlag::strongAccent, "strong-accent" }, { NotationFlag::tenuto, "tenuto" },
            { NotationFlag::detachedLegato, "detached-legato" }, { NotationFlag::breathMark, "breath-mark" },
            { NotationFlag::caesura, "caesura" },           { NotationFlag::stress, "stress" }
        };
        bool any = false;
        for (const auto& [bit, name] : articulationBits)
            any = any || (event.notations & bit) != 0;
        if (any)
        {
            auto& articulations = child (notations, "articulations");
            for (const auto& [bit, name] : articulationBits)
                if ((event.notations & bit) != 0)
                    child (articulations, name);
        }
        // A fermata belongs to notations itself, not to articulations.
        if ((event.notations & NotationFlag::fermata) != 0)
            child (notations, "fermata")
                .setAttribute ("type", (event.notations & NotationFlag::fermataInverted) != 0 ? "inverted" : "upright");
    }

    if (event.arpeggiate)
        child (notations, "arpeggiate");
}

void MusicXmlWriter::writeDirection (XmlElement& measure, const Score::Direction& direction, int staffCount)
{
    using namespace Score;
    // A direction-type must hold something: a kind we cannot write is left out whole.
    if (direction.kind < DirectionKind::words || direction.kind > DirectionKind::octaveLineStop)
        return;

    auto& element = child (measure, "direction");
    element.setAttribute ("placement", direction.above ? "above" : "below");
    auto& type = child (element, "direction-type");
    const int size = std::abs (direction.octaveShift) >= 2 ? 15 : 8;
    switch (direction.kind)
    {
        case DirectionKind::words:
        {
            auto& words = textChild (type, "words", direction.text);
            if (direction.bold)
                words.setAttribute ("font-weight", "bold");
            if (direction.italic)
                words.setAttribute ("font-style", "italic");
            break;
        }
        case DirectionKind::rehearsal: textChild (type, "rehearsal", direction.text); break;
        case DirectionKind::segno:     child (type, "segno"); break;
        case DirectionKind::coda:      child (type, "coda"); break;
        case DirectionKind::crescendoStart:
        case DirectionKind::diminuendoStart:
        case DirectionKind::hairpinStop:
        {
            auto& wedge = child (type, "wedge");
            wedge.setAttribute ("type", direction.kind == DirectionKind::crescendoStart
                                            ? "crescendo"
                                            : (direction.kind == DirectionKind::diminuendoStart ? "diminuendo" : "stop"));
            wedge.setAttribute ("number", numberLevel (direction.number));
            break;
        }
        case DirectionKind::octaveLineStart:
        case DirectionKind::octaveLineStop:
        {
            auto& shift = child (type, "octave-shift");
            shift.setAttribute ("type", direction.kind == DirectionKind::octaveLineStop
                                            ? "stop"
                                            : (direction.octaveShift > 0 ? "down" : "up"));
            shift.setAttribute ("size", size);
            shift.setAttribute ("number", numberLevel (direction.number));
            break;
        }
        default: break;
    }
    staffChild (element, direction.staff, staffCount);
    if (direction.kind == DirectionKind::segno)
        child (element, "sound").setAttribute ("segno", "segno");
    else if (direction.kind == DirectionKind::coda)
        child (element, "sound").setAttribute ("coda", "coda");
}

void MusicXmlWriter::writeHarmony (XmlElement& measure, const Score::Harmony& harmony, int staffCount)
{
    auto& element = child (measure, "harmony");
    // The schema asks for a root even with no chord: C with empty display text.
    auto& root = child (element, "root");
    if (harmony.noChord)
    {
        textChild (root, "root-step", "C").setAttribute ("text", juce::String());
    }
    else
    {
        textChild (root, "root-step", stepLetter (harmony.rootStep));
        if (harmony.rootAlter != 0)
            intChild (root, "root-alter", harmony.rootAlter);
    }

    juce::String kindText = harmony.text;
    juce::String kindValue = harmony.noChord ? juce::String ("none") : harmony.kind;
    if (! isSchemaHarmonyKind (kindValue))
    {
        // Unknown vocabulary becomes "other"; the original word stays readable as the kind text.
        if (kindText.isEmpty())
            kindText = kindValue;
        kindValue = "other";
    }
    auto& kind = textChild (element, "kind", kindValue);
    if (kindText.isNotEmpty())
        kind.setAttribute ("text", kindText);

    if (harmony.hasBass)
    {
        auto& bass = child (element, "bass");
        textChild (bass, "bass-step", stepLetter (harmony.bassStep));
        if (harmony.bassAlter != 0)
            intChild (bass, "bass-alter", harmony.bassAlter);
    }

    for (const auto& degreeText : harmony.degrees)
    {
        juce::StringArray tokens;
        tokens.addTokens (degreeText, " ", "");
        if (tokens.size() < 2)
            continue;
        // Only what the schema can hold: add/alter/subtract, a positive value, a numeric alter.
        const auto& type = tokens[0];
        const auto& value = tokens[1];
        const juce::String alter = tokens.size() > 2 ? tokens[2] : juce::String ("0");
        const bool validType = type == "add" || type == "alter" || type == "subtract";
        const bool validValue = value.containsOnly ("0123456789") && value.getIntValue() > 0;
        const bool validAlter = alter.isNotEmpty() && alter.trimCharactersAtStart ("-+").containsOnly ("0123456789.")
                                && alter.trimCharactersAtStart ("-+").isNotEmpty();
        if (! (validType && validValue && validAlter))
            continue;
        auto& degree = child (element, "degree");
        textChild (degree, "degree-value", value);
        textChild (degree, "degree-alter", alter);
        textChild (degree, "degree-type", type);
    }
    staffChild (element, harmony.staff, staffCount);
}

void MusicXmlWriter::writePedal (XmlElement& measure, const Score::Pedal& pedal, int staffCount)
{
    using namespace Score;
    juce::String value;
    if (pedal.action == PedalAction::up)
        value = "no";
    else if (pedal.value < 127)
        value = juce::String (roundHalfEven (pedal.value * 100.0 / 127.0));
    else
        value = "yes";
    const int type = pedal.pedal == PedalType::sostenuto || pedal.pedal == PedalType::soft ? pedal.pedal : PedalType::damper;
    const char* attribute = type == PedalType::sostenuto ? "sostenuto-pedal" : (type == PedalType::soft ? "soft-pedal" : "damper-pedal");

    if (! pedal.visible)
    {
        child (measure, "sound").setAttribute (attribute, value);
        return;
    }

    auto& direction = child (measure, "direction");
    direction.setAttribute ("placement", "below");
    auto& directionType = child (direction, "direction-type");
    if (type == PedalType::soft)
    {
        textChild (directionType, "words", pedal.action == PedalAction::up ? "tre corde" : "una corda");
    }
    else
    {
        juce::String pedalType;
        if (pedal.action == PedalAction::change)
            pedalType = "change";
        else if (pedal.action == PedalAction::up)
            pedalType = pedal.sound ? "stop" : "discontinue";
        else
            pedalType = type == PedalType::sostenuto ? "sostenuto" : (pedal.sound ? "start" : "resume");
        auto& mark = child (directionType, "pedal");
        mark.setAttribute ("type", pedalType);
        mark.setAttribute ("line", pedal.line ? "yes" : "no");
        mark.setAttribute ("sign", pedal.sign ? "yes" : "no");
    }
    staffChild (direction, pedal.staff, staffCount);
    if (pedal.sound && pedal.action != PedalAction::change)
        child (direction, "sound").setAttribute (attribute, value);
}

juce::String MusicXmlWriter::write (const Score::Document& document)
{
    using namespace Score;

    XmlElement root ("score-partwise");
    root.setAttribute ("version", "4.0");

    textChild (child (root, "work"), "work-title", document.title.isNotEmpty() ? document.title : juce::String ("Untitled"));
    if (document.movementTitle.isNotEmpty())
        textChild (root, "movement-title", document.movementTitle);

    auto& identification = child (root, "identification");
    const std::pair<const char*, const juce::String*> creators[] {
        { "composer", &document.composer }, { "lyricist", &document.lyricist }, { "arranger", &document.arranger }
    };
    for (const auto& [type, text] : creators)
        if (text->isNotEmpty())
            textChild (identification, "creator", *text).setAttribute ("type", type);
    textChild (child (identification, "encoding"), "software", "Velmora");

    auto& partList = child (root, "part-list");
    for (size_t p = 0; p < document.parts.size(); ++p)
    {
        const auto& part = document.parts[p];
        const juce::String id = "P" + juce::String ((int) p + 1);
        auto& scorePart = child (partList, "score-part");
        scorePart.setAttribute ("id", id);
        textChild (scorePart, "part-name", part.name);
        if (part.abbreviation.isNotEmpty())
            textChild (scorePart, "part-abbreviation", part.abbreviation);
        const auto sounds = drumSoundsOf (part);
        const int instruments = std::max (1, (int) sounds.size());
        for (int k = 0; k < instruments; ++k)
        {
            auto& instrument = child (scorePart, "score-instrument");
            instrument.setAttribute ("id", id + "-I" + juce::String (k + 1));
            textChild (instrument, "instrument-name",
                       sounds.empty() ? part.name : part.name + " " + juce::String (sounds[(size_t) k]));
        }
        for (int k = 0; k < instruments; ++k)
        {
            auto& midi = child (scorePart, "midi-instrument");
            midi.setAttribute ("id", id + "-I" + juce::String (k + 1));
            intChild (midi, "midi-channel", juce::jlimit (1, 16, part.channel));
            if (! part.percussion)
                intChild (midi, "midi-program", juce::jlimit (1, 128, part.program + 1));
            if (! sounds.empty())
                intChild (midi, "midi-unpitched", sounds[(size_t) k] + 1);
        }
    }

    const size_t barCount = document.measureInfo.size();
    for (size_t p = 0; p < document.parts.size(); ++p)
    {
        const auto& part = document.parts[p];
        const int staves = part.staves;
        auto& partElement = child (root, "part");
        const juce::String partId = "P" + juce::String ((int) p + 1);
        partElement.setAttribute ("id", partId);
        const auto sounds = drumSoundsOf (part);
        auto writeInstrument = [&] (XmlElement& note, const Pitch& pitch)
        {
            if (! sounds.empty())
                child (note, "instrument").setAttribute ("id", drumInstrumentId (partId, sounds, pitch.midi));
        };
        std::vector<std::unique_ptr<XmlElement>> measureElements;

        for (size_t i = 0; i < barCount; ++i)
        {
            const auto& bar = document.measureInfo[i];
            static const Measure emptyMeasure;
            const auto& measure = i < part.measures.size() ? part.measures[i] : emptyMeasure;
            const int length = bar.effectiveLength();

            // Children are collected and linked in at the end: the element's child list is singly
            // linked, so appending one by one would cost quadratic time in large bars and parts.
            auto measureElement = std::make_unique<XmlElement> ("measure");
            auto& m = *measureElement;
            std::vector<std::unique_ptr<XmlElement>> kids;
            auto add = [&kids] (const char* name) -> XmlElement&
            {
                kids.push_back (std::make_unique<XmlElement> (name));
                return *kids.back();
            };
            XmlElement staging ("staging");
            auto drain = [&kids, &staging]
            {
                while (auto* first = staging.getFirstChildElement())
                {
                    staging.removeChildElement (first, false);
                    kids.emplace_back (first);
                }
            };
            m.setAttribute ("number", bar.number.isNotEmpty() ? bar.number : juce::String ((int) i + 1));
            if (bar.implicit)
                m.setAttribute ("implicit", "yes");

            if (bar.newSystem || bar.newPage)
            {
                auto& print = add ("print");
                if (bar.newSystem)
                    print.setAttribute ("new-system", "yes");
                if (bar.newPage)
                    print.setAttribute ("new-page", "yes");
            }

            if (bar.repeatForward || bar.endingStart)
            {
                auto& barline = add ("barline");
                barline.setAttribute ("location", "left");
                if (bar.repeatForward)
                    textChild (barline, "bar-style", "heavy-light");
                if (bar.endingStart)
                {
                    auto& ending = textChild (barline, "ending", bar.endingText);
                    ending.setAttribute ("number", joinNumbers (bar.endingNumbers));
                    ending.setAttribute ("type", "start");
                }
                if (bar.repeatForward)
                    child (barline, "repeat").setAttribute ("direction", "forward");
            }

            const auto* previous = i > 0 ? &document.measureInfo[i - 1] : nullptr;
            const int key = keyOfPart (document, part, i);
            const bool keyChanged = previous == nullptr || key != keyOfPart (document, part, i - 1) || bar.minor != previous->minor;
            const bool timeChanged = previous == nullptr || bar.beats != previous->beats || bar.beatType != previous->beatType;
            if (i == 0 || keyChanged || timeChanged)
            {
                auto& attributes = add ("attributes");
                if (i == 0)
                    intChild (attributes, "divisions", ticksPerQuarter);
                if (keyChanged)
                {
                    auto& keyElement = child (attributes, "key");
                    intChild (keyElement, "fifths", key);
                    textChild (keyElement, "mode", bar.minor ? "minor" : "major");
                }
                if (timeChanged)
                {
                    auto& time = child (attributes, "time");
                    intChild (time, "beats", bar.beats);
                    intChild (time, "beat-type", bar.beatType);
                }
                if (i == 0)
                {
                    if (staves > 1)
                        intChild (attributes, "staves", staves);
                    for (int s = 0; s < (int) part.clefs.size(); ++s)
                        writeClef (attributes, part.clefs[(size_t) s], s, staves);
                    if (part.transposeChromatic != 0 || part.transposeOctave != 0)
                    {
                        auto& transpose = child (attributes, "transpose");
                        intChild (transpose, "diatonic", part.transposeDiatonic);
                        intChild (transpose, "chromatic", part.transposeChromatic);
                        if (part.transposeOctave != 0)
                            intChild (transpose, "octave-change", part.transposeOctave);
                    }
                }
            }

            if (p == 0 && bar.tempo > 0.0)
            {
                // A read file may carry any number; the schema's decimals need a bounded one.
                const double tempo = std::min (bar.tempo, 1.0e6);
                auto& direction = add ("direction");
                direction.setAttribute ("placement", "above");
                auto& metronome = child (child (direction, "direction-type"), "metronome");
                textChild (metronome, "beat-unit", "quarter");
                textChild (metronome, "per-minute", juce::String (roundHalfEven (tempo)));
                child (direction, "sound").setAttribute ("tempo", juce::String (tempo, 2));
            }

            // Events, one voice run after another.
            int cursor = 0, runStaff = -1, runVoice = -1;
            TupletBrackets tuplets;
            // The next event written in the same run (same staff and voice), or null at its end.
            const auto followingInRun = [&measure] (const Score::Event& event) -> const Score::Event*
            {
                for (auto i = (size_t) (&event - measure.events.data()) + 1; i < measure.events.size(); ++i)
                {
                    const auto& other = measure.events[i];
                    if (other.staff != event.staff || other.voice != event.voice)
                        return nullptr;
                    if (other.measureRest || other.duration > 0)
                        return &other;
                }
                return nullptr;
            };
            for (const auto& event : measure.events)
            {
                const int writtenVoice = event.voice + 4 * event.staff;
                if (event.staff != runStaff || event.voice != runVoice)
                {
                    if (cursor > 0)
                        intChild (add ("backup"), "duration", cursor);
                    runStaff = event.staff;
                    runVoice = event.voice;
                    cursor = 0;
                    tuplets.reset();
                }

                const int duration = event.measureRest ? length : event.duration;
                if (duration <= 0)
                    continue;  // the schema has no zero-length note

                if (event.start > cursor)
                {
                    auto& forward = add ("forward");
                    intChild (forward, "duration", event.start - cursor);
                    intChild (forward, "voice", writtenVoice);
                    staffChild (forward, event.staff, staves);
                }
                else if (event.start < cursor)
                {
                    // An overlap in one voice: step back so the event keeps its own start.
                    intChild (add ("backup"), "duration", cursor - event.start);
                }

                if (event.dynamics.isNotEmpty() && ! event.rest)
                {
                    auto& direction = add ("direction");
                    direction.setAttribute ("placement", "below");
                    auto& dynamics = child (child (direction, "direction-type"), "dynamics");
                    if (isSchemaDynamic (event.dynamics))
                        child (dynamics, event.dynamics.toRawUTF8());
                    else
                        textChild (dynamics, "other-dynamics", event.dynamics);
                    staffChild (direction, event.staff, staves);
                }

                if (! event.rest)
                {
                    for (const auto& grace : event.graceNotes)
                    {
                        for (size_t gp = 0; gp < grace.pitches.size(); ++gp)
                        {
                            auto& note = add ("note");
                            auto& graceElement = child (note, "grace");
                            if (grace.slash)
                                graceElement.setAttribute ("slash", "yes");
                            if (gp > 0)
                                child (note, "chord");
                            writePitch (note, grace.pitches[gp], part.percussion);
                            writeInstrument (note, grace.pitches[gp]);
                            intChild (note, "voice", writtenVoice);
                            textChild (note, "type", noteTypeName (grace.type));
                            staffChild (note, event.staff, staves);
                        }
                    }
                }

                const auto bracket = tuplets.next (event, followingInRun (event));
                const bool inTuplet = bracket.inTuplet, bracketStarts = bracket.starts, bracketStops = bracket.stops;

                auto writeBody = [&] (XmlElement& note, const Pitch* pitch, bool firstPitch)
                {
                    if (pitch != nullptr && ! firstPitch)
                        child (note, "chord");
                    if (pitch != nullptr)
                        writePitch (note, *pitch, part.percussion);
                    else
                    {
                        auto& rest = child (note, "rest");
                        if (event.measureRest)
                            rest.setAttribute ("measure", "yes");
                    }
                    intChild (note, "duration", duration);
                    if (pitch != nullptr && pitch->tieStop)
                        child (note, "tie").setAttribute ("type", "stop");
                    if (pitch != nullptr && pitch->tieStart)
                        child (note, "tie").setAttribute ("type", "start");
                    if (pitch != nullptr)
                        writeInstrument (note, *pitch);
                    intChild (note, "voice", writtenVoice);
                    if (! event.measureRest)
                    {
                        textChild (note, "type", noteTypeName (event.type));
                        for (int d = 0; d < event.dots; ++d)
                            child (note, "dot");
                    }
                    if (inTuplet)
                    {
                        auto& modification = child (note, "time-modification");
                        intChild (modification, "actual-notes", event.actualNotes);
                        intChild (modification, "normal-notes", event.normalNotes);
                    }
                    if (pitch != nullptr)
                    {
                        static const char* const heads[] { "", "x", "diamond", "slash", "triangle" };
                        if (pitch->xNotehead)
                            textChild (note, "notehead", "x");
                        else if (pitch->notehead != Notehead::normal)
                            textChild (note, "notehead", pitch->notehead >= 1 && pitch->notehead <= 4 ? heads[pitch->notehead] : "normal");
                    }
                    staffChild (note, event.staff, staves);
                    if (pitch != nullptr)
                        writeNotations (note, event, *pitch, firstPitch, bracketStarts, bracketStops);
                    else if (inTuplet && (bracketStarts || bracketStops))
                        child (child (note, "notations"), "tuplet").setAttribute ("type", bracketStarts ? "start" : "stop");
                    if (firstPitch)
                    {
                        static const char* const syllabics[] { "single", "begin", "middle", "end" };
                        for (const auto& lyric : event.lyrics)
                        {
                            auto& element = child (note, "lyric");
                            element.setAttribute ("number", lyric.number);
                            textChild (element, "syllabic", syllabics[juce::jlimit (0, 3, lyric.syllabic)]);
                            textChild (element, "text", lyric.text);
                            if (lyric.extend)
                                child (element, "extend");
                        }
                    }
                };

                if (event.rest || event.pitches.empty())
                    writeBody (add ("note"), nullptr, true);
                else
                    for (size_t k = 0; k < event.pitches.size(); ++k)
                        writeBody (add ("note"), &event.pitches[k], k == 0);

                cursor = clampToInt ((juce::int64) event.start + duration);
            }

            // Marks after the notes, in (position, priority) order.
            std::vector<PendingItem> items;
            for (const auto& pedal : measure.pedals)
                items.push_back ({ pedal.position, 3, [&pedal, staves] (XmlElement& e) { writePedal (e, pedal, staves); } });
            for (const auto& direction : measure.directions)
                items.push_back ({ direction.position, 2, [&direction, staves] (XmlElement& e) { writeDirection (e, direction, staves); } });
            for (const auto& harmony : measure.harmonies)
                items.push_back ({ harmony.position, 1, [&harmony, staves] (XmlElement& e) { writeHarmony (e, harmony, staves); } });
            for (const auto& change : measure.clefChanges)
                items.push_back ({ change.position, 0, [&change, staves] (XmlElement& e)
                                   { writeClef (*e.createNewChildElement ("attributes"), change.clef, change.staff, staves); } });
            if (p == 0)
            {
                auto hasKind = [&measure] (int kind)
                {
                    return std::any_of (measure.directions.begin(), measure.directions.end(),
                                        [kind] (const Direction& d) { return d.kind == kind; });
                };
                auto sound = [] (const char* attribute, const char* value)
                {
                    return [attribute, value] (XmlElement& e) { e.createNewChildElement ("sound")->setAttribute (attribute, value); };
                };
                if (bar.segno && ! hasKind (DirectionKind::segno))
                    items.push_back ({ 0, 4, sound ("segno", "segno") });
                if (bar.coda && ! hasKind (DirectionKind::coda))
                    items.push_back ({ 0, 4, sound ("coda", "coda") });
                if (bar.daCapo)
                    items.push_back ({ length, 4, sound ("dacapo", "yes") });
                if (bar.dalSegno)
                    items.push_back ({ length, 4, sound ("dalsegno", "segno") });
                if (bar.toCoda)
                    items.push_back ({ length, 4, sound ("tocoda", "coda") });
                if (bar.fine)
                    items.push_back ({ length, 4, sound ("fine", "yes") });
            }
            std::stable_sort (items.begin(), items.end(), [] (const PendingItem& a, const PendingItem& b)
                              { return a.position != b.position ? a.position < b.position : a.priority < b.priority; });
            if (! items.empty())
            {
                if (cursor > 0)
                    intChild (add ("backup"), "duration", cursor);
                int position = 0;
                for (const auto& item : items)
                {
                    if (item.position > position)
                    {
                        intChild (add ("forward"), "duration", item.position - position);
                        position = item.position;
                    }
                    item.write (staging);
                    drain();
                }
            }

            // Right barline.
            int style = BarStyle::regular;
            bool writeBarline = false;
            const bool endingEnds = bar.endingStop || bar.endingDiscontinue;
            if (bar.hasBarStyle)
            {
                style = bar.barStyle;
                writeBarline = style != BarStyle::regular || bar.repeatBackward || endingEnds;
            }
            else if (bar.repeatBackward || i + 1 == barCount)
            {
                style = BarStyle::lightHeavy;
                writeBarline = true;
            }
            else
            {
                writeBarline = endingEnds;
            }
            if (writeBarline)
            {
                auto& barline = add ("barline");
                barline.setAttribute ("location", "right");
                textChild (barline, "bar-style", barStyleName (style));
                if (endingEnds)
                {
                    auto& ending = child (barline, "ending");
                    ending.setAttribute ("number", bar.endingNumbers.empty() ? juce::String ("1") : joinNumbers (bar.endingNumbers));
                    ending.setAttribute ("type", bar.endingStop ? "stop" : "discontinue");
                }
                if (bar.repeatBackward)
                {
                    auto& repeat = child (barline, "repeat");
                    repeat.setAttribute ("direction", "backward");
                    if (bar.repeatTimes != 2)
                        repeat.setAttribute ("times", bar.repeatTimes);
                }
            }

            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                m.prependChildElement (it->release());
            measureElements.push_back (std::move (measureElement));
        }
        for (auto it = measureElements.rbegin(); it != measureElements.rend(); ++it)
            partElement.prependChildElement (it->release());
    }

    XmlElement::TextFormat format;
    format.dtd = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                 "\"http://www.musicxml.org/dtds/partwise.dtd\">";
    return root.toString (format);
}
