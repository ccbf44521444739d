#include "FuzzPluginParameterTargets.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the parameter checks found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/plugin_parameter_changes/), and the seeds, through the fuzz program's check.
TEST (PluginParamsFuzzFindings, StayFixed)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("plugin_parameter_changes")
                                    .findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (velmora::fuzz::pluginParameterChangesOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            ++replayed;
        }
    EXPECT_GE (replayed, 5); // the seeds at least
}
