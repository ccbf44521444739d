// The DAW-control self-test's slot for candidates, a multi-tool batch, Quor sound assignment,
// sustain-pedal editing and the input-row labels, the last group of the run; it is the group that
// switches the editor's plug-in hosting back on. Empty until those checks exist.
#include "selftest/DawControlSmoke.h"

void runDawBatchAndLabelChecks (DawSmokeRun&)
{
}
