#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One running window application per user and application name. A second start hands its command
// line to the running one over a Unix-domain socket in a private per-user runtime folder (0700);
// the receiver checks that the peer runs under the same uid and caps the message size.
class SingleInstance final
{
public:
    // Called on the listener thread with each forwarded command line.
    using MessageCallback = std::function<void (const juce::String& commandLine)>;

    static constexpr size_t maxMessageBytes = 256 * 1024;

    explicit SingleInstance (const juce::String& applicationName);
    ~SingleInstance();

    enum class Outcome
    {
        becamePrimary,   // no instance ran: this one now receives forwarded starts
        forwarded,       // the command line was delivered to the running instance
        unavailable      // the runtime folder or socket could not be used: run on our own
    };

    // Either delivers the command line to a running instance or starts listening.
    Outcome forwardOrListen (const juce::String& commandLine, MessageCallback onMessage);

    // The per-user runtime folder ($XDG_RUNTIME_DIR/velmora when it is ours, else /tmp/velmora-<uid>);
    // created 0700 and checked to belong to this user. Empty when no safe folder can be had.
    static juce::File runtimeFolder();

    juce::File socketFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
