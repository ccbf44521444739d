#include "FuzzQuorAnswerTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

// Every input a fuzz run of the Quor answer readers found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/quor_answers/), and the seeds, through the fuzz program's check.
TEST (QuorFormatFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("quor_answers", velmora::fuzz::quorAnswersOneInput), 4);   // the seeds at least
}
