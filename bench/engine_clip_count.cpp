// The engine's device callback against the song's clip count at equal note density: 64 tracks
// (the template song's tracks repeated, with their built-in synths and effects) of 1-bar clips of
// 16 notes, 50 000, 200 000 and 400 000 notes in all (3 125, 12 500 and 25 000 clips; the longer
// songs are longer, not denser). Each song plays its first 10 s from the start at 48 kHz in
// 128-sample blocks on a fresh engine; the anchor, measured in the same rounds, is the same
// callback stopped with no tracks. The songs take turns in rounds of 1 s whose order alternates.
// Reports the CPU time of a block as a share of its real-time budget. Goal: <= 12 % at 400 000
// notes, and the 400 000-note song about as costly as the 50 000-note one.

#include "EngineBench.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace velmora::bench;

namespace
{
constexpr double sampleRate = engineSampleRate;
constexpr int blockSize = engineBlockSize;
constexpr double budgetSeconds = engineBudgetSeconds;
constexpr int numTracks = 64;
constexpr int notesPerClip = 16;
constexpr int noteCounts[] { 50000, 200000, 400000 };
constexpr int numSongs = (int) std::size (noteCounts);
constexpr int rounds = 10;
constexpr long blocksPerRound = 375; // 1 s

// 0 notes: an empty song.
MusicProject makeSong (int notes)
{
    if (notes == 0)
        return repeatedTemplateSong (0);
    std::mt19937 rng ((unsigned) notes);
    const int clipsPerTrack = notes / (numTracks * notesPerClip);
    return repeatedTemplateSong (numTracks, [&] (Track& track, int) { fillOneBarClips (track, clipsPerTrack, notesPerClip, rng); });
}

// A fresh engine with the song loaded, playing it from the start (the empty song stays stopped).
std::unique_ptr<EngineRun> startSong (MusicProject song)
{
    auto run = std::make_unique<EngineRun> (std::move (song));
    if (! run->project.tracks.empty())
        run->transport.play();
    return run;
}

struct Figures
{
    std::vector<double> values;
    double at (double q) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[(size_t) (q * (double) (sorted.size() - 1) + 0.5)];
    }
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    auto anchor = startSong (makeSong (0));
    std::vector<std::unique_ptr<EngineRun>> songs;
    for (const auto notes : noteCounts)
        songs.push_back (startSong (makeSong (notes)));

    Figures anchorShare, share[numSongs], ratio[numSongs];
    for (int round = 0; round < rounds; ++round)
    {
        const auto base = anchor->run (blocksPerRound) / (double) blocksPerRound;
        anchorShare.values.push_back (base / budgetSeconds);
        for (int k = 0; k < numSongs; ++k)
        {
            const auto s = round % 2 == 0 ? k : numSongs - 1 - k;
            const auto perBlock = songs[(size_t) s]->run (blocksPerRound) / (double) blocksPerRound;
            share[s].values.push_back (perBlock / budgetSeconds);
            ratio[s].values.push_back (perBlock / base);
        }
    }

    std::printf ("Engine callback, 64 tracks of 1-bar clips, first 10 s of play, %d-sample blocks at %.0f Hz (min / median / max of %d rounds)\n",
                 blockSize, sampleRate, rounds);
    std::printf ("  anchor (stopped, no tracks): %.3f / %.3f / %.3f %% of the budget\n", 100.0 * anchorShare.at (0),
                 100.0 * anchorShare.at (0.5), 100.0 * anchorShare.at (1));
    for (int s = 0; s < numSongs; ++s)
    {
        const auto clips = (int) songs[(size_t) s]->project.tracks.size() * (int) songs[(size_t) s]->project.tracks[0].clips.size();
        std::printf ("  %6d notes (%5d clips): %6.2f / %6.2f / %6.2f %% of the budget = %6.1f / %6.1f / %6.1f x anchor\n", noteCounts[s],
                     clips, 100.0 * share[s].at (0), 100.0 * share[s].at (0.5), 100.0 * share[s].at (1), ratio[s].at (0),
                     ratio[s].at (0.5), ratio[s].at (1));
    }
    const auto largest = 100.0 * share[numSongs - 1].at (0.5);
    std::printf ("  400 000 notes: %.2f %% (goal <= 12: %s); 400 000 / 50 000 notes (medians of the anchor ratios): %.3f\n", largest,
                 largest <= 12.0 ? "met" : "NOT MET", ratio[numSongs - 1].at (0.5) / ratio[0].at (0.5));
    return 0;
}
