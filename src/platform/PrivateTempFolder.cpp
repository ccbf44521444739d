#include "PrivateTempFolder.h"

#include <cerrno>
#include <cstring>
#include <stdlib.h>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace velmora::platform
{
juce::File createPrivateTempFolder (const juce::String& prefix)
{
    const auto safePrefix = prefix.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ((safePrefix.isEmpty() ? juce::String ("velmora") : safePrefix) + "-XXXXXX")
                             .getFullPathName();

    std::vector<char> buffer ((size_t) pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.data(), buffer.size());
    if (::mkdtemp (buffer.data()) == nullptr)
        return {};

    ::chmod (buffer.data(), S_IRWXU);
    return juce::File (juce::String::fromUTF8 (buffer.data()));
}

bool makePrivateFolder (const juce::File& folder, bool mayExist, juce::String& error)
{
    const auto path = folder.getFullPathName().toStdString();
    if (::mkdir (path.c_str(), S_IRWXU) == 0)
    {
        // mkdir's mode passed through the umask; make it exactly 0700.
        if (::chmod (path.c_str(), S_IRWXU) == 0)
            return true;
        error = juce::String ("cannot set the permissions of ") + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return false;
    }

    if (errno != EEXIST || ! mayExist)
    {
        error = juce::String ("cannot create ") + folder.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return false;
    }

    struct stat info {};
    if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
    {
        error = folder.getFullPathName() + " is not a folder";
        return false;
    }

    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    {
        error = folder.getFullPathName() + " is not private to the current user";
        return false;
    }

    return true;
}

bool makePrivateFolders (const juce::File& base, const juce::File& folder, juce::String& error)
{
    if (! folder.isAChildOf (base))
    {
        error = folder.getFullPathName() + " is not below " + base.getFullPathName();
        return false;
    }
    juce::Array<juce::File> chain;
    for (auto step = folder; step != base; step = step.getParentDirectory())
        chain.insert (0, step);
    for (const auto& step : chain)
    {
        const auto path = step.getFullPathName().toStdString();
        if (::mkdir (path.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        {
            error = juce::String ("cannot create ") + step.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return false;
        }
        struct stat info {};
        if (::lstat (path.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        {
            error = step.getFullPathName() + " is not a folder of the current user";
            return false;
        }
        if ((info.st_mode & 07777) != S_IRWXU && ::chmod (path.c_str(), S_IRWXU) != 0)
        {
            error = juce::String ("cannot set the permissions of ") + step.getFullPathName() + ": " + juce::String (std::strerror (errno));
            return false;
        }
    }
    return true;
}
} // namespace velmora::platform
