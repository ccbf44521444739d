#pragma once

#include <atomic>
#include <functional>

// SIGTERM, SIGINT and SIGHUP as a request to quit: the signal handler only writes the signal number
// into a pipe, and the message loop calls the given function with it on the message thread, where
// the normal quit can run. Install on the message thread once the message manager exists; a signal
// that arrives before the loop runs is delivered when it starts. Uninstall restores the previous
// handlers.
//
// whenStuck, when given, makes the quit independent of a free message loop: a watchdog thread woken
// by the same signal calls it when the message thread has not begun the quit within graceMs, or
// has begun it but not reached uninstall within 5 s (a quit held in a call that never returns; the
// shutdown uninstalls once its main window is gone), and then ends the process with status 0. It runs while the
// message thread is busy elsewhere, so it must take no lock and allocate nothing.
namespace QuitSignals
{
bool install (std::function<void (int signalNumber)> onMessageThread, std::function<void()> whenStuck = {}, int graceMs = 1000);
void uninstall();

// Set by the handler itself when a quit signal arrives (and never cleared), for long work on the
// message thread that keeps the loop from delivering the request: it checks this and stops early.
const std::atomic<bool>& quitRequested() noexcept;

// Milliseconds since the first quit signal arrived; -1 before any did. Any thread, no lock.
int millisecondsSinceQuitRequest() noexcept;

// Whether the watchdog found the quit begun on the message thread but held there (any thread).
bool quitWasHeld() noexcept;

// How long the message loop had not turned when the first quit signal arrived (a timer started by
// install notes each turn): the time the window had stopped answering. -1 before any signal. Any
// thread, no lock and no allocation (the watchdog asks).
int messageThreadHeldAtQuitMs() noexcept;
} // namespace QuitSignals
