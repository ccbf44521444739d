#include "FuzzToolCallTargets.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the tool-call reader found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/ai_tool_calls/), and the seeds, through the fuzz program's check.
TEST (ToolCallFuzzFindings, StayFixed)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("ai_tool_calls")
                                    .findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (velmora::fuzz::aiToolCallsOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            ++replayed;
        }
    EXPECT_GE (replayed, 2);   // the seeds at least
}
