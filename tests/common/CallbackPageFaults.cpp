#include "CallbackPageFaults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace velmora::test
{
namespace
{
constexpr size_t dataPages = 16;

// The mapping of this process that holds an address, as /proc/self/maps names it.
std::string mappingOf (std::uint64_t address)
{
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
    {
        unsigned long low = 0, high = 0;
        if (std::sscanf (line.c_str(), "%lx-%lx", &low, &high) != 2 || address < low || address >= high)
            continue;
        std::istringstream fields (line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline (fields >> std::ws, path);
        return permissions + " " + (path.empty() ? std::string ("anonymous") : path);
    }
    return "no mapping";
}

std::string codeAt (std::uint64_t ip)
{
    Dl_info info {};
    if (::dladdr ((void*) ip, &info) == 0 || info.dli_fname == nullptr)
        return "unknown code";
    std::ostringstream text;
    text << info.dli_fname << "+0x" << std::hex << (ip - (std::uint64_t) info.dli_fbase);
    if (info.dli_sname != nullptr)
        text << " (" << info.dli_sname << ")";
    return text.str();
}
} // namespace

[[gnu::noinline]] void makeStackPresent() noexcept
{
    volatile unsigned char below[256 * 1024];
    for (size_t at = 0; at < sizeof (below); at += 4096)
        below[at] = 0;
    below[sizeof (below) - 1] = 0;
}

PagesInPlace::PagesInPlace()
{
    const int pagemap = ::open ("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
        return;
    const auto pageSize = (std::uint64_t) ::sysconf (_SC_PAGESIZE);
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    std::vector<std::uint64_t> entries;
    while (std::getline (maps, line))
    {
        unsigned long low = 0, high = 0;
        char permissions[5] = {};
        // Mappings without access cannot be touched at all; the kernel's own pages are not the process's.
        if (std::sscanf (line.c_str(), "%lx-%lx %4s", &low, &high, permissions) != 3 || std::strncmp (permissions, "---", 3) == 0
            || line.find ("[vsyscall]") != std::string::npos)
            continue;
        const auto first = low / pageSize, count = (high - low) / pageSize;
        entries.resize (count);
        const auto bytes = (ssize_t) (count * sizeof (std::uint64_t));
        if (::pread (pagemap, entries.data(), (size_t) bytes, (off_t) (first * sizeof (std::uint64_t))) != bytes)
            continue;
        constexpr std::uint64_t present = 1ull << 63, fileOrShared = 1ull << 61, exclusive = 1ull << 56;
        for (std::uint64_t i = 0; i < count; ++i)
            if ((entries[i] & present) != 0 && (entries[i] & (fileOrShared | exclusive)) != 0)
                pages.push_back (first + i);
    }
    ::close (pagemap);
    std::sort (pages.begin(), pages.end());
}

bool PagesInPlace::contains (std::uint64_t address) const noexcept
{
    return std::binary_search (pages.begin(), pages.end(), address / (std::uint64_t) ::sysconf (_SC_PAGESIZE));
}

PageFaultSampler::PageFaultSampler()
{
    perf_event_attr attr {};
    attr.size = sizeof (attr);
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS;
    attr.sample_period = 1;
    attr.sample_type = PERF_SAMPLE_IP | PERF_SAMPLE_ADDR;
    attr.exclude_hv = 1;
    attr.disabled = 1;
    for (const int excludeKernel : { 0, 1 })
    {
        attr.exclude_kernel = (unsigned) excludeKernel;
        descriptor = (int) ::syscall (SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC);
        if (descriptor >= 0)
            break;
    }
    if (descriptor < 0)
        return;
    mappedBytes = (1 + dataPages) * (size_t) ::sysconf (_SC_PAGESIZE);
    ring = ::mmap (nullptr, mappedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (ring == MAP_FAILED)
    {
        ring = nullptr;
        ::close (descriptor);
        descriptor = -1;
    }
}

PageFaultSampler::~PageFaultSampler()
{
    if (ring != nullptr)
        ::munmap (ring, mappedBytes);
    if (descriptor >= 0)
        ::close (descriptor);
}

void PageFaultSampler::enable (bool on) noexcept
{
    if (descriptor >= 0)
        ::ioctl (descriptor, on ? PERF_EVENT_IOC_ENABLE : PERF_EVENT_IOC_DISABLE, 0);
}

PageFaultSampler::Samples PageFaultSampler::takeSamples()
{
    Samples samples;
    if (ring == nullptr)
        return samples;
    auto* header = static_cast<perf_event_mmap_page*> (ring);
    const auto head = __atomic_load_n (&header->data_head, __ATOMIC_ACQUIRE);
    auto tail = header->data_tail;
    const auto* data = static_cast<const unsigned char*> (ring) + header->data_offset;
    const auto size = header->data_size;
    const auto copyOut = [&] (std::uint64_t at, void* into, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i)
            static_cast<unsigned char*> (into)[i] = data[(at + i) % size];
    };

    std::ostringstream text;
    while (tail < head)
    {
        perf_event_header record {};
        copyOut (tail, &record, sizeof (record));
        if (record.size == 0)
            break;
        if (record.type == PERF_RECORD_SAMPLE)
        {
            std::uint64_t fields[2] = {};
            copyOut (tail + sizeof (record), fields, sizeof (fields));
            samples.addresses.push_back (fields[1]);
            text << "\n    at " << codeAt (fields[0]) << ", address 0x" << std::hex << fields[1] << std::dec << " in "
                 << mappingOf (fields[1]);
        }
        else if (record.type == PERF_RECORD_LOST)
        {
            samples.lost = true;
        }
        tail += record.size;
    }
    __atomic_store_n (&header->data_tail, tail, __ATOMIC_RELEASE);
    samples.text = text.str();
    return samples;
}
} // namespace velmora::test
