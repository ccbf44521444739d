#pragma once

#include <cstddef>

// What the process holds: the allocator's bytes in use over all its heaps (blocks mapped on their
// own included), the bytes the program mapped itself (mmap and munmap are replaced in this suite's
// executable to count them) and the resident size.
namespace velmora::test::held
{
long long heapBytes();
long long mappedBytes();
inline long long allBytes() { return heapBytes() + mappedBytes(); }
long long residentBytes();
} // namespace velmora::test::held
