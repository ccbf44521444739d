#include "platform/ChildDescriptors.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmora::platform
{
long descriptorLimit() noexcept
{
    return std::min (::sysconf (_SC_OPEN_MAX), 65536L);
}

void closeDescriptorsExcept (int keep, long fdLimit) noexcept
{
    bool closedRange = false;
#ifdef SYS_close_range
    if (keep > 3)
        closedRange = ::syscall (SYS_close_range, 3u, (unsigned) keep - 1, 0u) == 0
                      && ::syscall (SYS_close_range, (unsigned) keep + 1, ~0u, 0u) == 0;
    else
        closedRange = ::syscall (SYS_close_range, (unsigned) keep + 1, ~0u, 0u) == 0;
#endif
    if (! closedRange)
        for (int fd = 3; fd < (int) fdLimit; ++fd)
            if (fd != keep)
                ::close (fd);
}
} // namespace velmora::platform
