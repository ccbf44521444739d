#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Built-in self-tests of the isolated plug-in path, run without an audio device or a window.
// They print "PASS ..." lines to standard output and return the process exit code (0 when every
// check passed). Message thread.
namespace IsolatedPlugin
{
// The built-in "Bridge fixture" in a real worker: audio, MIDI, parameters, text conversion,
// state, re-preparation, a late realtime block, a slow offline block, a crash and a reload.
// Flag "--plugin-isolation-smoke".
int runIsolationSmoke();

// One installed plug-in in a worker: load, 100 blocks, state capture and restore.
int runInstalledIsolationSmoke (const juce::PluginDescription&);

// The flags "--loopcloud-isolation-smoke" and "--sampletank-isolation-smoke": looks the
// instrument up by name among the known plug-ins and runs the installed smoke for it; 8 when
// it is not installed.
int runInstalledIsolationSmokeByName (const juce::String& instrumentName);
} // namespace IsolatedPlugin
