#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/WorkspaceToolDescriptors.h"

#include "platform/ConfinedPath.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace WorkspaceTools
{
namespace
{
using velmora::platform::ConfinedRoot;
using velmora::platform::ConfinedStatus;

// Folders a bundle may nest below its top (real bundles use three or four).
constexpr int maxBundleDepth = 64;

std::vector<std::string> folderEntries (int dirFd)
{
    std::vector<std::string> names;
    const int walkFd = ::openat (dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (walkFd < 0)
        return names;
    DIR* listing = ::fdopendir (walkFd);
    if (listing == nullptr)
    {
        ::close (walkFd);
        return names;
    }
    while (auto* entry = ::readdir (listing))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            names.emplace_back (entry->d_name);
    ::closedir (listing);
    return names;
}

// Whether every link in the folder (relative: its position below root) resolves, by the kernel
// and through any chain of links, to something that exists beneath root.
bool linksResolveBeneath (const ConfinedRoot& root, int dirFd, const std::string& relative)
{
    for (const auto& name : folderEntries (dirFd))
    {
        struct stat info {};
        if (::fstatat (dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        const auto path = relative.empty() ? name : relative + "/" + name;
        if (S_ISLNK (info.st_mode))
        {
            struct stat resolved {};
            if (root.stat (path, &resolved).status != ConfinedStatus::ok)
                return false;
        }
        else if (S_ISDIR (info.st_mode))
        {
            ScopedDescriptor child (::openat (dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.fd < 0 || ! linksResolveBeneath (root, child.fd, path))
                return false;
        }
    }
    return true;
}

bool copyFileInto (int sourceDir, const char* name, int targetFd, mode_t mode)
{
    ScopedDescriptor target (targetFd);
    ScopedDescriptor source (::openat (sourceDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.fd < 0)
        return false;
    char buffer[65536];
    for (;;)
    {
        auto got = ::read (source.fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (! writeAllBytes (target.fd, buffer, (size_t) got))
            return false;
    }
    // Mode bits are kept (an executable library stays executable).
    return ::fchmod (target.fd, mode & 07777) == 0 && ::fsync (target.fd) == 0;
}

// Copies the folder's contents: files, folders and links (as written; the copy's links are judged
// once it is complete). Anything else fails the copy, and so does a folder nested deeper than
// maxBundleDepth below the bundle (tooDeep is then set): each level holds two descriptors and a
// stack frame.
bool copyFolderContents (int sourceDir, int targetDir, int depth, bool& tooDeep)
{
    for (const auto& name : folderEntries (sourceDir))
    {
        struct stat info {};
        if (::fstatat (sourceDir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (S_ISLNK (info.st_mode))
        {
            char target[4096];
            const auto length = ::readlinkat (sourceDir, name.c_str(), target, sizeof (target) - 1);
            if (length <= 0)
                return false;
            target[length] = 0;
            if (::symlinkat (target, targetDir, name.c_str()) != 0)
                return false;
        }
        else if (S_ISDIR (info.st_mode))
        {
            if (depth >= maxBundleDepth)
            {
                tooDeep = true;
                return false;
            }
            if (::mkdirat (targetDir, name.c_str(), 0700) != 0)
                return false;
            ScopedDescriptor from (::openat (sourceDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ScopedDescriptor to (::openat (targetDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (from.fd < 0 || to.fd < 0 || ! copyFolderContents (from.fd, to.fd, depth + 1, tooDeep)
                || ::fchmod (to.fd, info.st_mode & 07777) != 0)
                return false;
        }
        else if (S_ISREG (info.st_mode))
        {
            const int target = ::openat (targetDir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (target < 0 || ! copyFileInto (sourceDir, name.c_str(), target, info.st_mode))
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

// Removes a staging copy without following any link in it. The copy is at most maxBundleDepth
// folders deep (one more level for its own folder).
void removeTree (int parentDir, const std::string& name, int depth = 0)
{
    struct stat info {};
    if (::fstatat (parentDir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (S_ISDIR (info.st_mode))
    {
        ScopedDescriptor folder (::openat (parentDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd >= 0)
        {
            ::fchmod (folder.fd, 0700);
            if (depth <= maxBundleDepth + 1)
                for (const auto& child : folderEntries (folder.fd))
                    removeTree (folder.fd, child, depth + 1);
        }
        ::unlinkat (parentDir, name.c_str(), AT_REMOVEDIR);
        return;
    }
    ::unlinkat (parentDir, name.c_str(), 0);
}
} // namespace

bool installedLinksStayInside (const juce::File& installed)
{
    if (installed.isSymbolicLink())
        return false;
    if (! installed.isDirectory())
        return installed.existsAsFile();
    const ConfinedRoot root (installed.getFullPathName().toStdString());
    ScopedDescriptor top;
    return root.valid() && root.open ({}, O_RDONLY | O_DIRECTORY, 0, &top.fd).status == ConfinedStatus::ok
           && linksResolveBeneath (root, top.fd, {});
}

juce::String sha256InsideInstall (const juce::File& installed, const juce::File& binary)
{
    ScopedDescriptor file;
    if (installed == binary)
    {
        if (binary.isSymbolicLink())
            return {};
        file.fd = ::open (binary.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    else
    {
        std::string relative;
        if (! binary.isAChildOf (installed))
            return {};
        relative = binary.getRelativePathFrom (installed).toStdString();
        const ConfinedRoot root (installed.getFullPathName().toStdString());
        if (root.open (relative, O_RDONLY, 0, &file.fd).status != ConfinedStatus::ok)
            return {};
    }
    if (file.fd < 0)
        return {};
    juce::MemoryBlock bytes;
    if (readAllBytes (file.fd, bytes, std::numeric_limits<int64_t>::max()) != 0)
        return {};
    return juce::SHA256 (bytes).toHexString();
}

juce::Result installVst3 (const juce::var& arguments, const juce::File& workspace, juce::var& result)
{
    auto* out = result.getDynamicObject();
    jassert (out != nullptr);
    const juce::String sourceText = "Source must be an existing .vst3 file or bundle.";
    const auto source = resolvePath (workspace, arguments["sourcePath"].toString());
    std::string relative;
    if (! relativeInsideWorkspace (workspace, source, relative))
        return juce::Result::fail (outsideWorkspaceText);
    if (relative.empty() || ! source.getFileName().endsWithIgnoreCase (".vst3"))
        return juce::Result::fail (sourceText);

    const ConfinedRoot root (resolvePath (workspace, {}).getFullPathName().toStdString());
    ScopedDescriptor sourceParent;
    std::string sourceName;
    const auto parentOpened = root.openParent (relative, &sourceParent.fd, &sourceName);
    if (parentOpened.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    struct stat sourceInfo {};
    if (parentOpened.status != ConfinedStatus::ok
        || ::fstatat (sourceParent.fd, sourceName.c_str(), &sourceInfo, AT_SYMLINK_NOFOLLOW) != 0)
        return juce::Result::fail (sourceText);
    if (S_ISLNK (sourceInfo.st_mode))
        return juce::Result::fail (outsideWorkspaceText);
    if (! S_ISDIR (sourceInfo.st_mode) && ! S_ISREG (sourceInfo.st_mode))
        return juce::Result::fail (sourceText);

    // The managed folder lies beside the workspace; its parent is ours.
    const auto managed = resolvePath (workspace, "../agent-vst3");
    const ConfinedRoot base (managed.getParentDirectory().getFullPathName().toStdString());
    if (! base.valid())
        return juce::Result::fail (juce::String (std::strerror (ENOENT)));
    if (const auto made = base.makeDirectories ("agent-vst3", 0700); made.status != ConfinedStatus::ok)
        return juce::Result::fail (made.status == ConfinedStatus::outside ? juce::String (outsideWorkspaceText)
                                                                           : juce::String (std::strerror (made.error)));
    ScopedDescriptor managedFd;
    if (const auto opened = base.open ("agent-vst3", O_RDONLY | O_DIRECTORY, 0, &managedFd.fd); opened.status != ConfinedStatus::ok)
        return juce::Result::fail (juce::String (std::strerror (opened.error)));

    struct stat existing {};
    if (::fstatat (managedFd.fd, sourceName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return juce::Result::fail ("Plugin already exists in the managed folder. Inspect it before updating.");

    // Claims a free staging name atomically (mkdir / O_EXCL).
    const bool isBundle = S_ISDIR (sourceInfo.st_mode);
    std::string staging;
    int stagingFile = -1;
    bool claimed = false;
    for (int number = 1; number < 10000 && ! claimed; ++number)
    {
        staging = sourceName + ".staging" + (number == 1 ? std::string() : std::to_string (number));
        if (isBundle)
            claimed = ::mkdirat (managedFd.fd, staging.c_str(), 0700) == 0;
        else
            claimed = (stagingFile = ::openat (managedFd.fd, staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0;
        if (! claimed && errno != EEXIST)
            return juce::Result::fail (pluginCopyFailedText);
    }
    if (! claimed)
        return juce::Result::fail (pluginCopyFailedText);

    bool copied = true, tooDeep = false;
    if (! isBundle)
    {
        copied = copyFileInto (sourceParent.fd, sourceName.c_str(), stagingFile, sourceInfo.st_mode);
    }
    else
    {
        ScopedDescriptor from (::openat (sourceParent.fd, sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ScopedDescriptor to (::openat (managedFd.fd, staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        copied = from.fd >= 0 && to.fd >= 0 && copyFolderContents (from.fd, to.fd, 0, tooDeep)
                 && ::fchmod (to.fd, sourceInfo.st_mode & 07777) == 0;
        // The links of the copy, the one that is loaded, resolved physically beneath it.
        if (copied)
        {
            const ConfinedRoot stagedRoot (managed.getChildFile (juce::String (staging)).getFullPathName().toStdString());
            copied = stagedRoot.valid() && linksResolveBeneath (stagedRoot, to.fd, {});
        }
    }
    if (! copied || ::renameat2 (managedFd.fd, staging.c_str(), managedFd.fd, sourceName.c_str(), RENAME_NOREPLACE) != 0)
    {
        removeTree (managedFd.fd, staging);
        return juce::Result::fail (tooDeep ? bundleTooDeepText : pluginCopyFailedText);
    }

    out->setProperty ("installedPath", managed.getChildFile (juce::String (sourceName)).getFullPathName());
    out->setProperty ("scanFolder", managed.getFullPathName());
    out->setProperty ("status", "scan_pending");
    return juce::Result::ok();
}
} // namespace WorkspaceTools
