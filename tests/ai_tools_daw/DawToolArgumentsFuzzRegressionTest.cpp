#include "FuzzDawToolArgumentTargets.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the DAW-operation calls found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/daw_tool_arguments/), and the seeds, through the fuzz program's check.
TEST (DawToolArgumentsFuzzFindings, StayFixed)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("daw_tool_arguments")
                                    .findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (velmora::fuzz::dawToolArgumentsOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            ++replayed;
        }
    EXPECT_GE (replayed, 8);   // the seeds at least
}
