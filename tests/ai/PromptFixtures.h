#pragma once

#include "ai/service/AIComposeService.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "model/MusicProject.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::test::prompts
{
inline Note makeNote (const juce::String& id, int pitch, int start, int duration, int velocity)
{
    Note note;
    note.id = id;
    note.pitch = pitch;
    note.startTick = start;
    note.durationTick = duration;
    note.velocity = velocity;
    return note;
}

inline MidiClip makeClip (const juce::String& id, int start, int length, std::vector<Note> notes)
{
    MidiClip clip;
    clip.id = id;
    clip.name = id + " clip";
    clip.startTick = start;
    clip.lengthTick = length;
    clip.notes = std::move (notes);
    return clip;
}

inline Track makeTrack (const juce::String& id, const juce::String& name, const juce::String& role)
{
    Track track;
    track.id = id;
    track.name = name;
    track.role = role;
    return track;
}

// A project with no tracks and no tabs; ppq 480 in 4/4 unless changed.
inline MusicProject emptyProject()
{
    MusicProject project;
    project.tracks.clear();
    project.tabs.clear();
    project.activeTabIndex = 0;
    return project;
}

// The project of the golden prompts: ppq 480 in 3/4, two tracks with notes.
inline MusicProject goldenProject (bool withTracks)
{
    auto project = emptyProject();
    project.ppq = 480;
    project.numerator = 3;
    project.denominator = 4;
    project.tempoBpm = 92.5f;
    project.keyRootNote = 2;
    project.scale = "minor";
    project.masterVolume = 0.8f;
    project.masterLimiter.enabled = true;
    if (! withTracks)
        return project;

    auto piano = makeTrack ("t1", "Grand Piano", "melody");
    piano.instrument.preset = "Acoustic Grand Piano";
    piano.clips = std::vector<MidiClip> { makeClip ("c1", 0, 2880, { makeNote ("n1", 62, 0, 480, 90),
                                                                      makeNote ("n2", 65, 480, 480, 84),
                                                                      makeNote ("n3", 69, 960, 960, 100) }) };
    auto bass = makeTrack ("t2", "Finger Bass", "bass");
    bass.instrument.kind = "vst3";
    bass.instrument.preset = "Finger Bass";
    bass.instrument.pluginId = "/usr/lib/vst3/Arvale Bass.vst3";
    bass.instrument.pluginProgramName = "Warm";
    bass.instrument.midiChannel = 2;
    bass.pan = -0.25f;
    bass.reverb.enabled = true;
    bass.clips = std::vector<MidiClip> { makeClip ("c2", 1440, 1440, { makeNote ("n4", 38, 0, 720, 96),
                                                                       makeNote ("n5", 45, 720, 720, 88) }) };
    project.tracks = { piano, bass };
    return project;
}

// The service of the golden prompts: user instructions, two installed instruments, one favourite.
inline void configureGoldenService (AIComposeService& service)
{
    service.customInstructions = "Prefer warm sounds.";
    service.installedVstInstruments = { "Arvale Strings", "Velmora Keys" };
    RecentInstrument favourite;
    favourite.instrument.kind = "vst3";
    favourite.instrument.preset = "Velmora Keys";
    favourite.instrument.pluginId = "VST3-velmora-keys";
    favourite.instrument.pluginProgramName = "Felt";
    favourite.favorite = true;
    service.recentInstruments = { favourite };
}

inline juce::File goldenPromptFile (const juce::String& name)
{
    return testDataDir().getChildFile ("ai/prompts").getChildFile (name);
}

// Compares a prompt with its golden file; with VELMORA_REGENERATE_PROMPT_GOLDENS=1 the file is
// rewritten instead (review the change in the diff).
inline void expectMatchesGolden (const juce::String& text, const juce::String& name)
{
    const auto file = goldenPromptFile (name);
    if (const char* regenerate = std::getenv ("VELMORA_REGENERATE_PROMPT_GOLDENS"); regenerate != nullptr && juce::String (regenerate) == "1")
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8())) << name;
        return;
    }
    ASSERT_TRUE (file.existsAsFile()) << "missing golden " << name << " (run with VELMORA_REGENERATE_PROMPT_GOLDENS=1)";
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()), text) << name;
}
} // namespace velmora::test::prompts
