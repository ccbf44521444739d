// The note grid over one 200,000-note clip (notes of 30..240 ticks, 50 ticks apart, too narrow
// for velocity labels at 0.08 px per tick) on a 1200 x 700 grid. Baseline: the paint with no
// note selected, measured in the same run. Against it: the paint with every note selected, one
// marquee step that selects 20,000 notes, and one hitTestNote. Selection membership must cost a
// lookup per note, so the all-selected paint stays within a small factor of the baseline.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "editor/MainComponent.h"
#include "editors/pianoroll/NoteGridComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>

#undef None

using velmora::bench::meanSecondsOf;
using velmora::bench::secondsOf;

namespace
{
constexpr int noteCount = 200000, noteSpacing = 50, gridWidth = 1200, gridHeight = 700;

struct Fixture
{
    Fixture()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);

        MusicProject song;
        song.clear();
        Track track;
        track.id = createProjectId();
        track.name = "Dense";
        MidiClip clip;
        clip.id = createProjectId();
        clip.lengthTick = noteCount * noteSpacing;
        auto& notes = clip.notes.edit();
        notes.reserve (noteCount);
        for (int i = 0; i < noteCount; ++i)
        {
            Note note;
            note.id = createProjectId();
            note.pitch = 48 + (i * 7) % 48;
            note.startTick = i * noteSpacing;
            note.durationTick = 30 + (i * 37) % 211;
            note.velocity = 1 + i % 127;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
        song.tracks.push_back (std::move (track));
        song.normaliseTabs();
        editor->getProject().copyFrom (song);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        editor->selectTrack (0);

        grid = std::make_unique<NoteGridComponent> (*editor);
        grid->setBounds (0, 0, gridWidth, gridHeight);
        grid->scrollY = (127 - 95) * pianoRollKeyHeight;
    }

    ~Fixture()
    {
        grid.reset();
        editor.reset();
        appData.deleteRecursively();
    }

    double paintSeconds()
    {
        juce::Graphics g (image);
        return secondsOf ([&] { grid->paintEntireComponent (g, true); });
    }

    juce::MouseEvent event (juce::Point<int> at, juce::Point<int> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, grid.get(), grid.get(),
                                 now, down.toFloat(), now, 1, true);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<MainComponent> editor;
    std::unique_ptr<NoteGridComponent> grid;
    juce::Image image { juce::Image::ARGB, gridWidth, gridHeight, true, juce::SoftwareImageType() };
};

Fixture* fixture = nullptr;
double baselineSeconds = 0.0, selectedSeconds = 0.0, marqueeSeconds = 0.0, hitSeconds = 0.0;
size_t marqueeSelected = 0;

void bm_paintUnselected (benchmark::State& state)
{
    fixture->grid->pixelsPerTick = 0.08f;
    fixture->grid->selection.clear();
    baselineSeconds = meanSecondsOf (state, [] { return fixture->paintSeconds(); });
}

void bm_paintAllSelected (benchmark::State& state)
{
    fixture->grid->pixelsPerTick = 0.08f;
    fixture->grid->selectAllNotes();
    if (fixture->grid->selection.size() != (size_t) noteCount)
        state.SkipWithError ("select-all missed notes");
    selectedSeconds = meanSecondsOf (state, [] { return fixture->paintSeconds(); });
    fixture->grid->selection.clear();
}

void bm_marqueeStep (benchmark::State& state)
{
    auto& grid = *fixture->grid;
    // 1 px is 1000 ticks, 20 notes: a 1000-px marquee over every row spans 20,000 notes.
    grid.pixelsPerTick = 0.001f;
    const juce::Point<int> down { 0, 0 };
    grid.mouseDown (fixture->event (down, down));
    int step = 0;
    marqueeSeconds = meanSecondsOf (state, [&]
    {
        const juce::Point<int> to { 999 + (step++ % 2), gridHeight - 1 };
        return secondsOf ([&] { grid.mouseDrag (fixture->event (to, down)); });
    });
    marqueeSelected = grid.selection.size();
    grid.mouseUp (fixture->event ({ 999, gridHeight - 1 }, down));
    grid.selection.clear();
    grid.pixelsPerTick = 0.08f;
}

void bm_hitTestNote (benchmark::State& state)
{
    auto& grid = *fixture->grid;
    grid.pixelsPerTick = 0.08f;
    juce::Random random (7);
    int hits = 0;
    hitSeconds = meanSecondsOf (state, [&]
    {
        const int x = random.nextInt (gridWidth), y = random.nextInt (gridHeight);
        return secondsOf ([&] { hits += grid.hitTestNote (0, x, y).noteIndex >= 0 ? 1 : 0; });
    });
    benchmark::DoNotOptimize (hits);
}

BENCHMARK (bm_paintUnselected)->Iterations (60)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_paintAllSelected)->Iterations (60)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_marqueeStep)->Iterations (60)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_hitTestNote)->Iterations (400)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    Fixture f;
    fixture = &f;
    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    fixture = nullptr;
    if (! ran)
        return 1;

    std::printf ("\nNote grid %d x %d over one clip of %d notes\n", gridWidth, gridHeight, noteCount);
    std::printf ("  paint, nothing selected (baseline)  %9.3f ms\n", baselineSeconds * 1e3);
    std::printf ("  paint, every note selected          %9.3f ms\n", selectedSeconds * 1e3);
    std::printf ("  marquee step (%zu notes selected)  %9.3f ms\n", marqueeSelected, marqueeSeconds * 1e3);
    std::printf ("  hitTestNote, mean                   %9.3f ms\n", hitSeconds * 1e3);
    if (baselineSeconds > 0.0)
    {
        std::printf ("  ratio all-selected paint / baseline: %.3f (goal: at most 3)\n", selectedSeconds / baselineSeconds);
        std::printf ("  ratio marquee step / baseline:       %.3f\n", marqueeSeconds / baselineSeconds);
        std::printf ("  ratio hitTestNote / baseline:        %.3f\n", hitSeconds / baselineSeconds);
    }
    return 0;
}
