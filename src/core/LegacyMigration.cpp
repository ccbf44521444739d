#include "LegacyMigration.h"
#include "platform/RegularFileOpen.h"

#include "AppData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct LegacyRelease
{
    const char* name; // folder name and file stem
};

// Newest first: the first source that has a file provides it.
constexpr LegacyRelease wholeFolderReleases[] = { { "Tressane" }, { "Caddawin" } };
constexpr LegacyRelease fileReleases[] = { { "Dorvane" }, { "Quenfield" }, { "Skellan" }, { "Brintmoor" }, { "Pellorin" } };

constexpr const char* singleFiles[] = { "recent-files.json", "instrument-templates.json", "recent-instruments.json",
                                        "vst-collections.json", "plugin-list.xml", "plugin-usage.xml" };

bool appDataOverridden()
{
    const char* value = std::getenv ("VELMORA_APPDATA");
    return value != nullptr && value[0] != '\0';
}

juce::File stagingSibling (const juce::File& target)
{
    return target.getSiblingFile (".migrating-" + target.getFileName() + "-"
                                  + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
}

// Moves a fully copied item into place unless something with that name appeared meanwhile.
bool moveIntoPlaceNoReplace (const juce::File& staged, const juce::File& target)
{
    const auto from = staged.getFullPathName();
    const auto to = target.getFullPathName();
    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;

    // File systems without no-replace renames: a hard link never replaces a file; a folder is
    // renamed only when nothing of its name exists.
    if (staged.existsAsFile())
        return ::link (from.toRawUTF8(), to.toRawUTF8()) == 0 && ::unlink (from.toRawUTF8()) == 0;
    return ! target.exists() && ::rename (from.toRawUTF8(), to.toRawUTF8()) == 0;
}

// Copies a file keeping its permission bits (the owner always may read and write it): a private
// legacy file (credentials) must not become readable by others through its copy, not even while
// the copy is being written.
bool copyFileKeepingMode (const juce::File& source, const juce::File& staged)
{
    struct stat info {};
    if (::stat (source.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    juce::String refusal;
    const auto opened = velmora::platform::openRegularFileStream (source, refusal);
    if (opened == nullptr)
        return false;
    auto& in = *opened;

    const int fd = ::open (staged.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           (info.st_mode & 0777) | S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;

    bool ok = true;
    char buffer[16384];
    for (;;)
    {
        const int n = in.read (buffer, (int) sizeof (buffer));
        if (n <= 0)
            break;
        for (int done = 0; ok && done < n;)
        {
            const auto w = ::write (fd, buffer + done, (size_t) (n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? (int) w : 0;
        }
        if (! ok)
            break;
    }
    ok = ok && in.isExhausted();
    ok = (::close (fd) == 0) && ok;
    return ok;
}

void copyItemIfMissing (const juce::File& source, const juce::File& target)
{
    if (target.exists())
        return;

    const auto staged = stagingSibling (target);
    const bool copied = source.isDirectory() ? source.copyDirectoryTo (staged) : copyFileKeepingMode (source, staged);

    if (! (copied && moveIntoPlaceNoReplace (staged, target)))
        staged.deleteRecursively();
}

void migrateReleaseSettings (const juce::File& root, const juce::File& appData, const char* name)
{
    const auto folder = root.getChildFile (name);
    migrateFileIfMissing (folder.getChildFile (juce::String (name) + ".settings"), appData.getChildFile ("Velmora.settings"));
    migrateFileIfMissing (folder.getChildFile (juce::String (name) + ".auth"), appData.getChildFile ("Velmora.auth"));
}
} // namespace

juce::File legacyAppDataRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

void migrateFileIfMissing (const juce::File& legacyFile, const juce::File& targetFile)
{
    if (targetFile.existsAsFile() || ! legacyFile.existsAsFile())
        return;

    if (! targetFile.getParentDirectory().createDirectory())
        return;

    copyItemIfMissing (legacyFile, targetFile);
}

void copyFolderContentsIfMissing (const juce::File& legacyFolder, const juce::File& targetFolder)
{
    if (! legacyFolder.isDirectory())
        return;

    if (! targetFolder.createDirectory())
        return;

    for (const auto& entry : juce::RangedDirectoryIterator (legacyFolder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto child = entry.getFile();
        copyItemIfMissing (child, targetFolder.getChildFile (child.getFileName()));
    }
}

void migrateLegacyAppData()
{
    const auto appData = appDataDirectory();
    if (! appData.isDirectory() && appData.createDirectory())
        ::chmod (appData.getFullPathName().toRawUTF8(), 0700);

    if (appDataOverridden())
        return;

    const auto root = legacyAppDataRoot();

    for (const auto& release : wholeFolderReleases)
    {
        migrateReleaseSettings (root, appData, release.name);
        copyFolderContentsIfMissing (root.getChildFile (release.name), appData);
    }

    for (const auto& release : fileReleases)
        migrateReleaseSettings (root, appData, release.name);

    for (const auto* fileName : singleFiles)
        for (const auto& release : fileReleases)
            migrateFileIfMissing (root.getChildFile (release.name).getChildFile (fileName), appData.getChildFile (fileName));

    const auto backups = appData.getChildFile ("backups");
    const juce::File backupSources[] = {
        root.getChildFile ("Dorvane").getChildFile ("backups"),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".quenfield"),
        root.getChildFile ("Quenfield").getChildFile ("backups"),
        root.getChildFile ("Skellan").getChildFile ("backups"),
        root.getChildFile ("Brintmoor").getChildFile ("backups"),
        root.getChildFile ("Pellorin").getChildFile ("backups"),
    };
    for (const auto& source : backupSources)
        copyFolderContentsIfMissing (source, backups);
}
