#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test
{
enum class Fault
{
    nullWrite,
    abort,
    divideByZero,
    illegalInstruction,
    busError
};

// Real faults, hidden from the optimiser so that each raises its own signal.
[[noreturn]] inline void causeFault (Fault fault)
{
    switch (fault)
    {
        case Fault::nullWrite:
        {
            volatile int* volatile target = nullptr;
            *target = 42;
            break;
        }
        case Fault::abort:
            std::abort();
        case Fault::divideByZero:
        {
            volatile int zero = 0;
            volatile int one = 1;
            volatile int result = one / zero;
            (void) result;
            break;
        }
        case Fault::illegalInstruction:
            __builtin_trap();
        case Fault::busError:
            std::raise (SIGBUS);
            break;
    }
    ::_exit (99);
}

// Runs body in a forked child (no core file) and returns its wait status. The child never
// returns into the test framework: a body that ends normally exits with 0.
inline pid_t startChild (const std::function<void()>& body)
{
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        rlimit none { 0, 0 };
        ::setrlimit (RLIMIT_CORE, &none);
        body();
        ::_exit (0);
    }
    return pid;
}

inline int waitForChild (pid_t pid)
{
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
    {
    }
    return status;
}

inline int runChild (const std::function<void()>& body)
{
    return waitForChild (startChild (body));
}

inline int deathSignal (int status)
{
    return WIFSIGNALED (status) ? WTERMSIG (status) : 0;
}
} // namespace velmora::test
