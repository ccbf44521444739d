#pragma once

// Runs a call into code we do not trust in a forked copy of this process before it runs here.
// A fault inside the copy (even one inside the allocator, which the fault guard could not safely
// return from: the allocator's lock would stay taken) costs only the copy; this process's heap and
// locks never see it. The copy has only the calling thread: a call that waits for another thread
// (or a lock another thread held at the fork) does not finish, which the time limit turns into
// timedOut. Not for the audio thread (fork).
namespace velmora::platform
{
enum class TrialOutcome
{
    completed, // ran to its end in the copy
    faulted,   // a hardware fault or an exception ended it
    died,      // the copy ended without a word (abort, a signal, exit)
    timedOut,  // no end within the limit (the copy was killed)
    notRun     // the copy could not be made
};

TrialOutcome runInForkedCopy (void (*function) (void*), void* context, int timeoutMs);

template <typename Fn>
TrialOutcome runInForkedCopy (Fn&& fn, int timeoutMs)
{
    return runInForkedCopy ([] (void* context) { (*static_cast<Fn*> (context)) (); }, &fn, timeoutMs);
}
} // namespace velmora::platform
