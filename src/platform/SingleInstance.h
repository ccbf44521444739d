#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One running window application per user and application name. The running one (the primary)
// holds an exclusive flock on "<name>.sock.lock" in a private per-user runtime folder (0700) for its
// whole life, so the lock, not an answer on the socket, decides who is primary: a start that cannot
// take the lock never binds or removes the socket, however slowly the primary answers. Such a start
// hands its command line to the primary over the Unix-domain socket "<name>.sock", trying again
// until the primary acknowledges it or the forward time-out passes. The primary serves every
// connection on one listener thread without blocking: each is read as its bytes arrive and closed
// at its own deadline, so idle or slowly dripping clients, however many, cannot hold up the next
// start. It checks that the peer runs under the same uid and caps the message size.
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
        primaryBusy,     // an instance holds the lock but acknowledged no delivery in time: end without it
        unavailable      // the runtime folder or socket could not be used: run on our own
    };

    static constexpr int readTimeoutMs = 1000;            // per connection, on the primary
    static constexpr int defaultForwardTimeoutMs = 5000;

    // How long a start that cannot take the lock tries to deliver its command line (default 5 s).
    void setForwardTimeout (int milliseconds);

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
