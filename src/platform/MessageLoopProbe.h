#pragma once

#include <functional>
#include <memory>
#include <string>

// Lets a driver outside the process see whether the message thread still answers: when the
// environment names a Unix-domain socket in VELMORA_MESSAGE_PROBE (the driver listens there),
// the program connects to it, and every byte the driver sends is posted to the message thread,
// which writes it back. A byte not echoed means posted callbacks are not being answered. The byte
// '?' is answered instead with what `describeShown` says (called on the message thread), on one
// line ending in '\n': what the program shows that the driver cannot see from outside. Without
// the variable nothing is started.
class MessageLoopProbe final
{
public:
    // Message thread, once the message manager exists. Null when the variable is unset or the
    // socket cannot be reached.
    static std::unique_ptr<MessageLoopProbe> startFromEnvironment (std::function<std::string()> describeShown = {});
    ~MessageLoopProbe();

    struct Impl;

private:
    explicit MessageLoopProbe (std::shared_ptr<Impl>);
    std::shared_ptr<Impl> impl;
};
