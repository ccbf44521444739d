// Painting the arrangement's clip area (1600 x 600) with one visible MIDI clip of 200,000 notes,
// against the same clip without notes (baseline) in the same run: the full repaint shows what the
// note preview costs, and the playhead's repaint (two 7-pixel strips, clipped the way the window's
// repaint manager clips them) must stay a small share of the full one, because the main window
// moves the playhead every 20 ms while playing. The clip's notes are drawn into an image once
// per zoom and content: a scroll repaints from it, and the first repaint after the notes change
// draws it (shown for information). Goal: full repaint <= 3 x the baseline. With
// VELMORA_BENCH_PICTURES set to a folder, the full repaint is saved there as a PNG.
// Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "editor/MainComponent.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>

using velmora::bench::meanSecondsOf;
using velmora::bench::secondsOf;

namespace
{
constexpr int numNotes = 200000, clipLength = 48000;
constexpr int areaWidth = 1600, areaHeight = 600;

MidiClip makeClip()
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Dense";
    clip.startTick = 0;
    clip.lengthTick = clipLength;
    auto& notes = clip.notes.edit();
    notes.reserve (numNotes);
    for (int n = 0; n < numNotes; ++n)
    {
        Note note;
        note.id = juce::String (n);
        note.pitch = 36 + (n * 7) % 60;
        note.startTick = (int) ((juce::int64) n * clipLength / numNotes);
        note.durationTick = 120;
        note.velocity = 40 + n % 80;
        notes.push_back (note);
    }
    return clip;
}

struct Fixture
{
    Fixture()
    {
        appData = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-" + juce::Uuid().toString());
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);

        auto& song = editor->getProject();
        song.clear();
        Track track;
        track.id = createProjectId();
        track.name = "Dense";
        track.clips.push_back (makeClip());
        song.tracks.push_back (track);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        timelinePixelsPerTick = 0.03f;
        timelineTrackHeight = 160;
        auto* timeline = editor->getTimeline();
        timeline->setSize (areaWidth + 12, 40 + 28 + 22 + areaHeight);
        timeline->refreshFromProject();
        denseNotes = song.tracks[0].clips[0].notes;
    }

    ~Fixture()
    {
        editor.reset();
        appData.deleteRecursively();
    }

    void setNotes (bool dense)
    {
        auto& clip = editor->getProject().tracks[0].clips[0];
        if (dense)
            clip.notes = denseNotes;
        else
            clip.notes.clear();
    }

    // The same notes in a fresh buffer: to the clip area, changed content.
    void renewNotes()
    {
        auto& notes = editor->getProject().tracks[0].clips[0].notes;
        notes = std::vector<Note> (std::as_const (notes).begin(), std::as_const (notes).end());
    }

    void savePicture (const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_BENCH_PICTURES", {});
        if (folder.isEmpty())
            return;
        paintOnce (wholeArea());
        auto file = juce::File (folder).getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    static juce::RectangleList<int> wholeArea() { return juce::RectangleList<int> ({ 0, 0, areaWidth, areaHeight }); }

    double paintOnce (const juce::RectangleList<int>& region)
    {
        auto& area = editor->getTimeline()->getArrangement();
        return secondsOf ([&]
        {
            juce::LowLevelGraphicsSoftwareRenderer context (image, {}, region);
            juce::Graphics g (context);
            area.paint (g);
        });
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File appData;
    std::unique_ptr<MainComponent> editor;
    SharedArray<Note> denseNotes;
    juce::Image image { juce::Image::ARGB, areaWidth, areaHeight, true };
};

Fixture* fixture = nullptr;
double baselineSeconds = 0.0, fullSeconds = 0.0, stripSeconds = 0.0, scrollSeconds = 0.0, changedSeconds = 0.0;

juce::RectangleList<int> wholeArea() { return Fixture::wholeArea(); }

// The playhead moving from x 700 to x 713: the two strips of TimelineComponent::updatePlayhead.
juce::RectangleList<int> playheadStrips()
{
    juce::RectangleList<int> strips;
    strips.add ({ 697, 0, 7, areaHeight });
    strips.add ({ 710, 0, 7, areaHeight });
    return strips;
}

void bm_fullRepaintWithoutNotes (benchmark::State& state)
{
    fixture->setNotes (false);
    baselineSeconds = meanSecondsOf (state, [] { return fixture->paintOnce (wholeArea()); });
}

void bm_fullRepaint (benchmark::State& state)
{
    fixture->setNotes (true);
    fullSeconds = meanSecondsOf (state, [] { return fixture->paintOnce (wholeArea()); });
}

// Scrolled by 37 pixels back and forth between repaints.
void bm_scrolledRepaint (benchmark::State& state)
{
    fixture->setNotes (true);
    auto& area = fixture->editor->getTimeline()->getArrangement();
    int step = 0;
    scrollSeconds = meanSecondsOf (state, [&]
    {
        area.horizontalScroll = (step++ % 2) * 37;
        return fixture->paintOnce (wholeArea());
    });
    area.horizontalScroll = 0;
}

void bm_repaintAfterNotesChange (benchmark::State& state)
{
    fixture->setNotes (true);
    changedSeconds = meanSecondsOf (state, []
    {
        fixture->renewNotes();
        return fixture->paintOnce (wholeArea());
    });
}

void bm_playheadStripRepaint (benchmark::State& state)
{
    fixture->setNotes (true);
    stripSeconds = meanSecondsOf (state, [] { return fixture->paintOnce (playheadStrips()); });
}

BENCHMARK (bm_fullRepaintWithoutNotes)->Iterations (40)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_fullRepaint)->Iterations (20)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_scrolledRepaint)->Iterations (20)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_repaintAfterNotesChange)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_playheadStripRepaint)->Iterations (40)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    Fixture f;
    fixture = &f;
    const bool ran = velmora::bench::runRegisteredBenchmarks (argc, argv);
    f.setNotes (true);
    f.savePicture ("arrangement-dense-clip.png");
    fixture = nullptr;
    if (! ran)
        return 1;

    std::printf ("\nClip area %d x %d, one visible clip of %d notes\n", areaWidth, areaHeight, numNotes);
    std::printf ("  full repaint without notes (baseline) %9.3f ms\n", baselineSeconds * 1e3);
    std::printf ("  full repaint                          %9.3f ms\n", fullSeconds * 1e3);
    std::printf ("  full repaint after a scroll           %9.3f ms\n", scrollSeconds * 1e3);
    std::printf ("  first repaint after the notes change  %9.3f ms (for information)\n", changedSeconds * 1e3);
    std::printf ("  playhead strip repaint                %9.3f ms\n", stripSeconds * 1e3);
    if (baselineSeconds > 0.0)
    {
        std::printf ("  ratio full repaint / baseline: %.3f (goal <= 3)\n", fullSeconds / baselineSeconds);
        std::printf ("  ratio repaint after a scroll / baseline: %.3f (goal <= 3)\n", scrollSeconds / baselineSeconds);
    }
    if (fullSeconds > 0.0)
        std::printf ("  ratio playhead strips / full repaint: %.4f (goal below 0.1)\n", stripSeconds / fullSeconds);
    return 0;
}
