#pragma once


// Contains hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised inside an in-process plug-in
// call, the way a structured-exception guard does on Windows:
//
//     if (! FaultGuard::call ([&] { plugin.processBlock (buffer, midi); }))
//         ...the plug-in faulted: clear its output and never call it again
//
// A fault inside the guarded call jumps back to the guard (sigsetjmp/siglongjmp on the calling
// thread), so the rest of the faulting call is abandoned: destructors of objects created inside it
// do not run and the plug-in's own state must be treated as lost. Guards nest.
//
// Signals raised outside a guard are handed on to whatever handler was installed before ours (the
// process crash handler, or the default action). A handler installed after ours is detected by
// install() (the track processors call it whenever they are prepared) and by guarded calls (the
// first one on each thread, then at most every 50 ms per thread); ours is put back on top and the
// newer one is called first for faults outside guards. So both orders of installation keep the
// crash handler and the guards working. Only a handler installed over ours after a thread's last
// check and before its next one would see a plug-in fault first (and, if it chains on, the fault is
// still contained).
//
// Except inside the C library: a fault whose instruction lies there may have happened while the
// allocator held one of its locks, and returning from it would leave that lock taken for good (the
// next allocation in that arena, or the next fork, would wait for ever). Such a fault is handed on
// as one outside any guard is: the crash handler writes its record and the emergency save, and the
// process ends. So is a signal sent by another process, which may land anywhere, a lock or a
// wait of the C library included.
//
// The guarded call allocates nothing, takes no lock and normally makes no system call (the signal
// mask is restored only on a fault): it may run on the audio thread.
// The first guarded call on a thread installs that thread's alternate signal stack (so that a
// stack overflow inside a plug-in can still be handled) unless the thread already has one.
class FaultGuard final
{
public:
    // Runs fn(); false when it raised a hardware fault. Exceptions thrown by fn propagate.
    template <typename Fn>
    static bool call (Fn&& fn)
    {
        auto invoke = [&fn] { fn(); };
        using Invoker = decltype (invoke);
        return callRaw ([] (void* context) { (*static_cast<Invoker*> (context)) (); }, &invoke);
    }

    static bool callRaw (void (*function) (void*), void* context);

    // Installs the handlers (idempotent) or puts them back on top of a handler installed later.
    // Message thread or start-up; guarded calls also do this on their own.
    static void install();

    // For a disposable copy of the process that touches nothing after a guarded call faults:
    // faults inside the C library are then contained too. Once per process; any thread.
    static void containFaultsInsideTheCLibrary() noexcept;

    // True while the calling thread is inside a guarded call.
    static bool isGuarding() noexcept;

    // The signal number of the last fault contained on the calling thread, 0 when none.
    static int lastFaultSignal() noexcept;

    // Number of faults contained in the process so far.
    static int faultCount() noexcept;

    FaultGuard() = delete;
};
