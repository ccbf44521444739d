#include "FuzzQuorAnswerTargets.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

// Every input a fuzz run of the Quor answer readers found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/quor_answers/), and the seeds, through the fuzz program's check.
TEST (QuorFormatFuzzFindings, StayFixed)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("quor_answers")
                                    .findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (velmora::fuzz::quorAnswersOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            ++replayed;
        }
    EXPECT_GE (replayed, 4);   // the seeds at least
}
