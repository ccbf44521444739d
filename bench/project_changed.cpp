// The change notification after a note edit on a 64-track song (built-in synths, 16 clips of 64
// notes per track), against the engine's publish of the same song (AudioEngine::setProject)
// measured in the same run: the notification must stay cheap when no instrument changed, and
// its own share beyond the publish it contains is what this ratio shows. Run under a display
// (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>

using velmora::bench::meanSecondsOf;
using velmora::bench::secondsOf;

namespace
{
constexpr int numTracks = 64, clipsPerTrack = 16, notesPerClip = 64;

void makeSong (MusicProject& project)
{
    project.clear();
    project.tracks.clear();
    for (int t = 0; t < numTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        track.instrument = MusicInstrument::builtinSynth (t % 128);
        auto& clips = track.clips.edit();
        for (int c = 0; c < clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& notes = clip.notes.edit();
            for (int n = 0; n < notesPerClip; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 48 + (n * 7 + t) % 36;
                note.startTick = n * 30;
                note.durationTick = 60;
                notes.push_back (note);
            }
            clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
}

struct Fixture
{
    Fixture()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);
        MusicProject song;
        makeSong (song);
        editor->getProject().copyFrom (song);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    ~Fixture()
    {
        editor.reset();
        appData.deleteRecursively();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<MainComponent> editor;
};

Fixture* fixture = nullptr;
double publishSeconds = 0.0, changedSeconds = 0.0;
int edits = 0;

void editOneNote (MusicProject& song)
{
    ++edits;
    song.beginUndoableEdit ("edit");
    auto& clip = song.tracks[(size_t) (edits % numTracks)].clips.edit()[(size_t) (edits % clipsPerTrack)];
    clip.notes.edit()[(size_t) (edits % notesPerClip)].pitch = 40 + edits % 40;
}

void bm_enginePublish (benchmark::State& state)
{
    auto& song = fixture->editor->getProject();
    publishSeconds = meanSecondsOf (state, [&]
    {
        editOneNote (song);
        return secondsOf ([&] { fixture->editor->getAudioEngine().setProject (song); });
    });
}

void bm_projectChanged (benchmark::State& state)
{
    auto& song = fixture->editor->getProject();
    changedSeconds = meanSecondsOf (state, [&]
    {
        editOneNote (song);
        return secondsOf ([&] { fixture->editor->projectChanged (true); });
    });
    if (fixture->editor->isRebuildPending())
        state.SkipWithError ("a note edit started a processor rebuild");
}

BENCHMARK (bm_enginePublish)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (bm_projectChanged)->Iterations (200)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    Fixture f;
    fixture = &f;
    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    fixture = nullptr;
    if (! ran)
        return 1;

    std::printf ("\nSong of %d tracks, %d notes\n", numTracks, numTracks * clipsPerTrack * notesPerClip);
    std::printf ("  AudioEngine::setProject          %9.1f us\n", publishSeconds * 1e6);
    std::printf ("  projectChanged after a note edit %9.1f us\n", changedSeconds * 1e6);
    if (publishSeconds > 0.0)
        std::printf ("  ratio projectChanged / setProject: %.3f\n", changedSeconds / publishSeconds);
    return 0;
}
