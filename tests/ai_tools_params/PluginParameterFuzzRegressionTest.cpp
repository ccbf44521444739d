#include "FuzzPluginParameterTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the parameter checks found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/plugin_parameter_changes/), and the seeds, through the fuzz program's check.
TEST (PluginParamsFuzzFindings, StayFixed)
{
    juce::ScopedJuceInitialiser_GUI gui;
    EXPECT_GE (replayFuzzInputs ("plugin_parameter_changes", velmora::fuzz::pluginParameterChangesOneInput), 5); // the seeds at least
}
