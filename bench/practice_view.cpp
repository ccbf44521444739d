// One playing frame of the falling-notes practice view (1280 x 720) over a song of 200,000
// notes: 8 tracks of 100 clips of 250 notes each, with the playhead in the middle of the song;
// each frame is 16 ticks further on (about a 60 Hz frame at 120 BPM). Baseline: the same frames
// over an empty song, measured in the same run. Also reported as a
// fraction of the 16.7-ms budget of a 60 Hz frame (goal <= 0.25). With VELMORA_BENCH_PICTURES set
// to a folder, the dense frame is saved there as a PNG.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>

#undef None

using velmora::bench::meanSecondsOf;
using velmora::bench::secondsOf;

namespace
{
constexpr int trackCount = 8, clipsPerTrack = 100, notesPerClip = 250, viewWidth = 1280, viewHeight = 720;
constexpr int noteSpacing = 60, clipLength = notesPerClip * noteSpacing;

struct Fixture
{
    Fixture()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);
    }

    ~Fixture()
    {
        view.reset();
        editor.reset();
        appData.deleteRecursively();
    }

    void load (bool withNotes)
    {
        view.reset();
        MusicProject song;
        song.clear();
        for (int t = 0; t < trackCount; ++t)
        {
            Track track;
            track.id = createProjectId();
            track.name = "Track " + juce::String (t + 1);
            for (int c = 0; withNotes && c < clipsPerTrack; ++c)
            {
                MidiClip clip;
                clip.id = createProjectId();
                clip.startTick = c * clipLength;
                clip.lengthTick = clipLength;
                auto& notes = clip.notes.edit();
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
        auto& transport = editor->getTransport();
        transport.setPositionTicks (startTick);
        frame = 0;
        transport.playState.store (1);
    }

    // One frame, the song having played on by a 60 Hz frame's ticks since the last one.
    double frameSeconds()
    {
        auto& transport = editor->getTransport();
        transport.setPositionTicks (startTick + (frame++ % 240) * 16);
        juce::Graphics g (image);
        return secondsOf ([&] { view->paintEntireComponent (g, true); });
    }

    void savePicture (const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_BENCH_PICTURES", {});
        if (folder.isEmpty())
            return;
        frameSeconds();
        auto file = juce::File (folder).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<MainComponent> editor;
    std::unique_ptr<ResponsivePianoRollComponent> view;
    juce::Image image { juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType() };
    static constexpr int startTick = clipsPerTrack * clipLength / 2 + 17;
    int frame = 0;
};

Fixture* fixture = nullptr;
double emptySeconds = 0.0, denseSeconds = 0.0;

void bm_emptySongFrame (benchmark::State& state)
{
    fixture->load (false);
    emptySeconds = meanSecondsOf (state, [] { return fixture->frameSeconds(); });
}

void bm_denseSongFrame (benchmark::State& state)
{
    fixture->load (true);
    if (fixture->view->getVisibleNotes().size() != (size_t) (trackCount * clipsPerTrack * notesPerClip))
        state.SkipWithError ("note list incomplete");
    denseSeconds = meanSecondsOf (state, [] { return fixture->frameSeconds(); });
}

BENCHMARK (bm_emptySongFrame)->Iterations (120)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_denseSongFrame)->Iterations (120)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    Fixture f;
    fixture = &f;
    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    if (ran && f.view != nullptr)
        f.savePicture ("practice-view-dense.png");
    f.editor->getTransport().playState.store (0);
    fixture = nullptr;
    if (! ran)
        return 1;

    constexpr double budget = 1.0 / 60.0;
    std::printf ("\nPractice view %d x %d, one playing frame\n", viewWidth, viewHeight);
    std::printf ("  empty song (baseline)         %9.3f ms\n", emptySeconds * 1e3);
    std::printf ("  %d notes                  %9.3f ms\n", trackCount * clipsPerTrack * notesPerClip, denseSeconds * 1e3);
    if (emptySeconds > 0.0)
        std::printf ("  ratio dense / empty:           %.3f\n", denseSeconds / emptySeconds);
    std::printf ("  dense frame / 60 Hz budget:    %.3f (goal <= 0.25)\n", denseSeconds / budget);
    return 0;
}
