#include "model/ExportFolders.h"

#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "model/AtomicFile.h"

#include <cstdlib>
#include <climits>
#include <mutex>

namespace
{
constexpr int maxFolders = 32;

std::mutex& recordMutex()
{
    static std::mutex m;
    return m;
}

juce::File recordFile()
{
    return appDataDirectory().getChildFile ("export-folders.txt");
}

// The folder's path with every link resolved (a folder not made yet: its parent's, and its name);
// empty when neither exists.
juce::String realPathOf (const juce::File& folder)
{
    char resolved[PATH_MAX] {};
    if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::String::fromUTF8 (resolved);
    if (! folder.exists() && ::realpath (folder.getParentDirectory().getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (folder.getFileName()).getFullPathName();
    return {};
}

juce::StringArray readPaths()
{
    juce::StringArray lines;
    lines.addLines (readRecordFile (recordFile()));
    juce::StringArray paths;
    for (const auto& line : lines)
        if (juce::File::isAbsolutePath (line) && ! paths.contains (line))
            paths.add (line);
    return paths;
}
} // namespace

namespace ExportFolders
{
void remember (const juce::File& folder)
{
    const auto path = realPathOf (folder);
    if (path.isEmpty())
        return;
    const std::lock_guard<std::mutex> guard (recordMutex());
    auto paths = readPaths();
    if (paths.indexOf (path) == 0)
        return;
    paths.removeString (path);
    paths.insert (0, path);
    paths.removeRange (maxFolders, paths.size());
    if (! appDataDirectory().isDirectory())
        return;
    writeTextFileAtomically (recordFile(), paths.joinIntoString ("\n") + "\n");
}

juce::Array<juce::File> remembered()
{
    const std::lock_guard<std::mutex> guard (recordMutex());
    juce::Array<juce::File> folders;
    for (const auto& path : readPaths())
        folders.add (juce::File (path));
    return folders;
}

int removeLeftovers()
{
    int removed = 0;
    for (const auto& folder : remembered())
    {
        // Recorded as a real path: one that resolves elsewhere now passes through a link made since.
        if (realPathOf (folder) != folder.getFullPathName())
            continue;
        removed += removeTemporaryFilesOfEndedProcesses (folder);
    }
    return removed;
}
} // namespace ExportFolders
