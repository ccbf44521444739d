#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace velmora::test::allocation
{
std::atomic<bool> counting { false };
thread_local bool countingHere = false;
std::atomic<long> allocations { 0 };
std::atomic<long> releases { 0 };
} // namespace velmora::test::allocation

namespace
{
using namespace velmora::test::allocation;

inline void note() noexcept
{
    if (counting.load (std::memory_order_relaxed) || countingHere)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

void* allocate (std::size_t size, std::size_t alignment = 0)
{
    if (size == 0)
        size = 1;
    void* p = alignment > alignof (std::max_align_t) ? std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment)
                                                     : std::malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

extern "C"
{
void* malloc (size_t size) { note(); return __libc_malloc (size); }
void* calloc (size_t n, size_t size) { note(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t size) { note(); return __libc_realloc (p, size); }
void* memalign (size_t alignment, size_t size) { note(); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) { note(); return __libc_memalign (alignment, size); }
int posix_memalign (void** out, size_t alignment, size_t size)
{
    note();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
void free (void* p)
{
    if (p != nullptr && (counting.load (std::memory_order_relaxed) || countingHere))
        releases.fetch_add (1, std::memory_order_relaxed);
    __libc_free (p);
}
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocate (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
