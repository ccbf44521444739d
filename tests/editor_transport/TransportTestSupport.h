#pragma once

#include "../editor/EditorTestSupport.h"

#include "audio/HeadlessAudioDevice.h"

namespace velmora::test
{
// A windowless editor on the template song with its real track processors, HOME in a temporary
// folder (the unsaved-take folder lies below it), an empty undo history and no track selected.
class TransportTest : public EditorTest
{
protected:
    void SetUp() override
    {
        home = appData.folder().getSiblingFile (appData.folder().getFileName() + "-home");
        home.createDirectory();
        homeEnv = std::make_unique<ScopedEnv> ("HOME", home.getFullPathName().toRawUTF8());
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        ASSERT_EQ (song().tracks.size(), 3u);
        editor->selectTrack (-1);
        song().clearUndoHistory();
    }

    void TearDown() override
    {
        if (deviceStarted)
            engine().audioDeviceStopped();
        editor.reset();
        homeEnv.reset();
        home.deleteRecursively();
    }

    AudioEngine& engine() { return editor->getAudioEngine(); }
    TransportState& transport() { return editor->getTransport(); }
    const Track& track (int index) { return std::as_const (song().tracks)[(size_t) index]; }
    juce::StringArray steps() const { return editor->getProject().undoManager->history.getUndoDescriptions(); }

    // Starts the engine on a device without hardware, so that audio takes can open.
    void startHeadlessDevice()
    {
        engine().audioDeviceAboutToStart (&device);
        deviceStarted = true;
    }

    // Replaces every clip of a track (no undo step).
    void setClips (int trackIndex, std::vector<MidiClip> clips)
    {
        song().tracks[(size_t) trackIndex].clips = std::move (clips);
    }

    static MidiClip clip (int start, int length, std::vector<Note> notes = {})
    {
        MidiClip c;
        c.id = createProjectId();
        c.name = "Clip";
        c.startTick = start;
        c.lengthTick = length;
        c.notes = std::move (notes);
        return c;
    }

    static Note note (int start, int duration, int pitch = 60, const juce::String& id = {})
    {
        Note n;
        n.id = id.isNotEmpty() ? id : createProjectId();
        n.pitch = pitch;
        n.startTick = start;
        n.durationTick = duration;
        n.velocity = 100;
        return n;
    }

    juce::File home;
    std::unique_ptr<ScopedEnv> homeEnv;
    HeadlessAudioDevice device { "Test output", "Headless", 48000.0, 512 };
    bool deviceStarted = false;
};
} // namespace velmora::test
