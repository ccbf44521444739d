// One playing frame of the falling-notes practice view (1280 x 720) over a song of 200,000
// notes: 8 tracks of 100 clips of 250 notes each, with the playhead in the middle of the song;
// each frame is 16 ticks further on (about a 60 Hz frame at 120 BPM). Baseline: the same frames
// over an empty song, measured in the same run. Also reported as a
// fraction of the 16.7-ms budget of a 60 Hz frame (goal <= 0.25). With VELMORA_BENCH_PICTURES set
// to a folder, the dense frame is saved there as a PNG.
// Run under a display (xvfb-run): the editor builds its panels.

#include "PracticeViewBench.h"

#include <cstdio>

using velmora::bench::meanSecondsOf;

namespace
{
constexpr int trackCount = 8, clipsPerTrack = 100, notesPerClip = 250;
constexpr int noteSpacing = 60, clipLength = notesPerClip * noteSpacing;

struct Fixture
{
    Fixture()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        bench = std::make_unique<velmora::bench::PracticeViewBench> (appData);
    }

    ~Fixture()
    {
        bench.reset();
        appData.deleteRecursively();
    }

    void load (bool withNotes)
    {
        MusicProject song;
        velmora::bench::makeClipSong (song, trackCount, withNotes ? clipsPerTrack : 0, clipLength,
                                      [] (int t, int, std::vector<Note>& notes)
        {
            notes.reserve (notesPerClip);
            for (int i = 0; i < notesPerClip; ++i)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 36 + (i * 7 + t * 5) % 60;
                note.startTick = i * noteSpacing;
                note.durationTick = 40 + (i * 37) % 400;
                note.velocity = 1 + i % 127;
                notes.push_back (note);
            }
        });
        bench->load (song, clipsPerTrack * clipLength / 2 + 17);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<velmora::bench::PracticeViewBench> bench;
};

Fixture* fixture = nullptr;
double emptySeconds = 0.0, denseSeconds = 0.0;

void bm_emptySongFrame (benchmark::State& state)
{
    fixture->load (false);
    emptySeconds = meanSecondsOf (state, [] { return fixture->bench->frameSeconds(); });
}

void bm_denseSongFrame (benchmark::State& state)
{
    fixture->load (true);
    if (fixture->bench->view->getVisibleNotes().size() != (size_t) (trackCount * clipsPerTrack * notesPerClip))
        state.SkipWithError ("note list incomplete");
    denseSeconds = meanSecondsOf (state, [] { return fixture->bench->frameSeconds(); });
}

BENCHMARK (bm_emptySongFrame)->Iterations (120)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_denseSongFrame)->Iterations (120)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    Fixture f;
    fixture = &f;
    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    if (ran && f.bench->view != nullptr)
        f.bench->savePicture ("practice-view-dense.png");
    fixture = nullptr;
    if (! ran)
        return 1;

    constexpr double budget = 1.0 / 60.0;
    std::printf ("\nPractice view %d x %d, one playing frame\n", velmora::bench::PracticeViewBench::viewWidth,
                 velmora::bench::PracticeViewBench::viewHeight);
    std::printf ("  empty song (baseline)         %9.3f ms\n", emptySeconds * 1e3);
    std::printf ("  %d notes                  %9.3f ms\n", trackCount * clipsPerTrack * notesPerClip, denseSeconds * 1e3);
    if (emptySeconds > 0.0)
        std::printf ("  ratio dense / empty:           %.3f\n", denseSeconds / emptySeconds);
    std::printf ("  dense frame / 60 Hz budget:    %.3f (goal <= 0.25)\n", denseSeconds / budget);
    return 0;
}
