#pragma once

#include "TestAppData.h"

#include "score/ScoreDocument.h"
#include "score/ScoreNormalise.h"

#include <gtest/gtest.h>

namespace velmora::test
{
// Runs a program and returns its exit code (-1 when it cannot start); output gets stdout and stderr.
inline int runProgram (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return -1;
    const auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    if (output != nullptr)
        *output = text;
    return (int) process.getExitCode();
}

// Compares two multi-line texts and reports the differing lines.
inline ::testing::AssertionResult sameLines (const juce::String& actual, const juce::String& expected)
{
    juce::StringArray a, e;
    a.addLines (actual);
    e.addLines (expected);
    juce::String report;
    int differences = 0;
    for (int i = 0; i < std::max (a.size(), e.size()) && differences < 12; ++i)
        if (a[i] != e[i])
        {
            report << "line " << i << "\n  got:  " << a[i] << "\n  want: " << e[i] << "\n";
            ++differences;
        }
    if (differences == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << report;
}

inline juce::File schemaDir()
{
    return testDataDir().getChildFile ("musicxml-4.0-schema");
}

// Validates a written file against the MusicXML 4.0 schema, warnings failing too; the failure
// carries xmllint's report.
inline ::testing::AssertionResult validatesAgainstSchema (const juce::String& text)
{
    juce::TemporaryFile temp (".musicxml");
    if (! temp.getFile().replaceWithText (text))
        return ::testing::AssertionFailure() << "cannot write " << temp.getFile().getFullPathName();
    juce::String report;
    const int code = runProgram ({ "xmllint", "--noout", "--nonet", "--schema",
                                   schemaDir().getChildFile ("musicxml.xsd").getFullPathName(),
                                   temp.getFile().getFullPathName() }, &report);
    if (code == 0 && report.trim() == temp.getFile().getFullPathName() + " validates")
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "xmllint exit " << code << "\n" << report << "\n--- text ---\n" << text;
}

inline Score::Pitch spelled (int midi, bool tieStart = false, bool tieStop = false)
{
    static constexpr int steps[12] { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    static constexpr int alters[12] { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
    Score::Pitch p;
    p.midi = midi;
    p.step = steps[midi % 12];
    p.alter = alters[midi % 12];
    p.octave = midi / 12 - 1;
    p.tieStart = tieStart;
    p.tieStop = tieStop;
    return p;
}

inline Score::Event note (int start, int duration, int type, std::vector<int> midis, int staff = 0, int voice = 1)
{
    Score::Event e;
    e.start = start;
    e.duration = duration;
    e.type = type;
    e.staff = staff;
    e.voice = voice;
    for (const int m : midis)
        e.pitches.push_back (spelled (m));
    e.rest = e.pitches.empty();
    return e;
}

inline Score::Event rest (int start, int duration, int type, int staff = 0, int voice = 1)
{
    return note (start, duration, type, {}, staff, voice);
}

// The fields a MusicXML round trip keeps, one line per record.
inline juce::String describeWritten (const Score::Document& doc)
{
    juce::StringArray lines;
    lines.add ("title " + doc.title + "|" + doc.movementTitle + "|" + doc.composer + "|" + doc.lyricist + "|" + doc.arranger);
    for (const auto& m : doc.measureInfo)
    {
        juce::String line;
        line << "bar " << m.number << (m.implicit ? " implicit" : "") << " " << m.beats << "/" << m.beatType << " key "
             << m.keyFifths << (m.minor ? "m" : "") << " tempo " << m.tempo << " len " << m.actualLength << " style "
             << (m.hasBarStyle ? juce::String (m.barStyle) : "-") << (m.repeatForward ? " |:" : "")
             << (m.repeatBackward ? " :|x" + juce::String (m.repeatTimes) : "") << " endings";
        for (const int n : m.endingNumbers)
            line << " " << n;
        line << (m.endingStart ? " start" : "") << (m.endingStop ? " stop" : "") << (m.endingDiscontinue ? " open" : "")
             << (m.lastEnding ? " last" : "") << " [" << m.endingText << "]" << (m.segno ? " segno" : "")
             << (m.coda ? " coda" : "") << (m.fine ? " fine" : "") << (m.daCapo ? " dc" : "") << (m.dalSegno ? " ds" : "")
             << (m.toCoda ? " tocoda" : "") << (m.newSystem ? " system" : "") << (m.newPage ? " page" : "");
        lines.add (line);
    }
    for (const auto& part : doc.parts)
    {
        juce::String head;
        head << "part " << part.name << " (" << part.abbreviation << ") prog " << part.program << " ch " << part.channel
             << (part.percussion ? " perc" : "") << " staves " << part.staves << " transpose " << part.transposeChromatic
             << "/" << part.transposeDiatonic << "/" << part.transposeOctave << " clefs";
        for (const int c : part.clefs)
            head << " " << c;
        lines.add (head);
        for (size_t i = 0; i < part.measures.size(); ++i)
        {
            const auto& measure = part.measures[i];
            lines.add ("measure " + juce::String ((int) i) + " key " + juce::String (measure.keyFifths));
            for (const auto& e : measure.events)
            {
                juce::String line;
                line << "  ev s" << e.staff << " v" << e.voice << " @" << e.start << " +" << e.duration;
                if (! e.measureRest)
                    line << " t" << e.type << "." << e.dots;
                line << " " << e.actualNotes << ":" << e.normalNotes << (e.rest ? " rest" : "")
                     << (e.measureRest ? " mrest" : "") << " [" << e.dynamics << "] n" << juce::String::toHexString (e.notations)
                     << " o" << e.ornament << " am" << e.accidentalMark << (e.wavyLine ? " wavy" : "") << " tr" << e.tremolo
                     << "/" << e.tremoloStart << (e.tremoloStop ? "/stop" : "") << (e.arpeggiate ? " arp" : "");
                for (const auto& p : e.pitches)
                    line << " " << p.step << "/" << p.alter << "/" << p.octave << (p.tieStop ? "<" : "") << (p.tieStart ? ">" : "")
                         << (p.xNotehead ? "x" : "") << "h" << p.notehead << "f" << p.fingering;
                for (const auto& g : e.graceNotes)
                {
                    line << " grace" << g.type << (g.slash ? "/" : "");
                    for (const auto& p : g.pitches)
                        line << " " << p.step << "/" << p.alter << "/" << p.octave;
                }
                for (const auto& s : e.slurs)
                    line << " slur" << s.number << (s.start ? "(" : ")");
                for (const auto& l : e.lyrics)
                    line << " lyric" << l.number << ":" << l.text << ":" << l.syllabic << (l.extend ? "_" : "");
                lines.add (line);
            }
            for (const auto& p : measure.pedals)
                lines.add (juce::String::formatted ("  pedal @%d s%d type %d act %d val %d line %d sign %d vis %d snd %d",
                                                    p.position, p.staff, p.pedal, p.action, p.value, (int) p.line,
                                                    (int) p.sign, (int) p.visible, (int) p.sound));
            for (const auto& d : measure.directions)
                lines.add (juce::String::formatted ("  dir @%d s%d kind %d above %d [", d.position, d.staff, d.kind, (int) d.above)
                           + d.text + juce::String::formatted ("] b%d i%d n%d oct %d", (int) d.bold, (int) d.italic, d.number,
                                                               d.octaveShift));
            for (const auto& h : measure.harmonies)
                lines.add (juce::String::formatted ("  harmony @%d s%d root %d/%d ", h.position, h.staff, h.rootStep, h.rootAlter)
                           + h.kind + " [" + h.text + "]" + (h.hasBass ? juce::String::formatted (" bass %d/%d", h.bassStep, h.bassAlter) : "")
                           + " {" + h.degrees.joinIntoString (",") + "}" + (h.noChord ? " N.C." : ""));
            for (const auto& c : measure.clefChanges)
                lines.add (juce::String::formatted ("  clef @%d s%d %d", c.position, c.staff, c.clef));
        }
    }
    return lines.joinIntoString ("\n");
}

// A score that uses every clef, notation bit, ornament, direction kind, tremolo, pedal variant,
// chord-symbol form, lyrics, grace chords, tuplets, four staves, voltas, jumps and an overlap in
// one voice, already in the form the reader gives back (normalised, bars numbered, endings
// propagated, barline styles explicit).
inline Score::Document kitchenSinkScore()
{
    using namespace Score;
    Document doc;
    doc.title = "Kitchen Sink";
    doc.movementTitle = "First movement";
    doc.composer = "A. Composer";
    doc.lyricist = "L. Yricist";
    doc.arranger = "R. Ranger";

    const int beats[] { 4, 4, 3, 3, 4, 6, 6, 4 };
    const int beatTypes[] { 4, 4, 4, 4, 4, 8, 8, 4 };
    for (int i = 0; i < 8; ++i)
    {
        MeasureInfo m;
        m.beats = beats[i];
        m.beatType = beatTypes[i];
        m.number = juce::String (i);
        doc.measureInfo.push_back (m);
    }
    auto& bars = doc.measureInfo;
    bars[0].implicit = true;
    bars[0].actualLength = 480;
    bars[0].tempo = 90.5;
    bars[1].repeatForward = true;
    bars[1].segno = true;
    bars[1].newSystem = true;
    bars[1].keyFifths = -3;
    bars[1].minor = true;
    for (int i = 2; i < 8; ++i)
        bars[(size_t) i].keyFifths = 2;
    bars[2].endingNumbers = { 1 };
    bars[2].endingStart = bars[2].endingStop = true;
    bars[2].repeatBackward = true;
    bars[2].repeatTimes = 3;
    bars[2].hasBarStyle = true;
    bars[2].barStyle = BarStyle::lightHeavy;
    bars[2].tempo = 120;
    bars[3].endingNumbers = { 2 };
    bars[3].endingStart = bars[3].endingDiscontinue = true;
    bars[3].endingText = "2.";
    bars[3].lastEnding = true;
    bars[3].coda = true;
    bars[3].newPage = true;
    bars[3].hasBarStyle = true;
    bars[3].barStyle = BarStyle::dotted;
    bars[4].fine = true;
    bars[4].toCoda = true;
    bars[5].daCapo = true;
    bars[5].dalSegno = true;
    bars[6].number = "6A";
    bars[6].hasBarStyle = true;
    bars[6].barStyle = BarStyle::heavyHeavy;
    bars[7].hasBarStyle = true;
    bars[7].barStyle = BarStyle::lightHeavy;

    // Piano on four staves with every clef a part can start with.
    Part piano;
    piano.name = "Piano";
    piano.abbreviation = "Pno.";
    piano.program = 0;
    piano.staves = 4;
    piano.clefs = { Clef::treble, Clef::bass, Clef::alto, Clef::tenor };
    piano.measures.resize (8);

    auto fill = [&] (Part& part, size_t bar, int staff, int voice, int firstMidi)
    {
        const int length = bars[bar].effectiveLength();
        const int step = length % 480 == 0 ? 480 : 240;
        for (int t = 0, k = 0; t < length; t += step, ++k)
            part.measures[bar].events.push_back (note (t, step, step == 480 ? NoteType::quarter : NoteType::eighth,
                                                       { firstMidi + (k % 5) }, staff, voice));
    };
    for (size_t bar = 0; bar < 8; ++bar)
    {
        fill (piano, bar, 0, 1, 64);
        fill (piano, bar, 1, 1, 43);
    }
    auto& m = piano.measures;

    // Every notation bit, one on each note of staff 0 in bars 1..5 and staff 1 in bar 1.
    const int bits[] { NotationFlag::staccato, NotationFlag::staccatissimo, NotationFlag::accent, NotationFlag::strongAccent,
                       NotationFlag::tenuto, NotationFlag::detachedLegato, NotationFlag::fermata,
                       NotationFlag::fermata | NotationFlag::fermataInverted, NotationFlag::breathMark, NotationFlag::caesura,
                       NotationFlag::upBow, NotationFlag::downBow, NotationFlag::harmonic, NotationFlag::spiccato,
                       NotationFlag::stress, NotationFlag::openString, NotationFlag::stopped, NotationFlag::snapPizzicato };
    size_t bitIndex = 0;
    for (const size_t bar : { 1, 2, 3, 4, 6, 7 })
        for (auto& e : m[bar].events)
            if (e.staff == 1 && bitIndex < std::size (bits))
                e.notations = bits[bitIndex++];

    // Ornaments with accidental marks, a trill line and tremolos on staff 0.
    {
        auto& e = m[1].events;
        e[0].ornament = Ornament::trill;
        e[0].wavyLine = true;
        e[0].accidentalMark = 1;
        e[1].ornament = Ornament::mordent;
        e[1].accidentalMark = -2;
        e[2].ornament = Ornament::invertedMordent;
        e[2].accidentalMark = 0;
        e[3].ornament = Ornament::turn;
        e[3].accidentalMark = 2;
        auto& f = m[2].events;
        f[0].ornament = Ornament::invertedTurn;
        f[0].accidentalMark = -1;
        f[1].tremolo = 3;
        f[2].tremoloStart = 2;
        auto& g = m[3].events;
        g[0].tremoloStop = true;
        g[1].tremolo = 1;
        g[1].notations = NotationFlag::accent | NotationFlag::staccato;
    }

    // Slurs, lyrics, fingering, noteheads, ties (also across a bar line and inside a chord).
    {
        auto& e = m[4].events;  // 4/4: four quarters on staff 0
        e[0].slurs = { { 1, true } };
        e[1].slurs = { { 2, true } };
        e[2].slurs = { { 2, false } };
        e[3].slurs = { { 1, false } };
        e[0].lyrics = { { 1, "Hal", Syllabic::begin, false }, { 2, "Two", Syllabic::single, false } };
        e[1].lyrics = { { 1, "le", Syllabic::middle, false } };
        e[2].lyrics = { { 1, "lu", Syllabic::end, true } };
        e[3].lyrics = { { 1, "", Syllabic::single, true } };
        e[0].pitches[0].fingering = "1";
        e[1].pitches[0].notehead = Notehead::diamond;
        e[2].pitches[0].notehead = Notehead::slash;
        e[3].pitches[0].notehead = Notehead::triangle;
        e[3].pitches[0].tieStart = true;
        auto& next = m[5].events[0];
        next.pitches[0] = spelled (e[3].pitches[0].midi, false, true);
        // A chord with a tie stopping on one pitch and an arpeggio and fingering on every pitch.
        auto& c = m[7].events;
        c[0].pitches = { spelled (60), spelled (64, true), spelled (67) };
        c[0].pitches[2].fingering = "5";
        c[0].arpeggiate = true;
        c[1].pitches = { spelled (60), spelled (64, false, true), spelled (67) };
        c[1].notations = NotationFlag::accent;
        c[1].slurs = { { 3, true } };
        c[2].slurs = { { 3, false } };
    }

    // Grace notes: a slashed grace chord and an unslashed sixteenth.
    {
        auto& e = m[7].events;
        GraceNote chord;
        chord.pitches = { spelled (62), spelled (65) };
        chord.type = NoteType::eighth;
        chord.slash = true;
        GraceNote single;
        single.pitches = { spelled (71) };
        single.type = NoteType::sixteenth;
        single.slash = false;
        e[2].graceNotes = { chord, single };
        e[3].graceNotes = { single };
    }

    // Dynamics: schema marks, the full range, and a phrase.
    m[1].events[0].dynamics = "mf";
    m[2].events[0].dynamics = "sfz";
    m[3].events[0].dynamics = "pppppp";
    m[4].events[0].dynamics = "cresc. molto";
    m[5].events[1].dynamics = "fp";

    // Tuplets in bar 6 (6/8) on staff 0: a triplet of eighths, a triplet starting with a rest,
    // and a lone 3:2 quarter that fills its bracket by itself.
    {
        auto& e = m[6].events;
        e.erase (std::remove_if (e.begin(), e.end(), [] (const Event& x) { return x.staff == 0; }), e.end());
        int t = 0;
        for (int k = 0; k < 3; ++k, t += 160)
        {
            auto n = note (t, 160, NoteType::eighth, { 72 + k });
            n.actualNotes = 3;
            n.normalNotes = 2;
            e.push_back (n);
        }
        for (int k = 0; k < 3; ++k, t += 160)
        {
            auto n = k == 0 ? rest (t, 160, NoteType::eighth) : note (t, 160, NoteType::eighth, { 74 });
            n.actualNotes = 3;
            n.normalNotes = 2;
            e.push_back (n);
        }
        auto lone = note (t, 480, NoteType::eighth, { 76 });
        lone.actualNotes = 3;
        lone.normalNotes = 2;
        e.push_back (lone);
    }

    // A second voice on staff 0 that starts late, and an overlap inside voice 1 of staff 1.
    m[2].events.push_back (note (960, 480, NoteType::quarter, { 55 }, 0, 2));
    m[3].events.push_back (note (480, 960, NoteType::half, { 57, 60 }, 0, 2));
    {
        auto& e = m[5].events;
        e.erase (std::remove_if (e.begin(), e.end(), [] (const Event& x) { return x.staff == 1; }), e.end());
        e.push_back (note (0, 960, NoteType::half, { 41 }, 1));
        e.push_back (note (480, 960, NoteType::half, { 45 }, 1));
    }
    // Staves 2 and 3 have notes in bar 1 only; the rest is whole-bar rests.
    m[1].events.push_back (note (0, 1920, NoteType::whole, { 62 }, 2));
    m[1].events.push_back (note (0, 960, NoteType::half, { 55 }, 3));
    m[1].events.push_back (note (960, 960, NoteType::half, { 57 }, 3));

    // Every direction kind.
    auto direction = [] (int kind, int position, int staff, bool above, juce::String text = {}, int number = 1, int shift = 0)
    {
        Direction d;
        d.kind = kind;
        d.position = position;
        d.staff = staff;
        d.above = above;
        d.text = text;
        d.number = number;
        d.octaveShift = shift;
        return d;
    };
    m[1].directions = { direction (DirectionKind::segno, 0, 0, true), direction (DirectionKind::rehearsal, 0, 0, true, "A"),
                        direction (DirectionKind::crescendoStart, 480, 0, false, {}, 1),
                        direction (DirectionKind::hairpinStop, 1440, 0, false, {}, 1) };
    {
        auto bold = direction (DirectionKind::words, 0, 1, true, "dolce");
        bold.bold = true;
        auto italic = direction (DirectionKind::words, 480, 0, false, "espressivo");
        italic.italic = true;
        m[2].directions = { bold, italic, direction (DirectionKind::diminuendoStart, 480, 1, false, {}, 2),
                            direction (DirectionKind::hairpinStop, 960, 1, false, {}, 2) };
    }
    m[3].directions = { direction (DirectionKind::coda, 0, 0, true), direction (DirectionKind::octaveLineStart, 0, 0, true, {}, 1, -1),
                        direction (DirectionKind::octaveLineStop, 960, 0, true, {}, 1) };
    m[4].directions = { direction (DirectionKind::octaveLineStart, 0, 1, false, {}, 2, 2),
                        direction (DirectionKind::octaveLineStop, 1920, 1, false, {}, 2),
                        direction (DirectionKind::octaveLineStart, 480, 0, true, {}, 3, 1),
                        direction (DirectionKind::octaveLineStop, 960, 0, true, {}, 3),
                        direction (DirectionKind::octaveLineStart, 960, 0, true, {}, 4, -2),
                        direction (DirectionKind::octaveLineStop, 1440, 0, true, {}, 4) };

    // Every pedal variant, on the bass staff.
    auto pedal = [] (int position, int type, int action, int value = 127, bool line = false, bool sign = true,
                     bool visible = true, bool sound = true)
    {
        Pedal p;
        p.position = position;
        p.pedal = type;
        p.action = action;
        p.value = value;
        p.line = line;
        p.sign = sign;
        p.visible = visible;
        p.sound = sound;
        p.staff = 1;
        return p;
    };
    m[1].pedals = { pedal (0, PedalType::damper, PedalAction::down, 127, true, false),
                    pedal (480, PedalType::damper, PedalAction::change, 127, true, false),
                    pedal (960, PedalType::damper, PedalAction::up, 127, false, false, true, false),
                    pedal (1440, PedalType::damper, PedalAction::down, 127, true, false, true, false),
                    pedal (1920, PedalType::damper, PedalAction::up, 127, true, true) };
    m[2].pedals = { pedal (0, PedalType::damper, PedalAction::down, 64),
                    pedal (480, PedalType::damper, PedalAction::up),
                    pedal (480, PedalType::sostenuto, PedalAction::down),
                    pedal (960, PedalType::sostenuto, PedalAction::up),
                    pedal (960, PedalType::soft, PedalAction::down),
                    pedal (1440, PedalType::soft, PedalAction::up) };
    // Sound-only pedals carry no staff.
    m[3].pedals = { pedal (0, PedalType::damper, PedalAction::down, 64, false, true, false),
                    pedal (960, PedalType::damper, PedalAction::up, 127, false, true, false) };
    for (auto& p : m[3].pedals)
        p.staff = 0;

    // Chord symbols.
    auto harmony = [] (int position, int root, int alter, juce::String kind)
    {
        Harmony h;
        h.position = position;
        h.rootStep = root;
        h.rootAlter = alter;
        h.kind = kind;
        return h;
    };
    {
        auto cmaj7 = harmony (0, 0, 0, "major-seventh");
        cmaj7.text = "maj7";
        auto bbm = harmony (480, 6, -1, "minor");
        bbm.hasBass = true;
        bbm.bassStep = 3;
        bbm.bassAlter = 0;
        auto g7 = harmony (960, 4, 0, "dominant");
        g7.degrees = { "add 9 0", "alter 5 -1", "subtract 3 0" };
        auto nc = harmony (1440, 0, 0, "none");
        nc.noChord = true;
        m[4].harmonies = { cmaj7, bbm, g7, nc };
    }

    // Clef changes inside the part.
    m[4].clefChanges = { { 960, 0, Clef::bass }, { 960, 3, Clef::alto } };
    m[5].clefChanges = { { 0, 0, Clef::treble } };
    doc.parts.push_back (piano);

    // A B-flat clarinet: its own key in every bar, written an octave-lower treble clef.
    Part clarinet;
    clarinet.name = "Clarinet in Bb";
    clarinet.program = 71;
    clarinet.channel = 2;
    clarinet.transposeChromatic = -2;
    clarinet.transposeDiatonic = -1;
    clarinet.clefs = { Clef::trebleOctaveDown };
    clarinet.measures.resize (8);
    for (size_t bar = 0; bar < 8; ++bar)
    {
        fill (clarinet, bar, 0, 1, 70);
        clarinet.measures[bar].keyFifths = bars[bar].keyFifths + 2;
    }
    doc.parts.push_back (clarinet);

    // Drums: unpitched notes with x noteheads.
    Part drums;
    drums.name = "Drums";
    drums.channel = 10;
    drums.percussion = true;
    drums.clefs = { Clef::percussion };
    drums.measures.resize (8);
    for (size_t bar = 0; bar < 8; ++bar)
    {
        fill (drums, bar, 0, 1, 36);
        for (auto& e : drums.measures[bar].events)
        {
            const bool offBeat = e.start % 960 != 0;
            e.pitches[0].alter = 0;  // unpitched notes have a display step only
            e.pitches[0].xNotehead = offBeat;
            e.pitches[0].notehead = offBeat ? Notehead::x : Notehead::normal;
        }
    }
    doc.parts.push_back (drums);

    // Contrabass: the bass clef an octave lower, with one transposition octave.
    Part bass;
    bass.name = "Contrabass";
    bass.program = 43;
    bass.channel = 3;
    bass.transposeChromatic = 0;
    bass.transposeOctave = -1;
    bass.clefs = { Clef::bassOctaveDown };
    bass.measures.resize (8);
    for (size_t bar = 0; bar < 8; ++bar)
        fill (bass, bar, 0, 1, 40);
    doc.parts.push_back (bass);

    Score::normaliseDocument (doc);
    return doc;
}
} // namespace velmora::test
