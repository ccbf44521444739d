#pragma once

#include "core/ProcessRoles.h"

#include <functional>

class MainComponent;

// How the start-up role table runs a self-test runner: the verdict becomes the exit code (a bool
// runner gives 0 or 1, an int runner's value is used unchanged) and the process does not live on.
// While the runner runs, log text without an open log file goes nowhere, so that standard error
// carries only refusal texts; a drawing runner gets a JapaneseLookAndFeel as the default
// look-and-feel, reset to none before it is destroyed. Message thread.

struct SmokeRunOptions
{
    bool draws = false; // the runner paints components: install the default look-and-feel
};

ProcessRole::Outcome runSmokeRunner (const std::function<bool()>& runner, SmokeRunOptions options = {});
ProcessRole::Outcome runExitCodeSmokeRunner (const std::function<int()>& runner, SmokeRunOptions options = {});

// The same around a windowless editor (MainComponent with fullApp false), built after the
// look-and-feel, given 30 ms for its posted start-up messages, and deleted after the run.
ProcessRole::Outcome runEditorSmokeRunner (const std::function<bool (MainComponent&)>& runner, SmokeRunOptions options = {});
