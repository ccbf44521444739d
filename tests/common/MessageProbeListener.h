#pragma once

#include <JuceHeader.h>

#include <string>

namespace velmora::test
{
// The listening end of the program's message-loop probe (VELMORA_MESSAGE_PROBE, see
// src/platform/MessageLoopProbe.h): every byte sent is echoed by a callback posted to the
// program's message thread, and '?' is answered with what the program shows, on one line.
class MessageProbeListener final
{
public:
    explicit MessageProbeListener (const juce::File& socketFile);
    ~MessageProbeListener();

    bool isListening() const noexcept { return listener >= 0; }
    const std::string& socketPath() const noexcept { return path; }

    // Takes a program's connection, dropping an earlier one; false when none came within timeoutMs.
    bool accept (int timeoutMs);
    void disconnect();

    // Milliseconds until a byte came back; -1 when it had not after limitMs.
    double ask (int limitMs);

    // What the program shows, once it connected; empty when it does not answer within 10 s.
    std::string shown();

private:
    std::string path;
    int listener = -1, connection = -1, asked = 0;

    JUCE_DECLARE_NON_COPYABLE (MessageProbeListener)
};
} // namespace velmora::test
