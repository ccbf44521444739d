#include "platform/FaultGuard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <exception>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace
{
constexpr std::array<int, 4> guardedSignals { SIGSEGV, SIGBUS, SIGFPE, SIGILL };
constexpr int maxDisplacing = 4;

// Per signal: the handler that was in place before ours was first installed, and the handlers
// that later displaced ours (newest first). Written only under installBusy; read by the handler.
struct SignalChain
{
    struct sigaction original {};
    std::array<struct sigaction, maxDisplacing> displacing {};
    int numDisplacing = 0;
    bool captured = false;
};

std::array<SignalChain, guardedSignals.size()> chains;
std::atomic<bool> everInstalled { false };
std::atomic_flag installBusy = ATOMIC_FLAG_INIT;
std::atomic<int> containedFaults { 0 };

// Read from the signal handler: initial-exec keeps the access free of lazy allocation.
#define VELMORA_SIGNAL_TLS thread_local __attribute__ ((tls_model ("initial-exec")))
VELMORA_SIGNAL_TLS sigjmp_buf* activeJump = nullptr;
VELMORA_SIGNAL_TLS int lastSignal = 0;
VELMORA_SIGNAL_TLS int chainDepth = 0;
VELMORA_SIGNAL_TLS long long nextTopCheckNs = 0;

constexpr long long topCheckIntervalNs = 50'000'000;

void onSignal (int sig, siginfo_t* info, void* context);

// The C library's code (where the allocator and its arena locks live): found once, before the
// first guard, and read by the handler.
constexpr int maxCodeRanges = 4;
std::array<std::atomic<uintptr_t>, maxCodeRanges * 2> cLibraryCode {};
std::atomic<bool> cLibraryLocated { false };
std::atomic<bool> cLibraryFaultsContained { false };

void locateCLibraryCode() noexcept
{
    if (cLibraryLocated.load (std::memory_order_acquire))
        return;
    struct Search
    {
        uintptr_t probe;
        int found = 0;
    } search { reinterpret_cast<uintptr_t> (&gnu_get_libc_version) };

    dl_iterate_phdr ([] (dl_phdr_info* module, size_t, void* data)
    {
        auto& s = *static_cast<Search*> (data);
        bool holdsProbe = false;
        for (int i = 0; i < module->dlpi_phnum; ++i)
        {
            const auto& header = module->dlpi_phdr[i];
            const auto start = module->dlpi_addr + header.p_vaddr;
            if (header.p_type == PT_LOAD && s.probe >= start && s.probe < start + header.p_memsz)
                holdsProbe = true;
        }
        if (! holdsProbe)
            return 0;
        for (int i = 0; i < module->dlpi_phnum && s.found < maxCodeRanges; ++i)
        {
            const auto& header = module->dlpi_phdr[i];
            if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0)
                continue;
            const auto start = module->dlpi_addr + header.p_vaddr;
            cLibraryCode[(size_t) s.found * 2].store (start, std::memory_order_relaxed);
            cLibraryCode[(size_t) s.found * 2 + 1].store (start + header.p_memsz, std::memory_order_relaxed);
            ++s.found;
        }
        return 1;
    }, &search);
    cLibraryLocated.store (true, std::memory_order_release);
}

uintptr_t faultingInstruction (const void* context) noexcept
{
    const auto* machine = &static_cast<const ucontext_t*> (context)->uc_mcontext;
   #if defined (__x86_64__)
    return (uintptr_t) machine->gregs[REG_RIP];
   #elif defined (__aarch64__)
    return (uintptr_t) machine->pc;
   #else
    (void) machine;
    return 0;
   #endif
}

// True when the fault's instruction lies in the C library. The allocator may then hold one of its
// arena locks (or stdio one of its stream locks) on this thread: returning to the guard would
// leave it taken for good, and the next allocation in that arena, or the next fork, would wait for
// ever. An address that cannot be read counts as inside; a signal the guarded code raised itself
// (raise, kill of its own process) is no fault of the C library code it was sent from.
bool faultedInsideCLibrary (const siginfo_t* info, const void* context) noexcept
{
    if (info != nullptr && info->si_code <= 0)
        return false;
    if (context == nullptr)
        return true;
    const auto pc = faultingInstruction (context);
    if (pc == 0)
        return true;
    for (int i = 0; i < maxCodeRanges; ++i)
    {
        const auto start = cLibraryCode[(size_t) i * 2].load (std::memory_order_relaxed);
        const auto end = cLibraryCode[(size_t) i * 2 + 1].load (std::memory_order_relaxed);
        if (start != end && pc >= start && pc < end)
            return true;
    }
    return false;
}

// A signal that another process sent (kill, sigqueue, tgkill): it says nothing about the guarded
// code and lands wherever the thread happens to be, perhaps inside a lock or a wait of the C
// library, so returning to the guard could leave that lock taken for good. It is handed on as a
// fault outside any guard is (the crash record names the call in progress).
bool sentByAnotherProcess (const siginfo_t* info) noexcept
{
    return info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
}

int indexOfSignal (int sig) noexcept
{
    for (size_t i = 0; i < guardedSignals.size(); ++i)
        if (guardedSignals[i] == sig)
            return (int) i;
    return -1;
}

bool isOurs (const struct sigaction& action) noexcept
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &onSignal;
}

bool sameHandler (const struct sigaction& a, const struct sigaction& b) noexcept
{
    const auto aInfo = (a.sa_flags & SA_SIGINFO) != 0;
    const auto bInfo = (b.sa_flags & SA_SIGINFO) != 0;
    if (aInfo != bInfo)
        return false;
    return aInfo ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

// What the process would have done without us: the default action is restored and the signal
// raised again, so that it takes effect as soon as the handler returns (or the faulting
// instruction runs again).
void takeDefaultAction (int sig) noexcept
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset (&dfl.sa_mask);
    sigaction (sig, &dfl, nullptr);
    raise (sig);
}

void invoke (const struct sigaction& action, int sig, siginfo_t* info, void* context) noexcept
{
    if ((action.sa_flags & SA_SIGINFO) != 0)
    {
        if (action.sa_sigaction != nullptr)
            action.sa_sigaction (sig, info, context);
        else
            takeDefaultAction (sig);
        return;
    }

    if (action.sa_handler == SIG_IGN)
        return;

    if (action.sa_handler == SIG_DFL || action.sa_handler == nullptr)
    {
        takeDefaultAction (sig);
        return;
    }

    action.sa_handler (sig);
}

// A fault outside any guard. Handlers that displaced ours run first (newest first); each usually
// chains to its predecessor, which is us again, so every re-entry moves one step down the list and
// finally reaches the handler that was there before us. A handler that returns without chaining
// ends the walk, exactly as it would have without us.
void chainOn (int sig, siginfo_t* info, void* context) noexcept
{
    const auto index = indexOfSignal (sig);
    if (index < 0)
    {
        takeDefaultAction (sig);
        return;
    }

    const auto& chain = chains[(size_t) index];
    const auto step = chainDepth;

    ++chainDepth;
    if (step < chain.numDisplacing)
        invoke (chain.displacing[(size_t) step], sig, info, context);
    else if (step == chain.numDisplacing && chain.captured)
        invoke (chain.original, sig, info, context);
    else
        takeDefaultAction (sig);
    --chainDepth;
}

void onSignal (int sig, siginfo_t* info, void* context)
{
    if (auto* jump = activeJump)
    {
        // A fault inside the C library is not contained: it ends the process the way a fault
        // outside any guard does (the crash record and the emergency save of the song), rather than
        // leaving a lock of the allocator taken by a thread that goes on.
        if (sentByAnotherProcess (info)
            || (! cLibraryFaultsContained.load (std::memory_order_relaxed) && faultedInsideCLibrary (info, context)))
        {
            activeJump = nullptr;
            chainOn (sig, info, context);
            return;
        }
        activeJump = nullptr;
        lastSignal = sig;
        containedFaults.fetch_add (1, std::memory_order_relaxed);

        // The jump buffer does not carry the signal mask (saving it would cost a system call on
        // every guarded call), so the signals blocked for this handler are unblocked here.
        // All four are unblocked: a handler that ran first and chained to us may have blocked them.
        sigset_t unblock;
        sigemptyset (&unblock);
        for (const auto guarded : guardedSignals)
            sigaddset (&unblock, guarded);
        pthread_sigmask (SIG_UNBLOCK, &unblock, nullptr);
        siglongjmp (*jump, 1);
    }

    chainOn (sig, info, context);
}

void installHandlers() noexcept
{
    locateCLibraryCode();
    for (size_t i = 0; i < guardedSignals.size(); ++i)
    {
        const auto sig = guardedSignals[i];
        struct sigaction current {};
        if (sigaction (sig, nullptr, &current) != 0 || isOurs (current))
            continue;

        auto& chain = chains[i];
        if (! chain.captured)
        {
            chain.original = current;
            chain.captured = true;
        }
        else
        {
            // Someone installed a handler over ours: it goes first in the chain. A handler that
            // was already in the chain (installed again) moves to the front instead of repeating.
            int existing = -1;
            for (int k = 0; k < chain.numDisplacing; ++k)
                if (sameHandler (chain.displacing[(size_t) k], current))
                    existing = k;

            const auto keep = existing >= 0 ? existing : std::min (chain.numDisplacing, maxDisplacing - 1);
            for (int k = keep; k > 0; --k)
                chain.displacing[(size_t) k] = chain.displacing[(size_t) k - 1];
            chain.displacing[0] = current;
            if (existing < 0)
                chain.numDisplacing = keep + 1;
        }

        struct sigaction ours {};
        ours.sa_sigaction = &onSignal;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset (&ours.sa_mask);
        sigaction (sig, &ours, nullptr);
    }

    everInstalled.store (true, std::memory_order_release);
}

bool handlersOnTop() noexcept
{
    struct sigaction current {};
    return sigaction (SIGSEGV, nullptr, &current) == 0 && isOurs (current);
}

long long coarseNowNs() noexcept
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC_COARSE, &ts);
    return (long long) ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

// Checking that ours is still the installed handler costs a system call, so a thread making
// guarded calls checks on its first call and then at most every topCheckIntervalNs; install()
// always checks.
void ensureInstalled (bool fromGuardedCall) noexcept
{
    if (everInstalled.load (std::memory_order_acquire))
    {
        if (fromGuardedCall)
        {
            const auto now = coarseNowNs();
            if (now < nextTopCheckNs)
                return;
            nextTopCheckNs = now + topCheckIntervalNs;
        }

        if (handlersOnTop())
            return;
    }

    if (installBusy.test_and_set (std::memory_order_acquire))
    {
        // Another thread is installing; once any installation finished the guard already works.
        if (everInstalled.load (std::memory_order_acquire))
            return;

        while (installBusy.test_and_set (std::memory_order_acquire)) {}
    }

    installHandlers();
    installBusy.clear (std::memory_order_release);
}

// Alternate signal stack of one thread, so that a fault caused by a stack overflow can still be
// handled. Kept while the thread lives.
class AltStack
{
public:
    void ensure() noexcept
    {
        if (checked)
            return;

        checked = true;
        stack_t current {};
        if (sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
            return; // the thread already has one (set up by someone else)

        void* memory = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;

        stack_t stack {};
        stack.ss_sp = memory;
        stack.ss_size = size;
        stack.ss_flags = 0;
        if (sigaltstack (&stack, nullptr) != 0)
        {
            munmap (memory, size);
            return;
        }

        base = memory;
    }

    ~AltStack()
    {
        if (base == nullptr)
            return;

        stack_t current {};
        if (sigaltstack (nullptr, &current) == 0 && current.ss_sp == base)
        {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            sigaltstack (&off, nullptr);
        }
        munmap (base, size);
    }

private:
    static constexpr size_t size = 128 * 1024;
    void* base = nullptr;
    bool checked = false;
};

thread_local AltStack threadAltStack;
} // namespace

bool FaultGuard::callRaw (void (*function) (void*), void* context)
{
    ensureInstalled (true);
    threadAltStack.ensure();

    sigjmp_buf jump;
    sigjmp_buf* const outer = activeJump;

    if (sigsetjmp (jump, 0) != 0)
    {
        // Arrived here from the signal handler: the call was abandoned.
        activeJump = outer;
        return false;
    }

    activeJump = &jump;

    try
    {
        function (context);
    }
    catch (...)
    {
        activeJump = outer;
        throw;
    }

    activeJump = outer;
    return true;
}

void FaultGuard::install()
{
    ensureInstalled (false);
}

void FaultGuard::containFaultsInsideTheCLibrary() noexcept
{
    cLibraryFaultsContained.store (true, std::memory_order_relaxed);
}

bool FaultGuard::isGuarding() noexcept
{
    return activeJump != nullptr;
}

int FaultGuard::lastFaultSignal() noexcept
{
    return lastSignal;
}

int FaultGuard::faultCount() noexcept
{
    return containedFaults.load (std::memory_order_relaxed);
}
