#include "FuzzCreateScoreTargets.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

// Every input a fuzz run of create_score's builder found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/create_score/), and the seeds, through the fuzz program's check.
TEST (CreateScoreFuzzFindings, StayFixed)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile ("create_score")
                                    .findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (velmora::fuzz::createScoreOneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            ++replayed;
        }
    EXPECT_GE (replayed, 3); // the seeds at least
}
