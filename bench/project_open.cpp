// Opening a big song in the window: a generated song of 64 tracks and 200 000 notes (built-in
// sounds) is opened by a fresh editor five times, each timed by the editor's own report from the
// open to the playable song ("Project load total ms", the loading overlay's whole life), against
// ProjectManager's load of the same file (read and parse into the model) in this program, in the
// same run. Goal: window open <= 6 x the load, medians. Every figure is printed as median
// (min..max), with the machine's load average. Run under a display (xvfb-run), pinned to one core;
// "--write <file>" only writes the song.

#include "BenchSongs.h"
#include "EditorRun.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

#include <algorithm>
#include <random>
#include <vector>

namespace
{
using namespace velmora::bench;

constexpr int numTracks = 64;
constexpr int clipsPerTrack = 25;
constexpr int notesPerClip = 125; // 64 x 25 x 125 = 200 000 notes
constexpr int runs = 5;
constexpr double goalRatio = 6.0;

juce::String makeSongText()
{
    std::mt19937 rng (115);
    MusicProject song;
    song.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        track.instrument.gmProgram = t % 96;
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& notes = clip.notes.edit();
            notes.reserve (notesPerClip);
            for (int n = 0; n < notesPerClip; ++n)
            {
                notes.push_back (velmora::bench::randomNote (rng));
            }
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    song.normaliseTabs();
    return song.toJsonText();
}

struct Figures
{
    std::vector<double> ms;
    double median() const { return at (ms.size() / 2); }
    double min() const { return at (0); }
    double max() const { return at (ms.size() - 1); }
    double at (size_t i) const
    {
        auto sorted = ms;
        std::sort (sorted.begin(), sorted.end());
        return sorted.empty() ? -1.0 : sorted[i];
    }
};

double loadMs (const juce::File& song)
{
    const auto start = std::chrono::steady_clock::now();
    auto parsed = ProjectManager::loadProjectFile (song);
    const auto took = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    return parsed != nullptr && parsed->error.isEmpty() ? took : -1.0;
}

void print (const char* name, const Figures& f)
{
    std::printf ("%-44s %9.1f ms  (%.1f..%.1f)\n", name, f.median(), f.min(), f.max());
}
} // namespace

int main (int argc, char** argv)
{
    // "--write <file>" only writes the generated song, for profiling an open by hand.
    if (argc == 3 && juce::String (argv[1]) == "--write")
        return juce::File (juce::String (argv[2])).replaceWithText (makeSongText()) ? 0 : 1;

    const auto binary = velmoraBinary (argv[0]);
    if (! binary.existsAsFile())
    {
        std::fprintf (stderr, "Velmora not found at %s (set VELMORA_BINARY)\n", binary.getFullPathName().toRawUTF8());
        return 2;
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-project-open");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto song = folder.getChildFile ("big-song.vlmx");
    if (! song.replaceWithText (makeSongText()))
    {
        std::fprintf (stderr, "could not write %s\n", song.getFullPathName().toRawUTF8());
        return 2;
    }
    std::printf ("song: %d tracks, %d notes, %.1f MB; load average %s\n", numTracks, numTracks * clipsPerTrack * notesPerClip,
                 (double) song.getSize() / 1.0e6, juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());

    // The first load runs on a fresh thread, as the window's read task does; the rest on this one.
    Figures firstLoad, load, window;
    std::thread ([&] { firstLoad.ms.push_back (loadMs (song)); }).join();
    for (int i = 0; i < runs; ++i)
        load.ms.push_back (loadMs (song));
    for (int i = 0; i < runs; ++i)
    {
        const auto open = openInEditor (binary, folder.getChildFile ("appdata"), song, 60.0);
        window.ms.push_back (open.applied ? open.ms : -1.0);
        if (! open.applied)
            std::printf ("window open %d: %s\n", i + 1, open.ms < 0.0 ? "no report within 60 s" : open.outcome.toRawUTF8());
    }

    print ("ProjectManager load, first, fresh thread", firstLoad);
    print ("ProjectManager load (baseline)", load);
    print ("window open until the song is playable", window);
    const bool valid = load.min() > 0.0 && window.min() > 0.0;
    const double ratio = valid ? window.median() / load.median() : -1.0;
    const bool met = valid && ratio <= goalRatio;
    std::printf ("window open / load: %.2f x  (%.2f..%.2f)  goal <= %.0f x: %s\n", ratio, window.min() / load.median(),
                 window.max() / load.median(), goalRatio, met ? "met" : "MISSED");
    std::printf ("load average after: %s\n", juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());

    folder.deleteRecursively();
    return met ? 0 : 1;
}
