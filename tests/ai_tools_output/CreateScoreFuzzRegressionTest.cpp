#include "FuzzCreateScoreTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

// Every input a fuzz run of create_score's builder found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/create_score/), and the seeds, through the fuzz program's check.
TEST (CreateScoreFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("create_score", velmora::fuzz::createScoreOneInput), 3); // the seeds at least
}
