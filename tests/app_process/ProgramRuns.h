#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace velmora::test
{
// Starts the real program with VELMORA_APPDATA set to appData and the given arguments after the
// executable's path; its output goes nowhere. Optionally further environment variables (a null
// value unsets one) and a working folder. The child's pid, or -1.
pid_t startVelmora (const std::vector<std::string>& arguments, const juce::File& appData,
                    const std::vector<std::pair<std::string, const char*>>& environment = {},
                    const juce::File& workingFolder = {});

// Polls condition every stepMs until it holds (true) or timeoutMs have passed (false).
bool waitFor (const std::function<bool()>& condition, int timeoutMs, int stepMs = 25);
} // namespace velmora::test
