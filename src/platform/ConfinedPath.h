#pragma once

#include <string>
#include <sys/stat.h>

// File operations kept beneath a root folder by the kernel: every path is resolved from the
// root's descriptor (openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS, or, where that call is
// unavailable or forbidden, a component-by-component openat walk that refuses symbolic links), so
// neither ".." nor a symbolic link, even one planted during the call, leads outside. Relative paths
// use "/" as separator; an empty path is the root itself. Any thread; no shared state.
namespace velmora::platform
{
enum class ConfinedStatus
{
    ok,
    outside,   // the path leaves the root (through "..", an absolute link or a magic link)
    missing,   // a component does not exist
    failed     // any other system error (errno is kept)
};

struct ConfinedResult
{
    ConfinedStatus status = ConfinedStatus::failed;
    int error = 0;  // errno of a failure
};

class ConfinedRoot final
{
public:
    // Opens the root folder; valid() is false when it cannot be opened.
    explicit ConfinedRoot (const std::string& rootPath);
    ~ConfinedRoot();
    ConfinedRoot (const ConfinedRoot&) = delete;
    ConfinedRoot& operator= (const ConfinedRoot&) = delete;

    bool valid() const noexcept { return rootFd >= 0; }

    // Opens relativePath beneath the root with openat flags (O_CLOEXEC added); *fd receives the
    // descriptor on success. Creation (O_CREAT) applies to the last component only.
    ConfinedResult open (const std::string& relativePath, int flags, mode_t mode, int* fd) const;
    // stat of the resolved path (links inside the root are followed).
    ConfinedResult stat (const std::string& relativePath, struct stat* out) const;
    // Creates the folder and its missing parents with the mode; an existing folder is success.
    ConfinedResult makeDirectories (const std::string& relativePath, mode_t mode) const;
    // Opens the parent folder of relativePath (O_PATH | O_DIRECTORY) and gives the last component.
    // The last component is never "." or ".." (outside otherwise) and is empty for the root.
    ConfinedResult openParent (const std::string& relativePath, int* dirFd, std::string* leaf) const;

private:
    int rootFd = -1;
};

// Tests: true makes every resolution use the openat walk, as under a filter forbidding openat2.
void setConfinedWalkOnly (bool walkOnly);

// Splits on "/" and drops empty and "." components; ".." stays for the caller to judge.
std::string normaliseRelative (const std::string& path, bool* hasDotDot);
} // namespace velmora::platform
