#pragma once

#include "TestAppData.h"

#include "ai/service/context/AgentPromptContext.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"

#include <cstdlib>

namespace velmora::test::context
{
// Compares a text with tests/data/ai/panel/<name>; with VELMORA_REGENERATE_PROMPT_GOLDENS=1 the
// file is rewritten instead (review the change in the diff).
inline void expectMatchesGolden (const juce::String& text, const juce::String& name)
{
    const auto file = testDataDir().getChildFile ("ai/panel").getChildFile (name);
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

inline MidiClipEvent rawEvent (int tick, std::initializer_list<int> bytes)
{
    std::vector<juce::uint8> data;
    for (const int b : bytes)
        data.push_back ((juce::uint8) b);
    MidiClipEvent event;
    event.tick = tick;
    event.data = MidiEventBytes (data.data(), data.size());
    return event;
}

inline Track makeTrack (const juce::String& id, const juce::String& name)
{
    Track track;
    track.id = id;
    track.name = name;
    track.role = "melody";
    track.instrument.preset = "Grand Piano";
    return track;
}

inline MidiClip makeClip (const juce::String& id, int start, int length, std::initializer_list<int> velocities)
{
    MidiClip clip;
    clip.id = id;
    clip.name = "Clip " + id;
    clip.startTick = start;
    clip.lengthTick = length;
    int tick = 0;
    for (const int velocity : velocities)
    {
        Note note;
        note.id = id + "-n" + juce::String (tick);
        note.pitch = 60;
        note.startTick = tick;
        note.durationTick = 240;
        note.velocity = velocity;
        clip.notes.push_back (note);
        tick += 240;
    }
    return clip;
}

// An empty project with one tab, then the given tracks shown in that tab.
inline void setTracks (MusicProject& project, std::vector<Track> tracks)
{
    project.clear();
    for (auto& track : tracks)
        project.tracks.push_back (std::move (track));
    project.normaliseTabs();
}

// Holds the objects a context refers to; app data is fresh per fixture.
struct ContextFixture
{
    ScopedAppData appData;
    juce::ScopedJuceInitialiser_GUI juce;
    MusicProject project;
    PluginHost host { false };
    InstrumentTemplateStore templates;
    VstCollectionStore collections;

    AgentPromptContext makeContext (const juce::String& prompt = {})
    {
        AgentPromptContext context { project, host, templates, collections };
        context.prompt = prompt;
        return context;
    }
};
} // namespace velmora::test::context
