#include "plugins/IsolatedLeftovers.h"


#include "model/AtomicFile.h"
#include "platform/ProcessIdentity.h"
#include "platform/RegularFileOpen.h"
#include "platform/SharedMemory.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace IsolatedLeftovers
{
namespace
{
constexpr const char* prefix = "VelmoraPlugin-";
constexpr const char* mapSuffix = "-map";
constexpr const char* exportPrefix = "Velmora-export-";

bool isIdentifier (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdef");
}

// lstat: the entry itself, never what a link points at.
bool ownedByUs (const juce::File& entry, mode_t type, double& ageSeconds)
{
    struct stat info {};
    if (::lstat (entry.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    if ((info.st_mode & S_IFMT) != type || info.st_uid != ::getuid())
        return false;

    ageSeconds = (double) (juce::Time::currentTimeMillis() / 1000 - (juce::int64) info.st_mtime);
    return true;
}

bool isIdentityText (const juce::String& text)
{
    const auto pid = text.upToFirstOccurrenceOf (" ", false, false);
    const auto start = text.fromFirstOccurrenceOf (" ", false, false);
    return pid.isNotEmpty() && start.isNotEmpty() && pid.containsOnly ("0123456789") && start.containsOnly ("0123456789");
}

juce::File sharedMemoryObject (const juce::File& sharedMemoryFolder, const juce::String& identifier)
{
    return sharedMemoryFolder.getChildFile (prefix + identifier + mapSuffix);
}

// object: the worker's shared-memory block, none for an export workspace.
bool isStaleFolder (const juce::File& folder, const juce::File& object, double graceSeconds)
{
    double age = 0.0;
    if (! ownedByUs (folder, S_IFDIR, age))
        return false;

    // Through the opener: the folder lies in the shared temporary folder, where anything may stand.
    juce::MemoryBlock bytes;
    size_t size = 0;
    const auto unread = velmora::platform::readRegularFile (folder.getChildFile (ownerFileName), bytes, size, 4096);
    const auto owner = unread.isEmpty() ? juce::String::fromUTF8 ((const char*) bytes.getData(), (int) size).trim() : juce::String();
    if (isIdentityText (owner))
        return ! velmora::platform::isProcessIdentityAlive (owner);

    // No usable owner record (a launch in progress, a build that wrote none, a damaged record): stale only when it is
    // not new and neither side of a worker maps its block any more.
    return age > graceSeconds && (object == juce::File() || ! velmora::platform::isFileMappedByAnyProcess (object));
}

bool removeFolder (const juce::File& folder)
{
    // The proxy's files only, never recursion into anything else that may have appeared there.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info {};
        if (::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
            ::unlink (entry.getFile().getFullPathName().toRawUTF8());
    }
    return ::rmdir (folder.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

bool writeOwner (const juce::File& exchangeFolder)
{
    return writeTextFileAtomically (exchangeFolder.getChildFile (ownerFileName), velmora::platform::currentProcessIdentity());
}

Removed removeStale (const juce::File& tempFolder, const juce::File& sharedMemoryFolder, double graceSeconds)
{
    Removed removed;
    juce::StringArray staleIdentifiers, liveIdentifiers;

    for (const auto& entry : juce::RangedDirectoryIterator (tempFolder, false, juce::String (prefix) + "*",
                                                            juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        const auto identifier = folder.getFileName().fromFirstOccurrenceOf (prefix, false, false);
        if (! isIdentifier (identifier))
            continue;

        if (! isStaleFolder (folder, sharedMemoryObject (sharedMemoryFolder, identifier), graceSeconds))
        {
            liveIdentifiers.add (identifier);
            continue;
        }

        staleIdentifiers.add (identifier);
        if (removeFolder (folder))
            ++removed.folders;
    }

    for (const auto& entry : juce::RangedDirectoryIterator (sharedMemoryFolder, false, juce::String (prefix) + "*" + mapSuffix,
                                                            juce::File::findFiles))
    {
        const auto object = entry.getFile();
        const auto identifier = object.getFileName().fromFirstOccurrenceOf (prefix, false, false)
                                    .dropLastCharacters ((int) std::strlen (mapSuffix));
        double age = 0.0;
        if (! isIdentifier (identifier) || liveIdentifiers.contains (identifier) || ! ownedByUs (object, S_IFREG, age))
            continue;

        // Without its folder the owner is unknown: only an object nobody maps any more goes.
        const bool stale = staleIdentifiers.contains (identifier)
                           || (age > graceSeconds && ! velmora::platform::isFileMappedByAnyProcess (object));
        if (stale && ::unlink (object.getFullPathName().toRawUTF8()) == 0)
            ++removed.sharedMemoryObjects;
    }

    // An export makes its workspace with an owner record or not at all: one without is a launch in progress or a
    // leftover of a build that wrote none.
    for (const auto& entry : juce::RangedDirectoryIterator (tempFolder, false, juce::String (exportPrefix) + "*",
                                                            juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (isIdentifier (folder.getFileName().fromFirstOccurrenceOf (exportPrefix, false, false))
            && isStaleFolder (folder, {}, graceSeconds) && removeFolder (folder))
            ++removed.exportWorkspaces;
    }

    return removed;
}

Removed removeStale()
{
    return removeStale (juce::File::getSpecialLocation (juce::File::tempDirectory),
                        velmora::platform::SharedMemory::objectFolder());
}
} // namespace IsolatedLeftovers
