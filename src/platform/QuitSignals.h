#pragma once

#include <atomic>
#include <functional>

// SIGTERM, SIGINT and SIGHUP as a request to quit: the signal handler only writes the signal number
// into a pipe, and the message loop calls the given function with it on the message thread, where
// the normal quit can run. Install on the message thread once the message manager exists; a signal
// that arrives before the loop runs is delivered when it starts. Uninstall restores the previous
// handlers.
namespace QuitSignals
{
bool install (std::function<void (int signalNumber)> onMessageThread);
void uninstall();

// Set by the handler itself when a quit signal arrives (and never cleared), for long work on the
// message thread that keeps the loop from delivering the request: it checks this and stops early.
const std::atomic<bool>& quitRequested() noexcept;
} // namespace QuitSignals
