#include "ai/tools/CreateScoreMusicXml.h"

#include "ai/tools/chat/ArgumentValues.h"
#include "core/XmlReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace
{
constexpr int maxScoreParts = 64;

struct ScoreEvent
{
    std::vector<int> pitches; // sorted; empty for a rest
    int duration = 480;
    bool tie = false;
    juce::String dynamic;
};

struct ScoreStaffPart
{
    juce::String name;
    int program = 0;
    juce::String clef;        // treble, bass or alto
    bool groupStart = false;  // first of a piano pair
    bool groupStop = false;
    std::vector<std::vector<ScoreEvent>> measures;
};

juce::Result scoreFailure (const juce::String& reason)
{
    return juce::Result::fail ("Score: " + reason);
}

// A whole number within low..high, or nothing (fractions and texts that are no number fail).
std::optional<int> readScoreWholeWithin (const juce::var& value, int low, int high)
{
    const auto number = readArgumentNumber (value);
    if (! number || ! std::isfinite (*number) || std::trunc (*number) != *number || *number < low || *number > high)
        return std::nullopt;
    return (int) *number;
}

int readScoreSetting (const juce::var& arguments, const char* key, int fallback, int low, int high)
{
    const auto number = readArgumentNumber (arguments.getProperty (key, {}));
    if (! number || ! std::isfinite (*number))
        return fallback;
    return (int) juce::jlimit ((double) low, (double) high, std::round (*number));
}

bool isScoreDuration (int ticks)
{
    static const int durations[] = { 60, 80, 120, 160, 180, 240, 320, 360, 480, 720, 960, 1440, 1920 };
    return std::find (std::begin (durations), std::end (durations), ticks) != std::end (durations);
}

bool isScoreDynamicName (const juce::String& name)
{
    return juce::StringArray { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff" }.contains (name);
}

const juce::String scoreEventFailure ("each event needs pitches (MIDI 0-127, at most 12; left hand 21-108, at most 5) and a duration "
                                 "of 60, 80, 120, 160, 180, 240, 320, 360, 480, 720, 960, 1440 or 1920 ticks.");

juce::Result readScoreEvents (const juce::var& list, bool leftHand, std::vector<ScoreEvent>& events)
{
    auto* array = list.getArray();
    if (array == nullptr)
        return scoreFailure ("each measure needs a 'right' event list (and 'left' for piano), as arrays.");
    for (const auto& item : *array)
    {
        auto* object = item.getDynamicObject();
        auto* pitches = object != nullptr ? object->getProperty ("pitches").getArray() : nullptr;
        const auto duration = object != nullptr ? readScoreWholeWithin (object->getProperty ("duration"), 1, 1920) : std::nullopt;
        if (pitches == nullptr || ! duration || ! isScoreDuration (*duration) || pitches->size() > (leftHand ? 5 : 12))
            return scoreFailure (scoreEventFailure);

        ScoreEvent event;
        event.duration = *duration;
        for (const auto& pitch : *pitches)
        {
            const auto midi = readScoreWholeWithin (pitch, leftHand ? 21 : 0, leftHand ? 108 : 127);
            if (! midi)
                return scoreFailure (scoreEventFailure);
            event.pitches.push_back (*midi);
        }
        std::sort (event.pitches.begin(), event.pitches.end());
        event.pitches.erase (std::unique (event.pitches.begin(), event.pitches.end()), event.pitches.end());
        event.tie = ! event.pitches.empty() && static_cast<bool> (object->getProperty ("tie"));
        const auto dynamic = object->getProperty ("dynamic").toString().trim().toLowerCase();
        if (isScoreDynamicName (dynamic))
            event.dynamic = dynamic;
        events.push_back (std::move (event));
    }
    return juce::Result::ok();
}

juce::Result readScoreParts (const juce::var& list, std::vector<ScoreStaffPart>& staffParts)
{
    auto* parts = list.getArray();
    if (parts == nullptr || parts->isEmpty() || parts->size() > maxScoreParts)
        return scoreFailure ("provide 1-64 instrument parts.");

    int measureCount = -1;
    for (const auto& item : *parts)
    {
        auto* part = item.getDynamicObject();
        if (part == nullptr)
            return scoreFailure ("each part must be an object.");
        const auto name = XmlReader::xmlDocumentText (part->getProperty ("name").toString()).trim();
        const auto program = readScoreWholeWithin (part->getProperty ("program"), 0, 127);
        const auto staff = part->getProperty ("staff").toString().trim().toLowerCase();
        if (name.isEmpty() || ! part->getProperty ("name").isString() || ! program
            || ! juce::StringArray { "treble", "bass", "alto", "piano" }.contains (staff))
            return scoreFailure ("part needs name, program (0-127), and staff (treble/bass/alto/piano).");

        auto* measures = part->getProperty ("measures").getArray();
        if (measures == nullptr || measures->isEmpty())
            return scoreFailure ("each part needs measures (a non-empty array of bars).");
        if (measureCount >= 0 && measures->size() != measureCount)
            return scoreFailure ("all parts must have the same number of measures (include rests).");
        measureCount = measures->size();

        const bool piano = staff == "piano";
        ScoreStaffPart upper { piano ? name + " / Right hand" : name, *program, piano ? "treble" : staff, piano, false, {} };
        ScoreStaffPart lower { name + " / Left hand", *program, "bass", false, true, {} };
        for (const auto& measure : *measures)
        {
            if (measure.getDynamicObject() == nullptr)
                return scoreFailure ("each measure needs a 'right' event list (and 'left' for piano), as arrays.");
            std::vector<ScoreEvent> right, left;
            if (auto r = readScoreEvents (measure.getProperty ("right", {}), false, right); r.failed())
                return r;
            upper.measures.push_back (std::move (right));
            if (! piano)
                continue;
            const auto leftList = measure.getProperty ("left", {});
            if (! leftList.isVoid())
                if (auto r = readScoreEvents (leftList, true, left); r.failed())
                    return r;
            lower.measures.push_back (std::move (left));
        }
        staffParts.push_back (std::move (upper));
        if (piano)
            staffParts.push_back (std::move (lower));
    }
    return juce::Result::ok();
}

//==============================================================================
struct ScoreNoteShape
{
    const char* type;
    int dots;
    bool triplet;
};

ScoreNoteShape scoreNoteShapeOf (int ticks)
{
    switch (ticks)
    {
        case 1920: return { "whole", 0, false };
        case 1440: return { "half", 1, false };
        case 960: return { "half", 0, false };
        case 720: return { "quarter", 1, false };
        case 480: return { "quarter", 0, false };
        case 360: return { "eighth", 1, false };
        case 320: return { "quarter", 0, true };
        case 240: return { "eighth", 0, false };
        case 180: return { "16th", 1, false };
        case 160: return { "eighth", 0, true };
        case 120: return { "16th", 0, false };
        case 80: return { "16th", 0, true };
        default: return { "32nd", 0, false };
    }
}

juce::XmlElement* addScoreText (juce::XmlElement& parent, const char* tag, const juce::String& text)
{
    auto* child = parent.createNewChildElement (tag);
    child->addTextElement (XmlReader::xmlDocumentText (text));
    return child;
}

void addScorePitch (juce::XmlElement& note, int midi, bool flats)
{
    static const char* const sharpSteps[] = { "C", "C", "D", "D", "E", "F", "F", "G", "G", "A", "A", "B" };
    static const int sharpAlters[] = { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
    static const char* const flatSteps[] = { "C", "D", "D", "E", "E", "F", "G", "G", "A", "A", "B", "B" };
    static const int flatAlters[] = { 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1, 0 };
    const int pc = midi % 12;
    auto* pitch = note.createNewChildElement ("pitch");
    addScoreText (*pitch, "step", flats ? flatSteps[pc] : sharpSteps[pc]);
    if (const int alter = flats ? flatAlters[pc] : sharpAlters[pc]; alter != 0)
        addScoreText (*pitch, "alter", juce::String (alter));
    addScoreText (*pitch, "octave", juce::String (midi / 12 - 1));
}

int scoreDynamicVelocity (const juce::String& name)
{
    static const char* const names[] = { "ppp", "pp", "p", "mp", "mf", "f", "ff", "fff" };
    static const int velocities[] = { 16, 33, 49, 64, 80, 96, 112, 127 };
    for (int i = 0; i < 8; ++i)
        if (name == names[i])
            return velocities[i];
    return 80;
}

void addScoreDynamic (juce::XmlElement& measure, const juce::String& name)
{
    auto* direction = measure.createNewChildElement ("direction");
    direction->setAttribute ("placement", "below");
    auto* dynamics = direction->createNewChildElement ("direction-type")->createNewChildElement ("dynamics");
    dynamics->createNewChildElement (name);
    // MusicXML's dynamics scale: 100 is the velocity 90.
    direction->createNewChildElement ("sound")->setAttribute ("dynamics", juce::String (scoreDynamicVelocity (name) * 100.0 / 90.0, 2));
}

void addScoreEvent (juce::XmlElement& measure, const ScoreEvent& event, const std::set<int>& tiedIn, bool flats)
{
    if (event.dynamic.isNotEmpty())
        addScoreDynamic (measure, event.dynamic);

    const auto shape = scoreNoteShapeOf (event.duration);
    const auto count = std::max<size_t> (1, event.pitches.size());
    for (size_t i = 0; i < count; ++i)
    {
        auto* note = measure.createNewChildElement ("note");
        if (i > 0)
            note->createNewChildElement ("chord");
        const bool isRest = event.pitches.empty();
        const int midi = isRest ? 0 : event.pitches[i];
        if (isRest)
            note->createNewChildElement ("rest");
        else
            addScorePitch (*note, midi, flats);
        addScoreText (*note, "duration", juce::String (event.duration));
        const bool stops = ! isRest && tiedIn.count (midi) > 0;
        if (stops)
            note->createNewChildElement ("tie")->setAttribute ("type", "stop");
        if (event.tie)
            note->createNewChildElement ("tie")->setAttribute ("type", "start");
        addScoreText (*note, "voice", "1");
        addScoreText (*note, "type", shape.type);
        for (int d = 0; d < shape.dots; ++d)
            note->createNewChildElement ("dot");
        if (shape.triplet)
        {
            auto* modification = note->createNewChildElement ("time-modification");
            addScoreText (*modification, "actual-notes", "3");
            addScoreText (*modification, "normal-notes", "2");
        }
        if (stops || event.tie)
        {
            auto* notations = note->createNewChildElement ("notations");
            if (stops)
                notations->createNewChildElement ("tied")->setAttribute ("type", "stop");
            if (event.tie)
                notations->createNewChildElement ("tied")->setAttribute ("type", "start");
        }
    }
}

void addScoreAttributes (juce::XmlElement& measure, const ScoreStaffPart& part, int fifths, int beats, int beatType)
{
    auto* attributes = measure.createNewChildElement ("attributes");
    addScoreText (*attributes, "divisions", "480");
    addScoreText (*attributes->createNewChildElement ("key"), "fifths", juce::String (fifths));
    auto* time = attributes->createNewChildElement ("time");
    addScoreText (*time, "beats", juce::String (beats));
    addScoreText (*time, "beat-type", juce::String (beatType));
    auto* clef = attributes->createNewChildElement ("clef");
    const bool bass = part.clef == "bass", alto = part.clef == "alto";
    addScoreText (*clef, "sign", bass ? "F" : (alto ? "C" : "G"));
    addScoreText (*clef, "line", bass ? "4" : (alto ? "3" : "2"));
}

void addScoreTempo (juce::XmlElement& measure, int tempo)
{
    auto* direction = measure.createNewChildElement ("direction");
    direction->setAttribute ("placement", "above");
    auto* metronome = direction->createNewChildElement ("direction-type")->createNewChildElement ("metronome");
    addScoreText (*metronome, "beat-unit", "quarter");
    addScoreText (*metronome, "per-minute", juce::String (tempo));
    direction->createNewChildElement ("sound")->setAttribute ("tempo", tempo);
}

bool scoreSpansMoreThanAnOctave (const std::vector<ScoreStaffPart>& parts)
{
    for (const auto& part : parts)
        for (const auto& measure : part.measures)
            for (const auto& event : measure)
                if (event.pitches.size() > 1 && event.pitches.back() - event.pitches.front() > 12)
                    return true;
    return false;
}

bool scoreHoldsOnlyRests (const std::vector<ScoreStaffPart>& parts)
{
    for (const auto& part : parts)
        for (const auto& measure : part.measures)
            for (const auto& event : measure)
                if (! event.pitches.empty())
                    return false;
    return true;
}
} // namespace

juce::Result buildCreateScoreMusicXml (const juce::var& arguments, CreateScoreMusicXml& out)
{
    if (arguments.getDynamicObject() == nullptr)
        return scoreFailure ("provide 1-64 instrument parts.");

    std::vector<ScoreStaffPart> parts;
    if (auto r = readScoreParts (arguments.getProperty ("parts", {}), parts); r.failed())
        return r;
    if (scoreHoldsOnlyRests (parts))
        return scoreFailure ("score contains only rests.");

    auto title = XmlReader::xmlDocumentText (arguments.getProperty ("title", {}).toString()).trim().substring (0, 160);
    if (title.isEmpty())
        title = "Score";
    const int tempo = readScoreSetting (arguments, "tempo", 120, 20, 300);
    const int beats = readScoreSetting (arguments, "beats", 4, 1, 12);
    int beatType = readScoreSetting (arguments, "beatType", 4, 2, 16);
    if (beatType != 2 && beatType != 4 && beatType != 8 && beatType != 16)
        beatType = 4;
    const int fifths = readScoreSetting (arguments, "fifths", 0, -7, 7);
    const bool flats = fifths < 0;
    const int barLength = beats * 1920 / beatType;

    juce::XmlElement score ("score-partwise");
    score.setAttribute ("version", "4.0");
    addScoreText (*score.createNewChildElement ("work"), "work-title", title);
    addScoreText (*score.createNewChildElement ("identification")->createNewChildElement ("encoding"), "software", "Velmora");

    auto* partList = score.createNewChildElement ("part-list");
    int group = 0, channel = 0;
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        const auto id = "P" + juce::String ((int) i + 1);
        if (part.groupStart)
        {
            auto* start = partList->createNewChildElement ("part-group");
            start->setAttribute ("type", "start");
            start->setAttribute ("number", ++group);
            addScoreText (*start, "group-symbol", "brace");
            addScoreText (*start, "group-barline", "yes");
        }
        auto* scorePart = partList->createNewChildElement ("score-part");
        scorePart->setAttribute ("id", id);
        addScoreText (*scorePart, "part-name", part.name);
        auto* instrument = scorePart->createNewChildElement ("score-instrument");
        instrument->setAttribute ("id", id + "-I1");
        addScoreText (*instrument, "instrument-name", part.name);
        // A piano's right hand and left hand share a channel; others take the next one but 10.
        if (! part.groupStop)
            channel = channel % 16 + 1 == 10 ? 11 : channel % 16 + 1;
        auto* midi = scorePart->createNewChildElement ("midi-instrument");
        midi->setAttribute ("id", id + "-I1");
        addScoreText (*midi, "midi-channel", juce::String (channel));
        addScoreText (*midi, "midi-program", juce::String (part.program + 1));
        if (part.groupStop)
        {
            auto* stop = partList->createNewChildElement ("part-group");
            stop->setAttribute ("type", "stop");
            stop->setAttribute ("number", group);
        }
    }

    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        auto* partElement = score.createNewChildElement ("part");
        partElement->setAttribute ("id", "P" + juce::String ((int) i + 1));
        std::set<int> tiedIn;
        for (size_t m = 0; m < part.measures.size(); ++m)
        {
            auto* measure = partElement->createNewChildElement ("measure");
            measure->setAttribute ("number", (int) m + 1);
            if (m == 0)
            {
                addScoreAttributes (*measure, part, fifths, beats, beatType);
                if (i == 0)
                    addScoreTempo (*measure, tempo);
            }
            const auto& events = part.measures[m];
            if (events.empty())
            {
                auto* note = measure->createNewChildElement ("note");
                note->createNewChildElement ("rest")->setAttribute ("measure", "yes");
                addScoreText (*note, "duration", juce::String (barLength));
                addScoreText (*note, "voice", "1");
                tiedIn.clear();
                continue;
            }
            for (const auto& event : events)
            {
                addScoreEvent (*measure, event, tiedIn, flats);
                tiedIn.clear();
                if (event.tie)
                    tiedIn.insert (event.pitches.begin(), event.pitches.end());
            }
        }
    }

    out.warning = scoreSpansMoreThanAnOctave (parts) ? "Some chords span more than an octave. Check playability before practising."
                                                : juce::String();
    juce::XmlElement::TextFormat format;
    format.dtd = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                 "\"http://www.musicxml.org/dtds/partwise.dtd\">";
    out.text = score.toString (format);
    return juce::Result::ok();
}
