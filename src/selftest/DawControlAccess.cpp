// The DAW-control self-test's slot for the agent access policy, a native local agent run,
// transcript streaming and sign-in recovery. It runs after group 3 on the same editor, panel and
// report; empty until those checks exist.
#include "selftest/DawControlSmoke.h"

void runDawAgentAccessChecks (DawSmokeRun&)
{
}
