// One playing frame of the falling-notes practice view (1280 x 720) over dense 64-track songs of
// one-bar clips of random notes (those of the project-open bench): 16 notes a bar per track
// (512 notes/s at 120 BPM) and 125 (4,000 notes/s, the 200,000-note song), the playhead in the
// middle, each frame 16 ticks further on. Anchor: the same frames over the 64 tracks without
// notes. The three are measured in alternating rounds in one run; each frame is reported as a
// share of a 60 Hz frame (goal <= 0.5 at 4,000 notes/s) and against the anchor, min/median/max
// over the rounds. With VELMORA_BENCH_PICTURES set to a folder, the dense frames are saved there.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSongs.h"
#include "BenchSupport.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

#undef None

using velmora::bench::secondsOf;

namespace
{
constexpr int trackCount = 64, clipCount = 25, clipLength = 1920, viewWidth = 1280, viewHeight = 720;
constexpr int rounds = 9, framesPerRound = 12;

struct Song
{
    Song (int notesPerClip, const juce::File& appData)
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);
        std::mt19937 rng (115);
        MusicProject song;
        song.clear();
        for (int t = 0; t < trackCount; ++t)
        {
            Track track;
            track.id = createProjectId();
            track.name = "Track " + juce::String (t + 1);
            for (int c = 0; c < clipCount; ++c)
            {
                MidiClip clip;
                clip.id = createProjectId();
                clip.startTick = c * clipLength;
                clip.lengthTick = clipLength;
                auto& notes = clip.notes.edit();
                for (int n = 0; n < notesPerClip; ++n)
                    notes.push_back (velmora::bench::randomNote (rng));
                track.clips.push_back (std::move (clip));
            }
            song.tracks.push_back (std::move (track));
        }
        song.normaliseTabs();
        editor->getProject().copyFrom (song);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        view = std::make_unique<ResponsivePianoRollComponent> (*editor);
        view->setBounds (0, 0, viewWidth, viewHeight);
        editor->getTransport().playState.store (1);
        visibleNotes = view->getVisibleNotes().size();
    }

    ~Song()
    {
        editor->getTransport().playState.store (0);
        view.reset();
        editor.reset();
    }

    // The mean of a round of frames, the song playing on by a 60 Hz frame's ticks between them.
    double roundSeconds()
    {
        double total = 0.0;
        for (int i = 0; i < framesPerRound; ++i)
        {
            editor->getTransport().setPositionTicks (startTick + (frame++ % 240) * 16);
            juce::Graphics g (image);
            total += secondsOf ([&] { view->paintEntireComponent (g, true); });
        }
        return total / framesPerRound;
    }

    void savePicture (const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_BENCH_PICTURES", {});
        if (folder.isEmpty())
            return;
        roundSeconds();
        auto file = juce::File (folder).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    std::unique_ptr<MainComponent> editor;
    std::unique_ptr<ResponsivePianoRollComponent> view;
    juce::Image image { juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType() };
    static constexpr int startTick = clipCount * clipLength / 2 + 17;
    int frame = 0;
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
        songs[1]->savePicture ("practice-density-512.png");
        songs[2]->savePicture ("practice-density-4000.png");

        std::printf ("\nPractice view %d x %d, one playing frame; %d alternating rounds of %d frames\n", viewWidth, viewHeight,
                     rounds, framesPerRound);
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
