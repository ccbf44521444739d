#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

// The sounds the sampler group sets; the defaults are the run's. A test that changes one makes the
// group take a road the editor must not take (the checks keep expecting the defaults' outcome).
struct ReleaseQualitySamplerOptions
{
    int savedSound = 27;          // the sound of snapshot S, saved and backed up
    int laterSound = 83;          // the unsaved sound each reopen and restore must not keep
    int previewSound = 64;        // the sound when the preview starts
    int previewChangedSound = 91; // the sound changed while the preview plays
};

// The release quality run's sampler state checks (10 to 23) on its editor, whose song holds the
// fixture track "quality-original" as track 0: a test sampler in track processor 0 keeps its saved
// sound through a save and reopen, a backup restore, and a preview and its return; the inspector
// renders. Writes "reopen-instrument.vlmx" and "instrument-inspector.png" into folder. One
// printSmokeCheck line per check; verdict is cleared by a failure. Message thread.
void runReleaseQualitySamplerChecks (MainComponent& editor, const juce::File& folder, bool& verdict,
                                     const ReleaseQualitySamplerOptions& options = {});
