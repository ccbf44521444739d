// Runs tests of the suite's own executable again in a process that has no X server to reach, as a
// build machine without a display runs the suite.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace velmora::test
{
struct SelfRun
{
    bool ended = false;   // false: killed after the time allowed
    int signal = 0;       // the signal that ended it, 0 when it exited
    int exitCode = -1;
    juce::String output;  // its standard output and error
};

// The suite's executable on the tests that the GoogleTest filter names, with DISPLAY naming a
// display that no X server serves (unset, it would mean ":0" to the toolkit, which this machine
// may serve) and no WAYLAND_DISPLAY; killed after timeoutSeconds. A suite labelled gui starts its
// own X server then (OwnXServer.cpp) only when ownXServer says so.
SelfRun runSelfWithoutAnXServer (const std::string& filter, int timeoutSeconds, bool ownXServer = false);
} // namespace velmora::test
