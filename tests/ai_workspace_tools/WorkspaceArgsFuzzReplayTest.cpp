#include "TestAppData.h"

#include "FuzzWorkspaceArgumentTargets.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace velmora::test;

// The seeds and any inputs fuzz runs kept go through the fuzz program's own check.
TEST (WorkspaceArgs, FuzzSeedsAndRegressionsHoldTheConfinement)
{
    ScopedAppData appData;
    int inputs = 0;
    for (const auto* folder : { "fuzz-seeds", "fuzz-regressions" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("workspace_arguments")
                                    .findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (file.loadFileAsData (data));
            EXPECT_EQ (velmora::fuzz::workspaceArgumentsOneInput (static_cast<const uint8_t*> (data.getData()), data.getSize()), "")
                << file.getFileName();
            ++inputs;
        }
    EXPECT_GE (inputs, 6);
}
