// Project file speed: loading (MusicProject::loadFromJsonText) and saving (MusicProject::toJsonText)
// a large generated song (16 tracks, 200 000 notes, plug-in state blobs), each against the bare
// JSON work on the same text measured in the same run: juce::JSON::parse and juce::JSON::toString,
// and, as a second baseline for loading, a bare simdjson parse (the parser under our reader).
// Goals: load <= 1.0 x bare JUCE parse (the whole load faster than JUCE's parser alone),
// save <= 1.5 x bare serialise, and the whole file save (ProjectManager) <= 1.8 x bare serialise; load / bare simdjson is reported. Every measure repeats on one
// thread, so each reuses memory of its previous run; the first load of a session is shown apart,
// on a fresh thread against JUCE's parser on a fresh thread.

#include "BenchSongs.h"
#include "BenchSupport.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"
#include "model/ProjectManager.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using velmora::bench::secondsOf;

namespace
{
constexpr int numTracks = 16;
constexpr int totalNotes = 200000;
constexpr int clipsPerTrack = 50;
constexpr int notesPerClip = totalNotes / (numTracks * clipsPerTrack); // 250

enum Measure { bareParse, bareParseCold, bareSimdjson, readerDocument, readerParse, load, loadCold, bareSerialise, save, fileLoad, fileSave, numMeasures };
double secondsPer[numMeasures] {};
const char* const measureNames[numMeasures] { "bare JSON::parse", "bare JSON::parse, fresh thread", "bare simdjson parse", "JsonReader::read", "JsonReader::parse", "loadFromJsonText",
                                              "load, fresh thread",
                                              "bare JSON::toString", "toJsonText", "ProjectManager load",
                                              "ProjectManager save" };

juce::MemoryBlock randomBlob (std::mt19937& rng, size_t size)
{
    juce::MemoryBlock block (size);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (juce::uint8) rng();
    return block;
}

MusicProject makeLargeProject()
{
    std::mt19937 rng (1234);
    MusicProject project;
    project.tracks.clear();

    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        track.role = t == 0 ? "drums" : "melody";
        track.instrument.kind = "vst3";
        track.instrument.preset = "Synth " + juce::String (t);
        track.instrument.pluginId = "VST3-Synth-" + juce::String (t);
        track.instrument.state = randomBlob (rng, 64 * 1024);
        track.instrument.statePluginId = track.instrument.pluginId;
        for (int p = 0; p < 64; ++p)
            track.instrument.parameterState["param" + juce::String (p)] = (float) (rng() % 1000) / 1000.0f;

        FxSlot slot;
        slot.pluginId = "VST3-Reverb";
        slot.pluginName = "Reverb";
        slot.state = randomBlob (rng, 16 * 1024);
        track.fxChain.push_back (slot);

        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.name = "Clip " + juce::String (c);
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            for (int n = 0; n < notesPerClip; ++n)
            {
                clip.notes.push_back (velmora::bench::randomNote (rng));
            }
            for (int e = 0; e < 8; ++e)
            {
                MidiClipEvent event;
                event.tick = e * 240;
                const juce::uint8 cc[] = { 0xB0, 7, (juce::uint8) (e * 10) };
                event.data = juce::MemoryBlock (cc, sizeof (cc));
                clip.midiEvents.push_back (event);
            }
            track.clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
    return project;
}

struct Fixture
{
    Fixture() : project (makeLargeProject()), text (project.toJsonText()), tree (project.toVar()) {}

    MusicProject project;
    juce::String text;
    juce::var tree;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Body runs one measured operation and returns its duration in seconds; set-up and tear-down
// around it (constructing and destroying projects) stay outside the measurement.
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
        juce::var parsed;
        const double took = secondsOf ([&] { parsed = juce::JSON::parse (f.text); });
        benchmark::DoNotOptimize (parsed);
        return took;
    });
}

// On a fresh thread, whose memory is all new, as the first load of a session.
void bm_bareParseCold (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, bareParseCold, [&]
    {
        double took = 0.0;
        std::thread ([&]
        {
            juce::var parsed;
            took = secondsOf ([&] { parsed = juce::JSON::parse (f.text); });
            benchmark::DoNotOptimize (parsed);
        }).join();
        return took;
    });
}

// simdjson's DOM parse of the same bytes, padding copy included: what any reader built on it pays.
void bm_bareSimdjson (benchmark::State& state)
{
    auto& f = fixture();
    const auto* utf8 = f.text.toRawUTF8();
    const auto size = f.text.getNumBytesAsUTF8();
    simdjson::dom::parser parser;
    timed (state, bareSimdjson, [&]
    {
        simdjson::dom::element root;
        simdjson::error_code error = simdjson::SUCCESS;
        const double took = secondsOf ([&]
        {
            const simdjson::padded_string padded (utf8, size);
            error = parser.parse (padded).get (root);
        });
        if (error != simdjson::SUCCESS)
            state.SkipWithError ("simdjson parse failed");
        return took;
    });
}

// Our reader alone giving its document, the first half of a project load.
void bm_readerDocument (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, readerDocument, [&]
    {
        const double took = secondsOf ([&]
        {
            const auto parsed = JsonReader::read (f.text.toRawUTF8(), f.text.getNumBytesAsUTF8());
            if (! parsed.ok())
                state.SkipWithError ("reader failed");
        });
        return took;
    });
}

// Our reader giving a juce::var tree, as every other caller reads JSON.
void bm_readerParse (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, readerParse, [&]
    {
        JsonReader::Result parsed;
        const double took = secondsOf ([&] { parsed = JsonReader::parse (f.text); });
        if (! parsed.ok())
            state.SkipWithError ("reader failed");
        return took;
    });
}

void bm_load (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, load, [&]
    {
        MusicProject project;
        bool ok = false;
        const double took = secondsOf ([&] { ok = project.loadFromJsonText (f.text); });
        if (! ok)
            state.SkipWithError ("load failed");
        return took;
    });
}

// The reader keeps the buffers of a thread's last document for its next read; a load on a fresh
// thread shows the first load of a session, paying for every page of those buffers.
void bm_loadCold (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, loadCold, [&]
    {
        double took = 0.0;
        bool ok = false;
        std::thread ([&]
        {
            MusicProject project;
            took = secondsOf ([&] { ok = project.loadFromJsonText (f.text); });
        }).join();
        if (! ok)
            state.SkipWithError ("load failed");
        return took;
    });
}

void bm_bareSerialise (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, bareSerialise, [&]
    {
        juce::String text;
        const double took = secondsOf ([&] { text = juce::JSON::toString (f.tree, true, 15); });
        benchmark::DoNotOptimize (text);
        return took;
    });
}

void bm_save (benchmark::State& state)
{
    auto& f = fixture();
    timed (state, save, [&]
    {
        juce::String text;
        const double took = secondsOf ([&] { text = f.project.toJsonText(); });
        benchmark::DoNotOptimize (text);
        return took;
    });
}

// The whole file road, for information: read + parse + model, and normalise + text + atomic write.
void bm_fileLoad (benchmark::State& state)
{
    auto& f = fixture();
    const auto file = juce::File::createTempFile (".vlmx");
    file.replaceWithText (f.text, false, false, nullptr);
    timed (state, fileLoad, [&]
    {
        std::shared_ptr<ProjectManager::ParsedProject> parsed;
        const double took = secondsOf ([&] { parsed = ProjectManager::loadProjectFile (file); });
        if (parsed->error.isNotEmpty())
            state.SkipWithError ("load failed");
        return took;
    });
    file.deleteFile();
}

void bm_fileSave (benchmark::State& state)
{
    auto& f = fixture();
    const auto file = juce::File::createTempFile (".vlmx");
    file.replaceWithText ("{}", false, false, nullptr);
    ProjectManager manager;
    manager.currentFile = file;
    timed (state, fileSave, [&]
    {
        MusicProject copy (f.project);
        bool ok = false;
        const double took = secondsOf ([&] { ok = manager.save (copy); });
        if (! ok)
            state.SkipWithError ("save failed");
        return took;
    });
    file.deleteFile();
}

BENCHMARK (bm_bareParse)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_bareParseCold)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_bareSimdjson)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_readerDocument)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_readerParse)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_load)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_loadCold)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_bareSerialise)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_save)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_fileLoad)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_fileSave)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
        return 1;

    auto& f = fixture();
    std::printf ("\nProject file of %d tracks, %d notes, %.1f MB of JSON text\n", numTracks, totalNotes,
                 (double) f.text.getNumBytesAsUTF8() / 1.0e6);
    for (int i = 0; i < numMeasures; ++i)
        std::printf ("  %-32s %9.1f ms\n", measureNames[i], secondsPer[i] * 1e3);

    if (secondsPer[bareParse] > 0.0 && secondsPer[load] > 0.0)
        std::printf ("  ratio load / bare JSON::parse: %.2f (goal <= 1.0)\n", secondsPer[load] / secondsPer[bareParse]);
    if (secondsPer[bareParseCold] > 0.0 && secondsPer[loadCold] > 0.0)
        std::printf ("  ratio load / bare JSON::parse, both on a fresh thread: %.2f\n", secondsPer[loadCold] / secondsPer[bareParseCold]);
    if (secondsPer[bareParse] > 0.0 && secondsPer[readerParse] > 0.0)
        std::printf ("  ratio JsonReader::parse (var tree) / bare JSON::parse: %.2f\n", secondsPer[readerParse] / secondsPer[bareParse]);
    if (secondsPer[bareSimdjson] > 0.0 && secondsPer[readerDocument] > 0.0)
        std::printf ("  ratio JsonReader::read (document) / bare simdjson: %.2f\n", secondsPer[readerDocument] / secondsPer[bareSimdjson]);
    if (secondsPer[bareSimdjson] > 0.0 && secondsPer[load] > 0.0)
        std::printf ("  ratio load / bare simdjson:    %.2f\n", secondsPer[load] / secondsPer[bareSimdjson]);
    if (secondsPer[bareSerialise] > 0.0 && secondsPer[save] > 0.0)
        std::printf ("  ratio save / bare serialise:   %.2f (goal <= 1.5)\n", secondsPer[save] / secondsPer[bareSerialise]);
    if (secondsPer[fileLoad] > 0.0 && secondsPer[fileSave] > 0.0)
        std::printf ("  whole file road: load %.2f x bare parse, save %.2f x bare serialise (goal <= 1.8)\n",
                     secondsPer[fileLoad] / secondsPer[bareParse], secondsPer[fileSave] / secondsPer[bareSerialise]);
    return 0;
}
