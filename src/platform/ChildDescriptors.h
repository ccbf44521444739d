#pragma once

namespace velmora::platform
{
// Upper bound of the descriptor numbers to close one by one where close_range is missing.
long descriptorLimit() noexcept;

// In a forked child before exec: closes every descriptor from 3 up except `keep` (close_range
// where the kernel has it, else one by one below fdLimit). Async-signal-safe.
void closeDescriptorsExcept (int keep, long fdLimit) noexcept;
} // namespace velmora::platform
