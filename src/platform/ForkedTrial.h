#pragma once

#include <cstddef>
#include <vector>

// Runs a call into code we do not trust in a forked copy of this process before it runs here.
// A fault inside the copy (even one inside the allocator, which the fault guard could not safely
// return from: the allocator's lock would stay taken) costs only the copy; this process's heap and
// locks never see it. The copy has only the calling thread: a call that waits for another thread
// (or a lock another thread held at the fork) does not finish: timedOut (the copy is killed), at
// the time limit or as soon as the copy's only thread sleeps in an untimed wait on a lock or
// condition of its own process, which nothing in the copy can end. Not for the audio thread (fork).
namespace velmora::platform
{
enum class TrialOutcome
{
    completed, // ran to its end in the copy
    faulted,   // a hardware fault or an exception ended it
    died,      // the copy ended without a word (abort, a signal, exit)
    timedOut,  // no end within the limit, or a wait nothing in the copy can end (the copy was killed)
    notRun     // the copy could not be made
};

// Calls 0 .. count - 1, in order, each with timeoutMs of its own. They share one copy while they
// complete (a fork costs far more than most calls); after a fault, death or time-out the next
// call gets a fresh copy. One outcome per call.
std::vector<TrialOutcome> runEachInForkedCopy (size_t count, void (*function) (void*, size_t), void* context, int timeoutMs);

TrialOutcome runInForkedCopy (void (*function) (void*), void* context, int timeoutMs);

template <typename Fn>
TrialOutcome runInForkedCopy (Fn&& fn, int timeoutMs)
{
    return runInForkedCopy ([] (void* context) { (*static_cast<Fn*> (context)) (); }, &fn, timeoutMs);
}

// fn (index) for each index below count.
template <typename Fn>
std::vector<TrialOutcome> runEachInForkedCopy (size_t count, Fn&& fn, int timeoutMs)
{
    return runEachInForkedCopy (count, [] (void* context, size_t index) { (*static_cast<Fn*> (context)) (index); }, &fn, timeoutMs);
}
} // namespace velmora::platform
