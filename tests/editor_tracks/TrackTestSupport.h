#pragma once

#include "../editor/EditorTestSupport.h"
#include "HostedCalls.h"

#include "core/SettingsFile.h"
#include "plugins/PluginHost.h"

namespace velmora::test
{
// An editor whose plug-in folders hold the fixture instruments, with the fixture synth's
// description at hand (added to the known list only when a test asks).
class TrackTest : public EditorTest
{
public:
    bool idle() { return waitForIdle(); }

protected:
    void SetUp() override
    {
       #ifdef VELMORA_FIXTURE_VST3_DIR
        SettingsFile settings;
        settings.setValue ("plugins.vstFolders", juce::String (VELMORA_FIXTURE_VST3_DIR));
        settings.saveIfNeeded();

        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").getFullPathName());
        if (found.size() == 1)
            synth = *found[0];
       #endif
    }

    bool haveSynth() const { return synth.name.isNotEmpty(); }
    void knowSynth() { editor->getPluginHost().knownPlugins.addType (synth); }

    MusicInstrument synthInstrument() const
    {
        MusicInstrument instrument;
        instrument.kind = "vst3";
        instrument.pluginId = synth.createIdentifierString();
        instrument.preset = synth.name;
        return instrument;
    }

    // Puts the fixture synth on track 0 and waits until the rebuild loaded it.
    void loadSynthOnTrack0()
    {
        knowSynth();
        song().beginUndoableEdit ("edit");
        song().tracks[0].instrument = synthInstrument();
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
        auto* processor = editor->getAudioEngine().getTrackProcessor (0);
        ASSERT_NE (processor, nullptr);
        ASSERT_NE (instanceOf (processor->getInstrumentPlugin()), nullptr);
    }

    const Track& track (int index) { return std::as_const (song().tracks)[(size_t) index]; }
    int undoSteps() { return song().undoManager->history.getUndoDescriptions().size(); }

    juce::PluginDescription synth;
};
} // namespace velmora::test
