#pragma once

#include <juce_core/juce_core.h>

// The offline Quor client suites of --quor-composition-smoke. Each prints its own form B lines on
// standard output, reads no settings, writes no files and returns true when none of its checks
// failed.

// Scripted values the command suite's tests may change to prove that a check catches its fault.
struct QuorCommandCaseScript
{
    juce::String selectedTarget { "selected" };   // the target answer of the selected-track case
};

// The command router, its executors and the conversation encoder: 61 checks with scripted model
// answers; prints only failed checks, then the summary line.
bool runQuorCommandCases (const QuorCommandCaseScript& script = {});

// The composition planner, the duration parser and the sound selection: 14 checks and a summary.
bool runQuorComposeCases();

// The HTTP transport against the loopback fixture: retries, permanent errors and Stop; then the
// cancellation time. extraOverloads makes the fixture answer that many more 429s after its
// 429/529 pair (tests only).
bool runQuorTransportSmoke (int extraOverloads = 0);
