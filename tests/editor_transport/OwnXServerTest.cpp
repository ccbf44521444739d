// A suite labelled gui run where no X server answers (a build machine without a display): it starts
// a virtual X server of its own and its window tests pass there, or, where none can be started,
// ends with the reason in the words CTest takes for a skip. A crash is never its answer.
#include "TestAppData.h"
#include "WithoutAnXServer.h"

#include <gtest/gtest.h>

TEST (GuiSuiteWithoutADisplay, StartsItsOwnXServerOrSkipsWithTheReason)
{
    const velmora::test::ScopedAppData scratch;
    const velmora::test::ScopedChildTemp childTemp (scratch.folder()); // a crashed run's folders go with it
    const std::string dialogTest = "NoteTimingTest.DialogAppliesTheChosenGridAndRemembersIt";
    const auto run = velmora::test::runSelfWithoutAnXServer (dialogTest, 120, true);
    const auto tail = run.output.getLastCharacters (3000);
    ASSERT_TRUE (run.ended) << "the suite did not end within 120 s without a display\n" << tail;
    ASSERT_EQ (run.signal, 0) << "the suite died by signal " << run.signal << " without a display: a build machine "
                              << "without one loses every later test of the run\n" << tail;
    EXPECT_EQ (run.exitCode, 0) << "the suite failed without a display\n" << tail;
    const bool ownServer = run.output.contains ("no X server answered; the suite runs on its own Xvfb at DISPLAY=:")
                           && run.output.contains ("[       OK ] " + dialogTest) && run.output.contains ("[  PASSED  ] 1 test.");
    const bool skipped = run.output.contains ("[  SKIPPED ] no X server answers on DISPLAY=:")
                         && run.output.contains ("none could be started") && ! run.output.contains ("[ RUN      ]");
    EXPECT_TRUE (ownServer || skipped) << "without a display the window test neither passed on an X server of the suite's "
                                       << "own nor was skipped with the reason\n" << tail;
}
