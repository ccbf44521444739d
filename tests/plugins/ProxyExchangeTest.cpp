#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "plugins/IsolatedExchange.h"

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>

using namespace IsolatedPlugin;
using velmora::platform::CrossProcessEvent;

namespace
{
enum class Answer
{
    ok,
    refuse,
    okAfter150ms,
    never,
    exit,
    text
};

// A forked stand-in for the worker process that answers each request as scripted. Each test runs
// in its own process (ctest), so the fork happens before any JUCE thread exists.
class ScriptedWorker
{
public:
    explicit ScriptedWorker (std::vector<Answer> script)
    {
        name = IsolatedTransport::makeBaseName();
        EXPECT_TRUE (transport.open (name, true)) << transport.lastError;

        pid = ::fork();
        if (pid == 0)
            serve (script);
        transport.setOtherProcess (pid);
    }

    ~ScriptedWorker()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    void terminate (int exitCode)
    {
        terminatedWith = exitCode;
        ::kill (pid, SIGKILL);
    }

    IsolatedTransport transport;
    juce::String name;
    pid_t pid = -1;
    int terminatedWith = 0;

private:
    [[noreturn]] void serve (const std::vector<Answer>& script)
    {
        IsolatedTransport worker;
        if (! worker.open (name, false))
            ::_exit (3);
        worker.setOtherProcess (::getppid());
        for (const auto answer : script)
        {
            if (worker.requestEvent->wait (20000, &worker.otherProcess) != CrossProcessEvent::WaitResult::signalled)
                ::_exit (4);
            switch (answer)
            {
                case Answer::exit: ::_exit (0);
                case Answer::never: ::pause(); ::_exit (5);
                case Answer::okAfter150ms: ::usleep (150000); [[fallthrough]];
                case Answer::ok: worker.block->ok = 1; break;
                case Answer::refuse: break;
                case Answer::text:
                    // Formats textValue, or parses the text, as a plug-in's text conversion would.
                    if (worker.block->command == (int32_t) IsolatedCommand::parameterText)
                        writeText (*worker.block, juce::String (worker.block->textIndex) + ": " + juce::String (juce::roundToInt (worker.block->textValue * 100.0f)) + "%");
                    else
                        worker.block->textValue = readText (*worker.block).getFloatValue() / 100.0f;
                    worker.block->ok = 1;
                    break;
            }
            worker.replyEvent->signal();
        }
        ::pause();
        ::_exit (0);
    }
};

struct Clock
{
    int64_t now = 1000;
    std::function<int64_t()> function() { return [this] { return now; }; }
};
} // namespace

TEST (ProxyExchange, RefusedCommandsOnlyFailTheProxyForAudioBlocks)
{
    ScriptedWorker worker ({ Answer::ok, Answer::refuse, Answer::ok, Answer::refuse });
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); });

    EXPECT_TRUE (exchange.request (IsolatedCommand::prepare, 5000, false));
    EXPECT_EQ (worker.transport.block->command, (int32_t) IsolatedCommand::prepare);

    EXPECT_FALSE (exchange.request (IsolatedCommand::setProgram, 5000, false));
    EXPECT_FALSE (exchange.hasFailed());

    EXPECT_TRUE (exchange.request (IsolatedCommand::processBlock, 5000, false));
    EXPECT_FALSE (exchange.request (IsolatedCommand::processBlock, 5000, false));
    EXPECT_TRUE (exchange.hasFailed());
    EXPECT_EQ (exchange.failureKind(), FailureKind::other);

    // A failed proxy sends nothing more.
    EXPECT_FALSE (exchange.request (IsolatedCommand::reset, 5000, false));
    EXPECT_EQ (worker.terminatedWith, 0);
}

TEST (ProxyExchange, LateRealtimeBlockIsAbandonedAndCollectedLater)
{
    ScriptedWorker worker ({ Answer::okAfter150ms, Answer::ok });
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); });

    EXPECT_FALSE (exchange.request (IsolatedCommand::processBlock, 100, false));
    EXPECT_FALSE (exchange.hasFailed());
    EXPECT_TRUE (exchange.isReplyPending());
    EXPECT_TRUE (exchange.takeReleaseNotesRequest());
    EXPECT_FALSE (exchange.takeReleaseNotesRequest());

    // A block that comes before the late answer settles with 0 ms and returns at once.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (exchange.settlePendingReply (0));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 20.0);

    juce::Thread::sleep (300);
    EXPECT_TRUE (exchange.settlePendingReply (0));
    EXPECT_FALSE (exchange.isReplyPending());
    EXPECT_TRUE (exchange.request (IsolatedCommand::processBlock, 100, false));
    EXPECT_FALSE (exchange.hasFailed());
}

TEST (ProxyExchange, OfflineBlockThatTimesOutTerminatesTheWorker)
{
    ScriptedWorker worker ({ Answer::never });
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); });

    EXPECT_FALSE (exchange.request (IsolatedCommand::processBlock, 200, true));
    EXPECT_TRUE (exchange.hasFailed());
    EXPECT_EQ (exchange.failureKind(), FailureKind::timeout);
    EXPECT_EQ (worker.terminatedWith, 1);
}

TEST (ProxyExchange, UnansweredRealtimeBlockFailsAfterTheRecoveryTimeout)
{
    ScriptedWorker worker ({ Answer::never });
    Clock clock;
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); }, clock.function());

    EXPECT_FALSE (exchange.request (IsolatedCommand::processBlock, 100, false));
    ASSERT_TRUE (exchange.isReplyPending());

    clock.now += recoveryTimeoutMs - 1;
    EXPECT_FALSE (exchange.settlePendingReply (0));
    EXPECT_FALSE (exchange.hasFailed());
    EXPECT_EQ (worker.terminatedWith, 0);

    clock.now += 1;
    EXPECT_FALSE (exchange.settlePendingReply (0));
    EXPECT_TRUE (exchange.hasFailed());
    EXPECT_EQ (exchange.failureKind(), FailureKind::timeout);
    EXPECT_EQ (worker.terminatedWith, 1);
}

TEST (ProxyExchange, WorkerThatEndsEndsTheWaitAtOnce)
{
    ScriptedWorker worker ({ Answer::exit });
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (exchange.request (IsolatedCommand::setState, 120000, false));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_TRUE (exchange.hasFailed());
    EXPECT_EQ (exchange.failureKind(), FailureKind::other);
    EXPECT_EQ (worker.terminatedWith, 0); // nothing left to terminate
    EXPECT_FALSE (exchange.settlePendingReply (0));
}

TEST (ProxyExchange, TextConversionsAskTheWorker)
{
    ScriptedWorker worker ({ Answer::text, Answer::text, Answer::refuse, Answer::exit });
    ProxyExchange exchange (worker.transport, [&] (int code) { worker.terminate (code); });

    EXPECT_EQ (exchange.requestParameterText (2, 0.7f), "2: 70%");
    EXPECT_NEAR (exchange.requestValueForText (2, "40%"), 0.4f, 1.0e-4f);
    EXPECT_TRUE (std::isnan (exchange.requestValueForText (2, "40%"))); // refused
    EXPECT_FALSE (exchange.hasFailed());

    EXPECT_TRUE (exchange.requestParameterText (2, 0.5f).isEmpty()); // the worker ended
    EXPECT_TRUE (exchange.hasFailed());
    EXPECT_TRUE (std::isnan (exchange.requestValueForText (2, "1")));
}

// Both halves of the exchange, the worker on a thread of its own.
TEST (WorkerExchange, AnswersEveryRequestAndReportsLatency)
{
    IsolatedTransport proxySide, workerSide;
    const auto name = IsolatedTransport::makeBaseName();
    ASSERT_TRUE (proxySide.open (name, true));
    ASSERT_TRUE (workerSide.open (name, false));
    proxySide.unlinkName();

    std::vector<int> seen;
    WorkerExchange worker (workerSide,
                           [&] (IsolatedCommand command) {
                               seen.push_back ((int) command);
                               return command != IsolatedCommand::setProgram;
                           },
                           [] { return 256; });

    std::atomic<bool> stop { false };
    std::thread serving ([&] {
        while (! stop.load())
            worker.serveOne (20);
    });

    ProxyExchange proxy (proxySide, nullptr);
    proxySide.block->latencySamples = 0;
    EXPECT_TRUE (proxy.request (IsolatedCommand::processBlock, 2000, false));
    EXPECT_EQ (proxySide.block->latencySamples, 0); // not rewritten by audio blocks
    EXPECT_TRUE (proxy.request (IsolatedCommand::prepare, 2000, false));
    EXPECT_EQ (proxySide.block->latencySamples, 256);
    EXPECT_FALSE (proxy.request (IsolatedCommand::setProgram, 2000, false)); // refused, answered
    EXPECT_FALSE (proxy.hasFailed());

    // An unknown command number is refused without reaching the handler.
    proxySide.block->command = 99;
    proxySide.block->ok = 1;
    proxySide.requestEvent->signal();
    EXPECT_EQ (proxySide.replyEvent->wait (2000), CrossProcessEvent::WaitResult::signalled);
    EXPECT_EQ (proxySide.block->ok, 0);

    stop = true;
    serving.join();
    EXPECT_EQ (seen, (std::vector<int> { 4, 2, 7 }));

    EXPECT_EQ (worker.serveOne (0), WorkerExchange::Outcome::idle);
}
