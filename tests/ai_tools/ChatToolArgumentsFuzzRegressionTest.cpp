#include "FuzzChatToolArgumentTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of the chat tools' argument readers found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/chat_tool_arguments/), and the seeds, through the fuzz program's check.
TEST (ChatToolArgumentsFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("chat_tool_arguments", velmora::fuzz::chatToolArgumentsOneInput), 5);   // the seeds at least
}
