// A one-note edit with its undo snapshot (beginUndoableEdit, which also settles the previous
// step's size, then the write), and a save after it, on songs of about 200 000 notes held in 112,
// 1 600 and 12 544 clips. The anchor is a memcpy of the song's raw note data, measured in the same
// rounds: each round times the anchor and then every song, the songs in an order that alternates
// from round to round. Goal: the edit <= 0.1 x the memcpy at every clip count (its cost does not
// grow with the clips); the save after it is shown against its cost on the 112-clip song.

#include "BenchSongs.h"
#include "BenchSupport.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using velmora::bench::secondsOf;

namespace
{
struct Shape
{
    int tracks;
    int clipsPerTrack;
    int notesPerClip;
};

// 112 = 16 x 7, 1 600 = 64 x 25, 12 544 = 64 x 196 clips; 200 000 to 200 704 notes.
constexpr Shape shapes[] { { 16, 7, 1792 }, { 64, 25, 125 }, { 64, 196, 16 } };
constexpr int numShapes = (int) std::size (shapes);
constexpr int rounds = 9;
constexpr int editsPerRound = 200;
constexpr int savesPerRound = 2;
constexpr int copiesPerRound = 20;

MusicProject makeSong (const Shape& shape)
{
    std::mt19937 rng (149);
    MusicProject song;
    song.clear();
    song.tracks.clear();
    for (int t = 0; t < shape.tracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        for (int c = 0; c < shape.clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& notes = clip.notes.edit();
            notes.reserve ((size_t) shape.notesPerClip);
            for (int n = 0; n < shape.notesPerClip; ++n)
                notes.push_back (velmora::bench::randomNote (rng));
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    song.tabs.clear();
    song.normaliseTabs();
    song.clearUndoHistory();
    return song;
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
    std::vector<MusicProject> songs;
    size_t mostNotes = 0;
    for (const auto& shape : shapes)
    {
        songs.push_back (makeSong (shape));
        mostNotes = std::max (mostNotes, (size_t) shape.tracks * (size_t) shape.clipsPerTrack * (size_t) shape.notesPerClip);
    }

    const auto rawBytes = mostNotes * sizeof (Note);
    std::vector<char> raw (rawBytes, 1), target (rawBytes);

    Figures editRatio[numShapes], editMicros[numShapes], saveMs[numShapes], saveRatio[numShapes];
    Figures anchorMicros;
    int counter[numShapes] {};

    for (int round = 0; round < rounds; ++round)
    {
        double anchor = 0.0;
        for (int i = 0; i < copiesPerRound; ++i)
        {
            anchor += secondsOf ([&] { std::memcpy (target.data(), raw.data(), raw.size()); });
            benchmark::DoNotOptimize (target.data());
        }
        anchor /= copiesPerRound;
        anchorMicros.values.push_back (anchor * 1e6);

        for (int k = 0; k < numShapes; ++k)
        {
            const auto s = round % 2 == 0 ? k : numShapes - 1 - k;
            const auto& shape = shapes[s];
            auto& song = songs[(size_t) s];

            double edits = 0.0;
            for (int i = 0; i < editsPerRound; ++i)
            {
                const auto n = counter[s]++;
                const auto t = (size_t) (n % shape.tracks);
                const auto c = (size_t) ((n * 7) % shape.clipsPerTrack);
                const auto note = (size_t) (n % shape.notesPerClip);
                edits += secondsOf ([&] {
                    song.beginUndoableEdit ("edit");
                    song.tracks[t].clips[c].notes[note].pitch = 36 + n % 60;
                });
            }
            edits /= editsPerRound;
            editMicros[s].values.push_back (edits * 1e6);
            editRatio[s].values.push_back (edits / anchor);

            double saves = 0.0;
            for (int i = 0; i < savesPerRound; ++i)
            {
                juce::String text;
                saves += secondsOf ([&] { text = song.toJsonText(); });
                benchmark::DoNotOptimize (text.getCharPointer().getAddress());
            }
            saves /= savesPerRound;
            saveMs[s].values.push_back (saves * 1e3);
        }

        for (int s = 0; s < numShapes; ++s)
            saveRatio[s].values.push_back (saveMs[s].values.back() / saveMs[0].values.back());
    }

    std::printf ("One-note edit with its undo snapshot, %d rounds of %d edits per song (min / median / max over rounds)\n",
                 rounds, editsPerRound);
    std::printf ("  anchor: memcpy of %.1f MB of note data: %.1f / %.1f / %.1f us\n", (double) rawBytes / 1e6,
                 anchorMicros.at (0), anchorMicros.at (0.5), anchorMicros.at (1));
    for (int s = 0; s < numShapes; ++s)
    {
        const auto& shape = shapes[s];
        const auto clips = shape.tracks * shape.clipsPerTrack;
        const bool met = editRatio[s].at (0.5) <= 0.1;
        std::printf ("  %6d clips (%2d tracks, %4d notes/clip): edit %7.2f / %7.2f / %7.2f us = %.4f / %.4f / %.4f x memcpy"
                     " (goal <= 0.1: %s)\n",
                     clips, shape.tracks, shape.notesPerClip, editMicros[s].at (0), editMicros[s].at (0.5), editMicros[s].at (1),
                     editRatio[s].at (0), editRatio[s].at (0.5), editRatio[s].at (1), met ? "met" : "NOT MET");
        std::printf ("  %6s save after it (toJsonText): %7.1f / %7.1f / %7.1f ms = %.3f / %.3f / %.3f x the 112-clip song's\n", "",
                     saveMs[s].at (0), saveMs[s].at (0.5), saveMs[s].at (1), saveRatio[s].at (0), saveRatio[s].at (0.5),
                     saveRatio[s].at (1));
    }
    const auto growth = editRatio[numShapes - 1].at (0.5) / std::max (editRatio[0].at (0.5), 1e-12);
    std::printf ("  edit at 12 544 clips / edit at 112 clips (medians): %.2f\n", growth);
    return 0;
}
