#pragma once

// Set-up shared by the falling-notes view benches: a song of back-to-back clips, an editor with
// it loaded, the view over it at 1280 x 720 with the song playing, one frame timed, and the
// frame saved as a PNG. Run under a display (xvfb-run): the editor builds its panels.

#include "BenchSupport.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#undef None

namespace velmora::bench
{
// Fills song with trackCount tracks of clipCount back-to-back clips of clipLength ticks each;
// addNotes (track, clip, notes) puts each clip's notes in.
inline void makeClipSong (MusicProject& song, int trackCount, int clipCount, int clipLength,
                          const std::function<void (int track, int clip, std::vector<Note>& notes)>& addNotes)
{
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
            addNotes (t, c, clip.notes.edit());
            track.clips.push_back (std::move (clip));
        }
        song.tracks.push_back (std::move (track));
    }
    song.normaliseTabs();
}

struct PracticeViewBench
{
    static constexpr int viewWidth = 1280, viewHeight = 720;

    // appData: the editor's data folder (VELMORA_APPDATA while the editor is made).
    explicit PracticeViewBench (const juce::File& appData)
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        editor = std::make_unique<MainComponent> (false);
    }

    ~PracticeViewBench()
    {
        editor->getTransport().playState.store (0);
        view.reset();
        editor.reset();
    }

    // Loads the song into the editor and opens a fresh view over it, playing from start.
    void load (const MusicProject& song, int start)
    {
        view.reset();
        editor->getProject().copyFrom (song);
        editor->projectChanged (true);
        while (editor->isRebuildPending())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        view = std::make_unique<ResponsivePianoRollComponent> (*editor);
        view->setBounds (0, 0, viewWidth, viewHeight);
        startTick = start;
        frame = 0;
        editor->getTransport().setPositionTicks (startTick);
        editor->getTransport().playState.store (1);
    }

    // One frame, the song having played on by a 60 Hz frame's ticks (16 at 120 BPM) since the last.
    double frameSeconds()
    {
        editor->getTransport().setPositionTicks (startTick + (frame++ % 240) * 16);
        juce::Graphics g (image);
        return secondsOf ([&] { view->paintEntireComponent (g, true); });
    }

    // With VELMORA_BENCH_PICTURES set to a folder, the next frame is saved there under the name.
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

    std::unique_ptr<MainComponent> editor;
    std::unique_ptr<ResponsivePianoRollComponent> view;
    juce::Image image { juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType() };
    int startTick = 0, frame = 0;
};
} // namespace velmora::bench
