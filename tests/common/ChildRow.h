// One row of a table of cases run in a forked child of the test process, so that a row that
// crashes or hangs (a reader put back on a device that never ends) fails on its own and the rows
// after it still run. What the row's checks report in the child, a crash, an exit or a hang is
// reported in the calling test, each prefixed by the row's name.
#pragma once

#include <functional>
#include <string>

namespace velmora::test
{
// The child's memory is bounded (4 GiB above what the process holds at the fork) so that an
// endless read ends as a crash of the row, not of the machine.
void runRowInChild (const std::string& row, const std::function<void()>& body, int timeoutMs = 30000);
} // namespace velmora::test
