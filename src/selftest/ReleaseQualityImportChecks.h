#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class MainComponent;

// What the agent-sound and generated-import group asks of the editor; the defaults are the run's.
// A test that changes one makes the group take a road the editor must refuse or cannot pass (the
// checks keep expecting the defaults' outcome).
struct ReleaseQualityImportOptions
{
    juce::String agentProgramName = "Bright Piano"; // the sound the agent's UPDATE_TRACK names
    std::vector<int> targetTabTracks;               // track positions already in the "empty" target tab
};

// The release quality run's agent sound and generated import checks (43 to 60) on its editor: an
// agent's UPDATE_TRACK of track "performance-0" selects the named sound in the live sound
// instrument without reading its state, a saved preset of the same plug-in restores into that
// instance, and a generated song is applied into an empty active tab, auditioned without a device
// and imported as a new tab twice, leaving the existing tracks and tabs as they were. When the song
// has no "performance-0" track running a sound instrument (the ten-track group did not run before),
// the song first becomes that one track (makeReleaseQualitySoundTracks with one track). One
// printSmokeCheck line per check; verdict is cleared by a failure. Message thread.
void runReleaseQualityImportChecks (MainComponent& editor, bool& verdict, const ReleaseQualityImportOptions& options = {});
