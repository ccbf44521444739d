#include "platform/FaultGuard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <thread>

#include <pthread.h>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
void writeThroughNull()
{
    volatile int* volatile pointer = nullptr;
    *pointer = 42;
}

void divideByZero()
{
    volatile int zero = 0;
    volatile int result = 10 / zero;
    (void) result;
}

void executeTrap()
{
    __builtin_trap();
}

void raiseBus()
{
    raise (SIGBUS);
}

// Frees a block whose header claims a size far past the address space: free() takes the block's
// arena lock (a thread's own arena, not the main one) and then faults reading the next chunk's
// header, inside the C library with the lock held. 1 when the block did not come from such an
// arena (nothing was freed).
int faultInsideFree()
{
    void* block = nullptr;
    std::thread ([&block] { block = std::malloc (4096); }).join();
    auto* header = static_cast<size_t*> (block) - 1;
    constexpr size_t nonMainArena = 0x4, previousInUse = 0x1;
    if ((*header & nonMainArena) == 0)
        return 1;
    *header = (size_t (1) << 46) | nonMainArena | previousInUse;
    std::free (block);
    return 0;
}

// Runs body in a forked child and returns its wait status.
template <typename Body>
int runInChild (Body&& body)
{
    const auto pid = fork();
    if (pid == 0)
    {
        body();
        _exit (0);
    }

    int status = 0;
    waitpid (pid, &status, 0);
    return status;
}

struct sigaction previousHandlerOfX;

void crashHandlerExits (int) { _exit (42); }

volatile sig_atomic_t crashHandlerCalls = 0;

// A crash handler that saves the handler it displaced and chains to it, as crash reporters do.
void crashHandlerChains (int sig, siginfo_t* info, void* context)
{
    crashHandlerCalls = crashHandlerCalls + 1;
    if ((previousHandlerOfX.sa_flags & SA_SIGINFO) != 0 && previousHandlerOfX.sa_sigaction != nullptr)
        previousHandlerOfX.sa_sigaction (sig, info, context);
    _exit (43);
}

// Like crashHandlerChains, but reports how often it ran.
void countingHandler (int sig, siginfo_t* info, void* context)
{
    crashHandlerCalls = crashHandlerCalls + 1;
    if ((previousHandlerOfX.sa_flags & SA_SIGINFO) != 0 && previousHandlerOfX.sa_sigaction != nullptr)
        previousHandlerOfX.sa_sigaction (sig, info, context);
    _exit (40 + crashHandlerCalls);
}

void installExitingHandler()
{
    struct sigaction sa {};
    sa.sa_handler = crashHandlerExits;
    sigemptyset (&sa.sa_mask);
    sigaction (SIGSEGV, &sa, nullptr);
}

void installChainingHandler()
{
    struct sigaction sa {};
    sa.sa_sigaction = crashHandlerChains;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset (&sa.sa_mask);
    sigaction (SIGSEGV, &sa, &previousHandlerOfX);
}
} // namespace

TEST (FaultGuard, ContainsEachHardwareFaultAndReportsItsSignal)
{
    struct Case { const char* name; void (*fault)(); int signal; };
    const Case cases[] = {
        { "null write", writeThroughNull, SIGSEGV },
        { "integer division by zero", divideByZero, SIGFPE },
        { "illegal instruction", executeTrap, SIGILL },
        { "bus error", raiseBus, SIGBUS },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = FaultGuard::faultCount();
        EXPECT_FALSE (FaultGuard::call (c.fault));
        EXPECT_EQ (FaultGuard::lastFaultSignal(), c.signal);
        EXPECT_EQ (FaultGuard::faultCount(), before + 1);
        EXPECT_FALSE (FaultGuard::isGuarding());
    }

    int value = 0;
    EXPECT_TRUE (FaultGuard::call ([&value] { value = 7; }));
    EXPECT_EQ (value, 7);
}

TEST (FaultGuard, NestedGuardsReturnToTheInnermostAndExceptionsPropagate)
{
    bool innerResult = true;
    bool reachedAfterInner = false;
    const auto outer = FaultGuard::call ([&]
    {
        innerResult = FaultGuard::call (writeThroughNull);
        EXPECT_TRUE (FaultGuard::isGuarding());
        reachedAfterInner = true;
    });

    EXPECT_TRUE (outer);
    EXPECT_FALSE (innerResult);
    EXPECT_TRUE (reachedAfterInner);

    EXPECT_THROW (FaultGuard::call ([] { throw std::runtime_error ("plug-in threw"); }), std::runtime_error);
    EXPECT_FALSE (FaultGuard::isGuarding());
    EXPECT_TRUE (FaultGuard::call ([] {}));
}

TEST (FaultGuard, WorksOnSeveralThreadsAtOnce)
{
    std::atomic<int> contained { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&contained]
        {
            for (int i = 0; i < 50; ++i)
                if (! FaultGuard::call (writeThroughNull))
                    ++contained;
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ (contained.load(), 200);
}

TEST (FaultGuard, StackOverflowInsideAGuardIsContained)
{
    // Runs on its own thread so the overflow hits a small, known stack.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
    struct Recurse
    {
        static int deep (volatile char* previous, int depth)
        {
            volatile char frame[1024];
            frame[0] = previous != nullptr ? previous[0] : 1;
            return deep (frame, depth + 1) + frame[0];
        }
    };
#pragma GCC diagnostic pop

    bool result = true;
    std::thread worker ([&result] { result = FaultGuard::call ([] { Recurse::deep (nullptr, 0); }); });
    worker.join();
    EXPECT_FALSE (result);
}

TEST (FaultGuard, FaultOutsideAGuardReachesTheHandlerInstalledBefore)
{
    const auto status = runInChild ([]
    {
        installExitingHandler();
        FaultGuard::install();
        EXPECT_FALSE (FaultGuard::call (writeThroughNull)); // still contained
        writeThroughNull();
    });

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 42);
}

TEST (FaultGuard, HandlerInstalledAfterwardsRunsOutsideGuardsButNotInside)
{
    // Put back on top by the next install (as every track processor preparation does), or by a
    // guarded call once the check interval has passed.
    for (const bool explicitInstall : { true, false })
    {
        SCOPED_TRACE (explicitInstall ? "install" : "interval");
        const auto status = runInChild ([explicitInstall]
        {
            FaultGuard::install();
            installChainingHandler();
            if (explicitInstall)
                FaultGuard::install();
            else
                usleep (120 * 1000);

            // Inside a guard the fault is contained and the crash handler is not called.
            if (FaultGuard::call (writeThroughNull))
                _exit (10);
            if (crashHandlerCalls != 0)
                _exit (12);

            writeThroughNull(); // the crash handler runs, chains back to us and exits with 43
            _exit (11);
        });

        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 43);
    }
}

TEST (FaultGuard, HandlerInstalledAgainIsCalledOnce)
{
    const auto status = runInChild ([]
    {
        FaultGuard::install();
        for (int round = 0; round < 3; ++round)
        {
            struct sigaction sa {};
            sa.sa_sigaction = countingHandler;
            sa.sa_flags = SA_SIGINFO;
            sigemptyset (&sa.sa_mask);
            sigaddset (&sa.sa_mask, SIGBUS); // blocks more than the fault's own signal
            sigaction (SIGSEGV, &sa, &previousHandlerOfX);
            FaultGuard::install();
        }

        if (FaultGuard::call (writeThroughNull) || crashHandlerCalls != 0)
            _exit (10);
        if (FaultGuard::call (raiseBus)) // still contained after the earlier jump
            _exit (11);

        writeThroughNull();
        _exit (12);
    });

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 41);
}

TEST (FaultGuard, FaultOutsideAGuardWithoutCrashHandlerKillsTheProcess)
{
    const auto status = runInChild ([]
    {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction (SIGSEGV, &dfl, nullptr);
        FaultGuard::install();
        writeThroughNull();
    });

    ASSERT_TRUE (WIFSIGNALED (status));
    EXPECT_EQ (WTERMSIG (status), SIGSEGV);
}

// A fault inside the allocator is not returned from (its arena lock would stay taken): it reaches
// the crash handler as an unguarded fault does. A disposable copy contains it as any other fault.
TEST (FaultGuard, FaultInsideTheAllocatorReachesTheCrashHandlerUnlessTheProcessIsDisposable)
{
    struct Case { const char* name; bool disposable; int exitCode; };
    const Case cases[] = {
        { "the program", false, 42 },   // the crash handler's exit
        { "a disposable copy", true, 7 }, // the guard returned
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto status = runInChild ([disposable = c.disposable]
        {
            installExitingHandler();
            FaultGuard::install();
            if (disposable)
                FaultGuard::containFaultsInsideTheCLibrary();
            int notArmed = 0;
            const bool completed = FaultGuard::call ([&notArmed] { notArmed = faultInsideFree(); });
            _exit (notArmed != 0 ? 3 : (completed ? 5 : 7));
        });
        ASSERT_TRUE (WIFEXITED (status)) << status;
        EXPECT_EQ (WEXITSTATUS (status), c.exitCode);
    }
}

// A SIGSEGV sent by another process lands wherever the thread is (here inside a mutex's condition
// wait): returning to the guard could leave a lock taken, so it reaches the crash handler as a
// fault outside any guard does. The guarded code's own raise() stays contained.
TEST (FaultGuard, ASignalSentByAnotherProcessIsNotContained)
{
    int ready[2] = { -1, -1 };
    ASSERT_EQ (pipe (ready), 0);
    const auto pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        close (ready[0]);
        installExitingHandler();
        FaultGuard::install();
        if (FaultGuard::call (raiseBus) || FaultGuard::lastFaultSignal() != SIGBUS)
            _exit (3);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
        const bool completed = FaultGuard::call ([&]
        {
            pthread_mutex_lock (&mutex);
            const char byte = 1;
            (void) ! write (ready[1], &byte, 1);
            for (;;)
                pthread_cond_wait (&wake, &mutex);
        });
        _exit (completed ? 5 : 7);
    }

    close (ready[1]);
    char byte = 0;
    ASSERT_EQ (read (ready[0], &byte, 1), 1);
    close (ready[0]);
    std::this_thread::sleep_for (std::chrono::milliseconds (50)); // inside the wait
    ASSERT_EQ (kill (pid, SIGSEGV), 0);

    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status)) << status;
    EXPECT_EQ (WEXITSTATUS (status), 42) << "3: raise() inside a guard was not contained; 7: the sent signal was contained";
}
