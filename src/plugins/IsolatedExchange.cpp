#include "IsolatedExchange.h"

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
} // namespace IsolatedPlugin
