#pragma once

#include "core/JsonReader.h"
#include "platform/ChildProcess.h"
#include "../ai_quor/QuorServer.h"

#include <JuceHeader.h>

namespace quorformat
{
inline juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

using quortest::object;

inline int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

using quortest::QuorServer;
} // namespace quorformat
