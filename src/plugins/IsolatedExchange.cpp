#include "IsolatedExchange.h"

#include <limits>
#include <utility>

namespace IsolatedPlugin
{
using velmora::platform::CrossProcessEvent;

ProxyExchange::ProxyExchange (IsolatedTransport& t, std::function<void (int)> terminator, std::function<int64_t()> clock)
    : transport (t), terminateWorker (std::move (terminator)), nowMs (std::move (clock))
{
    if (nowMs == nullptr)
        nowMs = [] { return (int64_t) juce::Time::getMillisecondCounter(); };
}

void ProxyExchange::fail (FailureKind why) noexcept
{
    kind.store (why);
    failed.store (true);
}

bool ProxyExchange::workerHasEnded() const noexcept
{
    return transport.otherProcess.hasEnded();
}

void ProxyExchange::terminate() noexcept
{
    if (terminateWorker != nullptr)
        terminateWorker (1);
}

bool ProxyExchange::request (IsolatedCommand command, int timeoutMs, bool nonRealtime)
{
    if (! settlePendingReply (timeoutMs))
        return false;

    if (failed.load() || ! transport.isOpen() || workerHasEnded())
    {
        // The failure kind stays whatever it was.
        failed.store (true);
        return false;
    }

    auto& block = *transport.block;
    block.command = (int32_t) command;
    block.ok = 0;
    transport.replyEvent->reset();
    transport.requestEvent->signal();

    switch (transport.replyEvent->wait (timeoutMs, &transport.otherProcess))
    {
        case CrossProcessEvent::WaitResult::signalled:
            if (block.ok == 0 && command == IsolatedCommand::processBlock)
                fail (FailureKind::other);
            return block.ok != 0;

        case CrossProcessEvent::WaitResult::timedOut:
            if (command == IsolatedCommand::processBlock && ! nonRealtime)
            {
                replyPending = true;
                pendingSinceMs = nowMs();
                releaseNotesNextBlock = true;
                return false;
            }
            fail (FailureKind::timeout);
            terminate();
            return false;

        case CrossProcessEvent::WaitResult::processEnded:
            fail (FailureKind::other);
            return false;

        case CrossProcessEvent::WaitResult::failed:
        default:
            fail (FailureKind::other);
            terminate();
            return false;
    }
}

juce::String ProxyExchange::requestParameterText (int index, float value)
{
    const int timeout = commandTimeoutMs (IsolatedCommand::parameterText, false);
    if (failed.load() || ! settlePendingReply (commandSettleTimeoutMs (IsolatedCommand::parameterText, timeout)))
        return {};

    transport.block->textIndex = index;
    transport.block->textValue = value;
    if (! request (IsolatedCommand::parameterText, timeout, false))
        return {};
    return readText (*transport.block);
}

float ProxyExchange::requestValueForText (int index, const juce::String& text)
{
    const int timeout = commandTimeoutMs (IsolatedCommand::valueForText, false);
    if (failed.load() || ! settlePendingReply (commandSettleTimeoutMs (IsolatedCommand::valueForText, timeout)))
        return std::numeric_limits<float>::quiet_NaN();

    transport.block->textIndex = index;
    writeText (*transport.block, text);
    if (! request (IsolatedCommand::valueForText, timeout, false))
        return std::numeric_limits<float>::quiet_NaN();
    return transport.block->textValue;
}

bool ProxyExchange::settlePendingReply (int timeoutMs)
{
    if (! replyPending)
        return ! failed.load() && ! workerHasEnded();

    switch (transport.replyEvent->wait (timeoutMs, &transport.otherProcess))
    {
        case CrossProcessEvent::WaitResult::signalled:
            replyPending = false;
            // The late block's audio and MIDI are discarded either way.
            if (transport.block->ok != 0)
                return true;
            fail (FailureKind::other);
            terminate();
            return false;

        case CrossProcessEvent::WaitResult::timedOut:
            if (nowMs() - pendingSinceMs < recoveryTimeoutMs)
                return false;
            fail (FailureKind::timeout);
            terminate();
            return false;

        case CrossProcessEvent::WaitResult::processEnded:
            fail (FailureKind::other);
            return false;

        case CrossProcessEvent::WaitResult::failed:
        default:
            fail (FailureKind::other);
            terminate();
            return false;
    }
}
// ------------------------------------------------------------------------------------------------

WorkerExchange::WorkerExchange (IsolatedTransport& t, Handler h, LatencyQuery l)
    : transport (t), handler (std::move (h)), latency (std::move (l))
{
}

WorkerExchange::Outcome WorkerExchange::serveOne (int timeoutMs)
{
    if (! transport.isOpen())
        return Outcome::failed;

    switch (transport.requestEvent->wait (timeoutMs, &transport.otherProcess))
    {
        case CrossProcessEvent::WaitResult::signalled:        break;
        case CrossProcessEvent::WaitResult::timedOut:         return Outcome::idle;
        case CrossProcessEvent::WaitResult::processEnded:     return Outcome::applicationEnded;
        case CrossProcessEvent::WaitResult::failed:
        default:                                              return Outcome::failed;
    }

    auto& block = *transport.block;
    const auto number = block.command;
    bool ok = false;
    if (isValidCommand (number) && handler != nullptr)
    {
        const auto command = static_cast<IsolatedCommand> (number);
        ok = handler (command);
        if (ok && command != IsolatedCommand::processBlock && latency != nullptr)
            block.latencySamples = latency();
    }
    block.ok = ok ? 1 : 0;
    transport.replyEvent->signal();
    return Outcome::served;
}
} // namespace IsolatedPlugin
