#include "FuzzDawToolArgumentTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the DAW-operation calls found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/daw_tool_arguments/), and the seeds, through the fuzz program's check.
TEST (DawToolArgumentsFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("daw_tool_arguments", velmora::fuzz::dawToolArgumentsOneInput), 8);   // the seeds at least
}
