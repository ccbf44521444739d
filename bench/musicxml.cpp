// MusicXML speed. On a large score (8 parts × 1,000 bars of sixteenth-note chords with ties,
// directions and lyrics): MusicXmlReader::read and the program's XML reader (XmlReader::parse)
// against juce::XmlDocument::parse of the same text, and MusicXmlWriter::write against
// XmlElement::toString of the parsed tree. On the multi-part scores of tests/data/scores (as
// notation programs export them; or the .mxl files named on the command line): MusicXmlReader::read
// (and XmlReader::parse) against juce::XmlDocument::parse of the same text. Alternating rounds in one run, timed in CPU
// time of the measuring thread; the ratios are taken per round and shown as min / median / max. Goals: read ≤ 1.2× the bare parse on the large
// score, ≤ 1.5× on the multi-part scores.

#include "core/XmlReader.h"
#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"
#include "score/ScoreDocument.h"
#include "score/ScoreNormalise.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

// CPU seconds of the calling thread for one call: on a shared machine, time other processes take
// from this one would count in wall-clock time and blur the ratios.
template <typename Operation>
double secondsOf (Operation&& operation)
{
    timespec start {}, end {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
    operation();
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
    return (double) (end.tv_sec - start.tv_sec) + (double) (end.tv_nsec - start.tv_nsec) * 1e-9;
}

namespace
{
constexpr int numParts = 8;
constexpr int numBars = 1000;

constexpr int largeRounds = 5;
constexpr int scoreRounds = 15;

Score::Pitch pitch (int midi)
{
    static constexpr int steps[12] { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    static constexpr int alters[12] { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 };
    Score::Pitch p;
    p.midi = midi;
    p.step = steps[midi % 12];
    p.alter = alters[midi % 12];
    p.octave = midi / 12 - 1;
    return p;
}

Score::Document makeLargeScore()
{
    using namespace Score;
    Document doc;
    doc.title = "Benchmark";
    doc.measureInfo.resize (numBars);
    doc.measureInfo[0].tempo = 120;
    for (int p = 0; p < numParts; ++p)
    {
        Part part;
        part.name = "Part " + juce::String (p + 1);
        part.program = p * 8;
        part.channel = p + 1;
        part.measures.resize (numBars);
        for (int bar = 0; bar < numBars; ++bar)
        {
            auto& m = part.measures[(size_t) bar];
            for (int k = 0; k < 16; ++k)
            {
                Event e;
                e.start = k * 120;
                e.duration = 120;
                e.type = NoteType::sixteenth;
                const int root = 48 + (p * 5 + bar + k) % 24;
                e.pitches = { pitch (root), pitch (root + 4), pitch (root + 7) };
                if (k == 15)
                    for (auto& pt : e.pitches)
                        pt.tieStart = true;
                if (k == 0 && bar > 0)
                {
                    // Tied on from the last chord of the bar before.
                    e.pitches = part.measures[(size_t) bar - 1].events.back().pitches;
                    for (auto& pt : e.pitches)
                    {
                        pt.tieStart = false;
                        pt.tieStop = true;
                    }
                }
                if (k % 4 == 0)
                    e.lyrics = { { 1, "la", Syllabic::single, false } };
                if (k == 0)
                    e.dynamics = bar % 2 == 0 ? "mf" : "p";
                m.events.push_back (e);
            }
            Direction words;
            words.text = "dolce";
            Direction cresc;
            cresc.kind = DirectionKind::crescendoStart;
            cresc.position = 960;
            Direction stop;
            stop.kind = DirectionKind::hairpinStop;
            stop.position = 1920;
            m.directions = { words, cresc, stop };
        }
        doc.parts.push_back (std::move (part));
    }
    normaliseDocument (doc);
    return doc;
}

std::vector<double> sorted (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values;
}

void printSpread (const char* name, const std::vector<double>& values, double scale, const char* unit)
{
    const auto v = sorted (values);
    std::printf ("  %-30s min %8.3f  median %8.3f  max %8.3f%s\n", name, v.front() * scale, v[v.size() / 2] * scale,
                 v.back() * scale, unit);
}

double median (const std::vector<double>& values)
{
    const auto v = sorted (values);
    return v[v.size() / 2];
}

// Runs the measures in turn for the given rounds, starting each round one measure later, so that
// no measure always runs first or after the same neighbour. Seconds per measure and round.
std::vector<std::vector<double>> alternate (const std::vector<std::function<double()>>& measures, int rounds)
{
    std::vector<std::vector<double>> seconds (measures.size());
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < measures.size(); ++k)
        {
            const auto which = (k + (size_t) round) % measures.size();
            seconds[which].push_back (measures[which]());
        }
    return seconds;
}

std::vector<double> ratios (const std::vector<double>& measured, const std::vector<double>& anchor)
{
    std::vector<double> r;
    for (size_t i = 0; i < measured.size() && i < anchor.size(); ++i)
        r.push_back (measured[i] / anchor[i]);
    return r;
}

double bareParseSeconds (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> parsed;
    const double took = secondsOf ([&] { parsed = juce::XmlDocument::parse (text); });
    if (parsed == nullptr)
        std::printf ("bare parse failed\n");
    return took; // the tree is freed outside the measurement
}

double readerParseSeconds (const juce::String& text)
{
    XmlReader::Result parsed;
    const double took = secondsOf ([&] { parsed = XmlReader::parse (text, {}, 512, std::numeric_limits<int>::max()); });
    if (! parsed.ok())
        std::printf ("XmlReader::parse failed\n");
    return took;
}

double readSeconds (const juce::String& text)
{
    Score::Document doc;
    bool ok = false;
    const double took = secondsOf ([&] { ok = MusicXmlReader::read (text, doc).wasOk(); });
    if (! ok)
        std::printf ("read failed\n");
    return took; // the document is freed outside; the reader's own tree inside, as it is part of the read
}

bool largeScore()
{
    const auto document = makeLargeScore();
    const auto text = MusicXmlWriter::write (document);
    const auto tree = juce::XmlDocument::parse (text);
    if (tree == nullptr)
        return false;
    std::printf ("Score of %d parts × %d bars, %.1f MB of MusicXML text, %d alternating rounds\n", numParts, numBars,
                 (double) text.getNumBytesAsUTF8() / 1.0e6, largeRounds);

    const auto seconds = alternate ({
        [&] { return bareParseSeconds (text); },
        [&] { return readerParseSeconds (text); },
        [&] { return readSeconds (text); },
        [&]
        {
            juce::String out;
            juce::XmlElement::TextFormat format;
            format.dtd = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                         "\"http://www.musicxml.org/dtds/partwise.dtd\">";
            return secondsOf ([&] { out = tree->toString (format); });
        },
        [&]
        {
            juce::String out;
            return secondsOf ([&] { out = MusicXmlWriter::write (document); });
        } },
        largeRounds);

    printSpread ("XmlDocument::parse", seconds[0], 1e3, " ms");
    printSpread ("XmlReader::parse", seconds[1], 1e3, " ms");
    printSpread ("MusicXmlReader::read", seconds[2], 1e3, " ms");
    printSpread ("XmlElement::toString", seconds[3], 1e3, " ms");
    printSpread ("MusicXmlWriter::write", seconds[4], 1e3, " ms");
    printSpread ("ratio XmlReader / bare parse", ratios (seconds[1], seconds[0]), 1.0, "");
    const auto readRatios = ratios (seconds[2], seconds[0]);
    printSpread ("ratio read / bare parse", readRatios, 1.0, "");
    printSpread ("ratio write / bare serialise", ratios (seconds[4], seconds[3]), 1.0, "");
    std::printf ("  read / bare parse median %.2f (goal <= 1.2): %s\n", median (readRatios),
                 median (readRatios) <= 1.2 ? "met" : "NOT MET");
    return true;
}

// The score text of an .mxl file (its first entry in .musicxml or .xml outside META-INF).
juce::String scoreTextOf (const juce::File& file)
{
    juce::ZipFile zip (file);
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry->filename.startsWith ("META-INF")
            || ! (entry->filename.endsWithIgnoreCase (".musicxml") || entry->filename.endsWithIgnoreCase (".xml")))
            continue;
        std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (i));
        juce::MemoryBlock data;
        if (stream != nullptr)
            stream->readIntoMemoryBlock (data);
        return MusicXmlReader::decodeText (data.getData(), data.getSize());
    }
    return {};
}

bool multiPartScores (const juce::Array<juce::File>& files)
{
    std::printf ("\nMulti-part scores, %d alternating rounds each (read / bare parse of the same text)\n", scoreRounds);
    bool allMet = true;
    for (const auto& file : files)
    {
        const auto text = scoreTextOf (file);
        Score::Document doc;
        if (text.isEmpty() || ! MusicXmlReader::read (text, doc).wasOk())
        {
            std::printf ("  %s: not readable\n", file.getFileName().toRawUTF8());
            return false;
        }
        size_t measures = 0;
        for (const auto& part : doc.parts)
            measures += part.measures.size();
        const auto seconds = alternate ({ [&] { return bareParseSeconds (text); }, [&] { return readSeconds (text); },
                                          [&] { return readerParseSeconds (text); } },
                                        scoreRounds);
        const auto r = ratios (seconds[1], seconds[0]);
        std::printf ("%s: %d parts, %d bars (%d part-bars), %.2f MB\n", file.getFileName().toRawUTF8(), (int) doc.parts.size(),
                     (int) doc.measureInfo.size(), (int) measures, (double) text.getNumBytesAsUTF8() / 1.0e6);
        printSpread ("XmlDocument::parse", seconds[0], 1e3, " ms");
        printSpread ("MusicXmlReader::read", seconds[1], 1e3, " ms");
        printSpread ("XmlReader::parse", seconds[2], 1e3, " ms");
        printSpread ("ratio XmlReader / bare parse", ratios (seconds[2], seconds[0]), 1.0, "");
        printSpread ("ratio read / bare parse", r, 1.0, "");
        allMet = allMet && median (r) <= 1.5;
    }
    std::printf ("  read / bare parse median on every score <= 1.5: %s\n", allMet ? "met" : "NOT MET");
    return true;
}

// --fields: every field of each named score as read, one line per value, for comparing the reader's
// results before and after a change. Files starting "PK" are read as .mxl containers.
void printFields (const juce::File& file)
{
    std::string out;
    auto line = [&out] (const juce::String& name, const juce::String& value)
    {
        out += (name + "=" + value.replace ("\n", "\\n") + "\n").toStdString();
    };
    auto yes = [] (bool b) { return juce::String (b ? "1" : "0"); };
    auto num = [] (double v) { return juce::String (v, 17); };
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    Score::Document doc;
    doc.title = "untouched";
    juce::Result result = juce::Result::ok();
    if (bytes.getSize() >= 2 && static_cast<const char*> (bytes.getData())[0] == 'P' && static_cast<const char*> (bytes.getData())[1] == 'K')
    {
        const juce::TemporaryFile archive (".mxl");
        file.copyFileTo (archive.getFile());
        result = MusicXmlReader::readFile (archive.getFile(), doc);
    }
    else
    {
        result = MusicXmlReader::read (MusicXmlReader::decodeText (bytes.getData(), bytes.getSize()), doc);
    }
    line ("file", file.getFileName());
    line ("result", result.wasOk() ? "ok" : result.getErrorMessage());
    line ("title", doc.title);
    line ("movementTitle", doc.movementTitle);
    line ("composer", doc.composer);
    line ("lyricist", doc.lyricist);
    line ("arranger", doc.arranger);
    for (size_t i = 0; i < doc.measureInfo.size(); ++i)
    {
        const auto& m = doc.measureInfo[i];
        juce::String e;
        for (auto n : m.endingNumbers)
            e << n << ",";
        line ("bar " + juce::String ((int) i),
              juce::StringArray { juce::String (m.beats), juce::String (m.beatType), juce::String (m.keyFifths), yes (m.minor),
                                  num (m.tempo), juce::String (m.actualLength), m.number, yes (m.implicit),
                                  juce::String (m.barStyle), yes (m.hasBarStyle), yes (m.repeatForward), yes (m.repeatBackward),
                                  juce::String (m.repeatTimes), e, yes (m.endingStart), yes (m.endingStop),
                                  yes (m.endingDiscontinue), m.endingText, yes (m.lastEnding), yes (m.segno), yes (m.coda),
                                  yes (m.fine), yes (m.daCapo), yes (m.dalSegno), yes (m.toCoda), yes (m.newSystem),
                                  yes (m.newPage) }
                  .joinIntoString ("|"));
    }
    auto pitchText = [&] (const Score::Pitch& p)
    {
        return juce::StringArray { juce::String (p.midi), juce::String (p.step), juce::String (p.alter), juce::String (p.octave),
                                   yes (p.tieStart), yes (p.tieStop), yes (p.xNotehead), juce::String (p.notehead), p.fingering }
            .joinIntoString (",");
    };
    for (size_t pi = 0; pi < doc.parts.size(); ++pi)
    {
        const auto& p = doc.parts[pi];
        juce::String clefs;
        for (auto c : p.clefs)
            clefs << c << ",";
        const auto prefix = "part " + juce::String ((int) pi);
        line (prefix, juce::StringArray { p.name, p.abbreviation, juce::String (p.program), juce::String (p.channel),
                                          yes (p.percussion), juce::String (p.staves), juce::String (p.transposeChromatic),
                                          juce::String (p.transposeDiatonic), juce::String (p.transposeOctave), clefs }
                          .joinIntoString ("|"));
        for (size_t mi = 0; mi < p.measures.size(); ++mi)
        {
            const auto& m = p.measures[mi];
            const auto at = prefix + " bar " + juce::String ((int) mi);
            line (at + " key", juce::String (m.keyFifths));
            for (const auto& ev : m.events)
            {
                juce::String pitches, graces, slurs, lyrics;
                for (const auto& pt : ev.pitches)
                    pitches << "[" << pitchText (pt) << "]";
                for (const auto& g : ev.graceNotes)
                {
                    graces << "{" << g.type << "," << yes (g.slash);
                    for (const auto& pt : g.pitches)
                        graces << "[" << pitchText (pt) << "]";
                    graces << "}";
                }
                for (const auto& s : ev.slurs)
                    slurs << s.number << (s.start ? "s" : "e") << ",";
                for (const auto& l : ev.lyrics)
                    lyrics << "[" << l.number << "," << l.text << "," << l.syllabic << "," << yes (l.extend) << "]";
                line (at + " event",
                      juce::StringArray { juce::String (ev.start), juce::String (ev.duration), juce::String (ev.type),
                                          juce::String (ev.dots), juce::String (ev.actualNotes), juce::String (ev.normalNotes),
                                          yes (ev.rest), yes (ev.measureRest), juce::String (ev.staff), juce::String (ev.voice),
                                          juce::String (ev.velocity), pitches, ev.dynamics, juce::String (ev.notations),
                                          juce::String (ev.ornament), juce::String (ev.accidentalMark), yes (ev.wavyLine),
                                          juce::String (ev.tremolo), juce::String (ev.tremoloStart), yes (ev.tremoloStop),
                                          yes (ev.arpeggiate), graces, slurs, lyrics }
                          .joinIntoString ("|"));
            }
            for (const auto& pd : m.pedals)
                line (at + " pedal", juce::StringArray { juce::String (pd.position), juce::String (pd.pedal), juce::String (pd.action),
                                                         juce::String (pd.value), yes (pd.line), yes (pd.sign), yes (pd.visible),
                                                         yes (pd.sound), yes (pd.hook), juce::String (pd.staff) }
                                         .joinIntoString ("|"));
            for (const auto& d : m.directions)
                line (at + " direction", juce::StringArray { juce::String (d.kind), juce::String (d.position), juce::String (d.staff),
                                                             yes (d.above), d.text, yes (d.bold), yes (d.italic),
                                                             juce::String (d.number), juce::String (d.octaveShift) }
                                             .joinIntoString ("|"));
            for (const auto& h : m.harmonies)
                line (at + " harmony", juce::StringArray { juce::String (h.position), juce::String (h.staff), juce::String (h.rootStep),
                                                           juce::String (h.rootAlter), h.kind, h.text, yes (h.hasBass),
                                                           juce::String (h.bassStep), juce::String (h.bassAlter),
                                                           h.degrees.joinIntoString (";"), yes (h.noChord) }
                                           .joinIntoString ("|"));
            for (const auto& c : m.clefChanges)
                line (at + " clef", juce::String (c.position) + "|" + juce::String (c.staff) + "|" + juce::String (c.clef));
        }
    }
    std::fwrite (out.data(), 1, out.size(), stdout);
}
} // namespace

int main (int argc, char** argv)
{
    // --write-large FILE: the large score's MusicXML text, for --fields.
    if (argc > 2 && juce::String (argv[1]) == "--write-large")
        return juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).replaceWithText (
                   MusicXmlWriter::write (makeLargeScore())) ? 0 : 1;
    if (argc > 1 && juce::String (argv[1]) == "--fields")
    {
        for (int i = 2; i < argc; ++i)
            printFields (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        return 0;
    }
    // --scores-only leaves the large score out.
    juce::Array<juce::File> files;
    bool large = true;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--scores-only")
            large = false;
        else
            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    }
    if (files.isEmpty())
        files = juce::File (VELMORA_SCORES_DIR).findChildFiles (juce::File::findFiles, false, "*.mxl");
    files.sort();
    if (files.isEmpty())
    {
        std::printf ("no scores found in %s\n", VELMORA_SCORES_DIR);
        return 1;
    }
    if ((large && ! largeScore()) || ! multiPartScores (files))
        return 1;
    return 0;
}
