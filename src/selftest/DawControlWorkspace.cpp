// The DAW-control self-test's slot for the workspace tools (files, shell, web, download and VST3
// install against a loopback HTTP fixture), media import and the panel's asynchronous agent
// worker. It runs after group 2 on the same editor, panel and report; empty until those checks
// exist.
#include "selftest/DawControlSmoke.h"

void runDawWorkspaceChecks (DawSmokeRun&)
{
}
