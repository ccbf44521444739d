#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace velmora::test
{
// Starts the real program with VELMORA_APPDATA set to appData and the given arguments after the
// executable's path; its output goes nowhere, or, when output is given, its standard output and
// error both into that file. Optionally further environment variables (a null value unsets one)
// and a working folder. The child's pid, or -1.
pid_t startVelmora (const std::vector<std::string>& arguments, const juce::File& appData,
                    const std::vector<std::pair<std::string, const char*>>& environment = {},
                    const juce::File& workingFolder = {}, const juce::File& output = {});

// Polls condition every stepMs until it holds (true) or timeoutMs have passed (false).
bool waitFor (const std::function<bool()>& condition, int timeoutMs, int stepMs = 25);

// The exit status of pid once it ends within timeoutMs (128 + the signal for a signal); -1 when it
// had not ended by then (it is killed and reaped).
int exitStatusWithin (pid_t pid, int timeoutMs);

// What the log gained after its first offset bytes: cheap to read often while a big song fills it.
juce::String logSince (const juce::File& log, juce::int64 offset);

// The standard output of a shell command (a test tool such as xdotool; its errors go nowhere).
std::string commandOutput (const juce::String& command);
// Runs a shell command line with its output going nowhere; true when it exits with 0.
bool runQuietly (const std::string& command);

// A window's place on the screen (inside the window manager's frame when it has one) and its
// size, as xwininfo reports them for the X window id; empty when there is no such window.
juce::Rectangle<int> screenBoundsOf (const std::string& window);

// The whole screen of $DISPLAY (1920 x 1080 unless named) as the X server shows it, as a PNG of that name in
// the build folder's ui-snapshots; nothing when the screen cannot be read.
void saveScreen (const juce::String& name, int width = 1920, int height = 1080);
} // namespace velmora::test
