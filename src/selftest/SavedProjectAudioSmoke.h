#pragma once

#include <juce_core/juce_core.h>

// The saved-project audio self-test: the song of projectFile (opened as a template, never written)
// in a windowless editor, each plug-in instrument track played offline on its own, through its track
// processor (default), the engine's callback with live MIDI input (VELMORA_AUDIO_TEST_PIPELINE=1) or a
// reference graph of a fresh instance (VELMORA_AUDIO_TEST_JUCE=1, which wins). Each track's audio
// goes to outputFolder/"saved-track-<i><suffix>.wav", and the song with the plug-in states captured
// from the live instruments to outputFolder/"saved-plugin-roundtrip.vlmx". Prints its lines on
// standard output; true when every plug-in track sounded and the copy was written. Message thread.
bool runSavedProjectAudioSmoke (const juce::File& projectFile, const juce::File& outputFolder);

// The environment switches of the run: a flag counts only when its value is exactly "1".
struct SavedProjectAudioSwitches
{
    bool pipeline = false;
    bool reference = false;
    bool bypassMaster = false;
    juce::String track;     // VELMORA_AUDIO_TEST_TRACK, trimmed
    bool trace = false;     // VELMORA_AUDIO_TRACE_DIR not empty

    static SavedProjectAudioSwitches fromEnvironment();
    // The rendered file's name suffix: "-juce", "-pipeline-dry", "-pipeline" or none.
    juce::String fileSuffix() const;
    int blockCount() const { return trace ? 1400 : 700; }
};
