#include "model/AiEditBackups.h"

#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"
#include "core/AppData.h"

#include <mutex>

namespace
{
bool isOnlyDots (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly (".");
}

std::mutex stampLock;
std::function<juce::String()> stampForTesting;

juce::String stampNow()
{
    {
        const std::lock_guard<std::mutex> lock (stampLock);
        if (stampForTesting)
            return stampForTesting();
    }

    // The millisecond field counts from system start, not from the second shown before it.
    const auto millis = juce::String ((int) (juce::Time::getMillisecondCounter() % 1000u)).paddedLeft ('0', 3);
    return juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S") + "-" + millis;
}

juce::String backupFileStem (const juce::String& transactionName)
{
    auto name = sanitiseFileName (transactionName);
    if (name.isEmpty())
        name = "snapshot";

    return stampNow() + "-" + name;
}

// Writes the bytes straight into a file that did not exist before; a partial file is removed.
bool writeNewFile (const juce::File& file, const juce::String& text)
{
    bool ok = false;
    {
        juce::FileOutputStream out (file);
        if (out.failedToOpen())
            return false;

        ok = out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }

    if (! ok)
        file.deleteFile();

    return ok;
}

// Static installation for binaries that link this file; the explicit call is still the rule.
[[maybe_unused]] const bool installedAtStart = (installAiEditBackupWriter(), true);
} // namespace

//==============================================================================
void setAiEditBackupStampForTesting (std::function<juce::String()> stamp)
{
    const std::lock_guard<std::mutex> lock (stampLock);
    stampForTesting = std::move (stamp);
}

void installAiEditBackupWriter()
{
    ProjectUndoManager::setBackupWriter (&writeAiEditBackup);
}

juce::String sanitiseFileName (const juce::String& name)
{
    auto s = name.trim();
    s = s.replaceCharacters ("\\/:*?\"<>|\r\n\t", "____________");

    while (s.contains ("  "))
        s = s.replace ("  ", " ");

    return s.trim();
}

juce::String sanitiseBackupName (const juce::String& name)
{
    return sanitiseFileName (name).replace ("..", "_").trim();
}

juce::String backupTimeStamp()
{
    return stampNow();
}

juce::File backupsRootFolder()
{
    return appDataDirectory().getChildFile ("backups");
}

juce::String backupFolderName (const juce::String& projectName, const juce::File& projectFile)
{
    auto name = projectName.trim();
    if (name.isEmpty() && projectFile != juce::File() && projectFile.exists())
        name = projectFile.getFileNameWithoutExtension();

    // "." and ".." would leave the backups folder (pruning there could delete other files).
    auto folder = sanitiseBackupName (name);
    if (folder.isEmpty() || isOnlyDots (folder) || isOnlyDots (name.trim()))
        folder = "Untitled";

    return folder;
}

juce::File getBackupFolder (const ProjectUndoManager& manager)
{
    const auto root = backupsRootFolder();
    const auto folder = root.getChildFile (backupFolderName (manager.projectName, manager.projectFile));

    // Cannot differ after sanitising; kept as the last line of defence for the pruning above.
    if (folder.getParentDirectory() != root)
        return root.getChildFile ("Untitled");

    return folder;
}

void writeAiEditBackup (const ProjectUndoManager& manager, const MusicProject& project,
                        const juce::String& transactionName)
{
    if (! transactionName.containsIgnoreCase ("ai"))
        return;

    const auto folder = getBackupFolder (manager);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;

    const auto stem = backupFileStem (transactionName);
    auto file = folder.getChildFile (stem + ".vlmx");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + " (" + juce::String (n) + ").vlmx");

    writeNewFile (file, project.toJsonText());
}
