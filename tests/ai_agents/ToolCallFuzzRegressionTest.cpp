#include "FuzzToolCallTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the tool-call reader found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/ai_tool_calls/), and the seeds, through the fuzz program's check.
TEST (ToolCallFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("ai_tool_calls", velmora::fuzz::aiToolCallsOneInput), 2);   // the seeds at least
}
