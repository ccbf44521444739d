// MusicXML speed on a large score (8 parts × 1,000 bars of sixteenth-note chords with ties,
// directions and lyrics): MusicXmlReader::read and the program's XML reader (XmlReader::parse)
// against juce::XmlDocument::parse of the same text, and MusicXmlWriter::write against
// XmlElement::toString of the parsed tree, all measured in the same run.

#include "BenchSupport.h"
#include "core/XmlReader.h"
#include "score/MusicXmlReader.h"
#include "score/MusicXmlWriter.h"
#include "score/ScoreDocument.h"
#include "score/ScoreNormalise.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <limits>

using velmora::bench::secondsOf;

namespace
{
constexpr int numParts = 8;
constexpr int numBars = 1000;

enum Measure { bareParse, readerParse, scoreRead, bareSerialise, scoreWrite, numMeasures };
double secondsPer[numMeasures] {};
const char* const measureNames[numMeasures] { "XmlDocument::parse", "XmlReader::parse", "MusicXmlReader::read",
                                              "XmlElement::toString", "MusicXmlWriter::write" };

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

struct Fixture
{
    Fixture() : document (makeLargeScore()), text (MusicXmlWriter::write (document)), tree (juce::XmlDocument::parse (text)) {}
    Score::Document document;
    juce::String text;
    std::unique_ptr<juce::XmlElement> tree;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

template <typename Body>
void timed (benchmark::State& state, Measure which, Body&& body)
{
    secondsPer[which] = velmora::bench::meanSecondsOf (state, std::forward<Body> (body));
}

void bm_bareParse (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, bareParse, [&]
    {
        std::unique_ptr<juce::XmlElement> parsed;
        const double took = secondsOf ([&] { parsed = juce::XmlDocument::parse (f.text); });
        if (parsed == nullptr)
            state.SkipWithError ("parse failed");
        return took;
    });
}

void bm_readerParse (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, readerParse, [&]
    {
        XmlReader::Result parsed;
        const double took = secondsOf ([&] { parsed = XmlReader::parse (f.text, {}, 512, std::numeric_limits<int>::max()); });
        if (! parsed.ok())
            state.SkipWithError ("parse failed");
        return took;
    });
}

void bm_read (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, scoreRead, [&]
    {
        Score::Document doc;
        bool ok = false;
        const double took = secondsOf ([&] { ok = MusicXmlReader::read (f.text, doc).wasOk(); });
        if (! ok)
            state.SkipWithError ("read failed");
        return took;
    });
}

void bm_bareSerialise (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, bareSerialise, [&]
    {
        juce::String text;
        juce::XmlElement::TextFormat format;
        format.dtd = "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                     "\"http://www.musicxml.org/dtds/partwise.dtd\">";
        const double took = secondsOf ([&] { text = f.tree->toString (format); });
        benchmark::DoNotOptimize (text);
        return took;
    });
}

void bm_write (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, scoreWrite, [&]
    {
        juce::String text;
        const double took = secondsOf ([&] { text = MusicXmlWriter::write (f.document); });
        benchmark::DoNotOptimize (text);
        return took;
    });
}

BENCHMARK (bm_bareParse)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_readerParse)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_read)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_bareSerialise)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_write)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    auto& f = fixture();
    std::printf ("\nScore of %d parts × %d bars, %.1f MB of MusicXML text\n", numParts, numBars,
                 (double) f.text.getNumBytesAsUTF8() / 1.0e6);
    for (int i = 0; i < numMeasures; ++i)
        std::printf ("  %-22s %9.1f ms\n", measureNames[i], secondsPer[i] * 1e3);
    if (secondsPer[bareParse] > 0.0 && secondsPer[readerParse] > 0.0)
        std::printf ("  ratio XmlReader / bare parse: %.2f\n", secondsPer[readerParse] / secondsPer[bareParse]);
    if (secondsPer[bareParse] > 0.0 && secondsPer[scoreRead] > 0.0)
        std::printf ("  ratio read / bare parse:      %.2f\n", secondsPer[scoreRead] / secondsPer[bareParse]);
    if (secondsPer[bareSerialise] > 0.0 && secondsPer[scoreWrite] > 0.0)
        std::printf ("  ratio write / bare serialise: %.2f\n", secondsPer[scoreWrite] / secondsPer[bareSerialise]);
    return 0;
}
