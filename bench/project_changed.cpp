// The change notification after a one-note edit (MainComponent::projectChanged, which publishes
// the song to the engine), on songs of growing track counts with built-in synths: one clip of 16
// notes per track at 64, 256 and 1,024 tracks, and 16 clips of 64 notes per track at 16, 64 and
// 256 tracks. Each series prints the time per edit and its ratio to the series' smallest song;
// goal: at most 20x for 16x the tracks (the notification grows with the tracks, not their square),
// and the 1,024-track notification within 2 ms on quiet cores. Beside it, the engine's publish of
// the same song (AudioEngine::setProject) measured in the same run.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

using velmora::bench::secondsOf;

namespace
{
struct Shape
{
    int tracks, clipsPerTrack, notesPerClip;
};

void makeSong (MusicProject& project, const Shape& shape)
{
    project.clear();
    project.tracks.clear();
    for (int t = 0; t < shape.tracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        track.instrument = MusicInstrument::builtinSynth (t % 128);
        auto& clips = track.clips.edit();
        for (int c = 0; c < shape.clipsPerTrack; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            auto& notes = clip.notes.edit();
            for (int n = 0; n < shape.notesPerClip; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 48 + (n * 7 + t) % 36;
                note.startTick = n * 1920 / shape.notesPerClip;
                note.durationTick = 60;
                notes.push_back (note);
            }
            clips.push_back (std::move (clip));
        }
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
}

struct Editor
{
    Editor()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);
    }

    ~Editor()
    {
        editor.reset();
        appData.deleteRecursively();
    }

    void open (const Shape& shape)
    {
        MusicProject song;
        makeSong (song, shape);
        editor->getProject().copyFrom (song);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<MainComponent> editor;
};

Editor* fixture = nullptr;
int edits = 0;

void editOneNote (MusicProject& song, const Shape& shape)
{
    ++edits;
    song.beginUndoableEdit ("edit");
    auto& clip = song.tracks[(size_t) (edits % shape.tracks)].clips.edit()[(size_t) (edits % shape.clipsPerTrack)];
    clip.notes.edit()[(size_t) (edits % shape.notesPerClip)].pitch = 40 + edits % 40;
}

struct Timing
{
    double publish = 0.0, changed = 0.0;
    bool rebuilt = false;
};

// Mean seconds of the publish and of the whole notification after a one-note edit, in alternating rounds.
Timing measure (const Shape& shape, int rounds)
{
    fixture->open (shape);
    auto& editor = *fixture->editor;
    auto& song = editor.getProject();
    for (int warm = 0; warm < 5; ++warm)
    {
        editOneNote (song, shape);
        editor.projectChanged (true);
    }
    Timing timing;
    for (int r = 0; r < rounds; ++r)
    {
        editOneNote (song, shape);
        timing.publish += secondsOf ([&] { editor.getAudioEngine().setProject (song); });
        editOneNote (song, shape);
        timing.changed += secondsOf ([&] { editor.projectChanged (true); });
        timing.rebuilt = timing.rebuilt || editor.isRebuildPending();
    }
    timing.publish /= rounds;
    timing.changed /= rounds;
    return timing;
}

bool printSeries (const char* title, const std::vector<Shape>& shapes, int rounds, double& largestChangedSeconds)
{
    std::printf ("\n%s\n", title);
    std::printf ("  %6s %8s %14s %14s %10s\n", "tracks", "notes", "setProject us", "changed us", "ratio");
    bool ok = true;
    double first = 0.0;
    for (const auto& shape : shapes)
    {
        const auto t = measure (shape, rounds);
        if (first <= 0.0)
            first = t.changed;
        const double ratio = t.changed / first;
        std::printf ("  %6d %8d %14.1f %14.1f %9.2fx%s\n", shape.tracks, shape.tracks * shape.clipsPerTrack * shape.notesPerClip,
                     t.publish * 1e6, t.changed * 1e6, ratio, t.rebuilt ? "  (a note edit started a processor rebuild)" : "");
        ok = ok && ! t.rebuilt;
        largestChangedSeconds = t.changed;
    }
    if (shapes.size() > 1)
        std::printf ("  %dx the tracks: goal <= 20x\n", shapes.back().tracks / shapes.front().tracks);
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    // "<tracks> <clips a track> <notes a clip>" measures that one song, for profiling by hand.
    if (argc != 1 && argc != 4)
    {
        std::fprintf (stderr, "usage: %s [tracks clips-per-track notes-per-clip] (run under xvfb-run)\n", argv[0]);
        return 2;
    }
    Editor f;
    fixture = &f;
    if (argc == 4)
    {
        double seconds = 0.0;
        const Shape shape { std::atoi (argv[1]), std::atoi (argv[2]), std::atoi (argv[3]) };
        const bool ok = shape.tracks > 0 && shape.clipsPerTrack > 0 && shape.notesPerClip > 0
                        && printSeries ("One song", { shape }, 400, seconds);
        fixture = nullptr;
        return ok ? 0 : 1;
    }
    std::printf ("\nload average %s\n", juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
    double small = 0.0, large = 0.0;
    bool ok = printSeries ("One clip of 16 notes a track", { { 64, 1, 16 }, { 256, 1, 16 }, { 1024, 1, 16 } }, 200, small);
    ok = printSeries ("16 clips of 64 notes a track", { { 16, 16, 64 }, { 64, 16, 64 }, { 256, 16, 64 } }, 100, large) && ok;
    std::printf ("\n1,024 tracks of one small clip: %.1f us per note edit (goal <= 2,000 us on quiet cores)\n", small * 1e6);
    fixture = nullptr;
    return ok ? 0 : 1;
}
