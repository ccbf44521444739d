// One playing frame of the falling-notes practice view (1280 x 720) over dense 64-track songs of
// one-bar clips of random notes (those of the project-open bench): 16 notes a bar per track
// (512 notes/s at 120 BPM) and 125 (4,000 notes/s, the 200,000-note song), the playhead in the
// middle, each frame 16 ticks further on. Anchor: the same frames over the 64 tracks without
// notes. The three are measured in alternating rounds in one run; each frame is reported as a
// share of a 60 Hz frame (goal <= 0.5 at 4,000 notes/s) and against the anchor, min/median/max
// over the rounds. With VELMORA_BENCH_PICTURES set to a folder, the dense frames are saved there.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSongs.h"
#include "PracticeViewBench.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace
{
constexpr int trackCount = 64, clipCount = 25, clipLength = 1920;
constexpr int rounds = 9, framesPerRound = 12;

struct Song
{
    Song (int notesPerClip, const juce::File& appData) : bench (appData)
    {
        std::mt19937 rng (115);
        MusicProject song;
        velmora::bench::makeClipSong (song, trackCount, clipCount, clipLength, [&] (int, int, std::vector<Note>& notes)
        {
            for (int n = 0; n < notesPerClip; ++n)
                notes.push_back (velmora::bench::randomNote (rng));
        });
        bench.load (song, clipCount * clipLength / 2 + 17);
        visibleNotes = bench.view->getVisibleNotes().size();
    }

    // The mean of a round of frames.
    double roundSeconds()
    {
        double total = 0.0;
        for (int i = 0; i < framesPerRound; ++i)
            total += bench.frameSeconds();
        return total / framesPerRound;
    }

    velmora::bench::PracticeViewBench bench;
    size_t visibleNotes = 0;
};

struct Spread
{
    double min, median, max;
};

Spread spreadOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
    appData.createDirectory();
    int code = 0;
    {
        std::array<std::unique_ptr<Song>, 3> songs;
        const int notesPerClip[] = { 0, 16, 125 };
        const char* names[] = { "64 tracks without notes (anchor)", "512 notes/s (64 x 16 a bar)", "4,000 notes/s (64 x 125 a bar)" };
        for (int s = 0; s < 3; ++s)
            songs[(size_t) s] = std::make_unique<Song> (notesPerClip[s], appData.getChildFile (juce::String (s)));
        if (songs[2]->visibleNotes != (size_t) (trackCount * clipCount * 125))
        {
            std::printf ("note list incomplete\n");
            code = 1;
        }

        for (auto& song : songs)
            song->roundSeconds(); // warm the kept pictures
        std::array<std::vector<double>, 3> shares, ratios;
        for (int round = 0; round < rounds; ++round)
        {
            std::array<double, 3> seconds {};
            for (int k = 0; k < 3; ++k)
            {
                const int s = (round + k) % 3; // each song first, second and third in turn
                seconds[(size_t) s] = songs[(size_t) s]->roundSeconds();
            }
            for (int s = 0; s < 3; ++s)
            {
                shares[(size_t) s].push_back (seconds[(size_t) s] * 60.0);
                ratios[(size_t) s].push_back (seconds[(size_t) s] / seconds[0]);
            }
        }
        songs[1]->bench.savePicture ("practice-density-512.png");
        songs[2]->bench.savePicture ("practice-density-4000.png");

        std::printf ("\nPractice view %d x %d, one playing frame; %d alternating rounds of %d frames\n",
                     velmora::bench::PracticeViewBench::viewWidth, velmora::bench::PracticeViewBench::viewHeight, rounds,
                     framesPerRound);
        std::printf ("  %-34s %-26s %s\n", "song", "share of a 60 Hz frame", "ratio to the anchor");
        std::printf ("  %-34s %-26s %s\n", "", "min / median / max", "min / median / max");
        for (int s = 0; s < 3; ++s)
        {
            const auto share = spreadOf (shares[(size_t) s]), ratio = spreadOf (ratios[(size_t) s]);
            std::printf ("  %-34s %.3f / %.3f / %.3f      %.2f / %.2f / %.2f\n", names[s], share.min, share.median, share.max,
                         ratio.min, ratio.median, ratio.max);
        }
        std::printf ("  goal: 4,000 notes/s median share <= 0.5\n");
    }
    appData.deleteRecursively();
    return code;
}
