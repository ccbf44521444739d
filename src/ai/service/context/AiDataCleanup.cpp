#include "ai/service/context/AiDataCleanup.h"

#include "core/AppData.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
constexpr int keptReplyFiles = 300;
constexpr int attachmentDays = 14;

juce::String resolvedPath (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};
    return juce::String::fromUTF8 (buffer);
}

// A regular file, not a link, whose resolved path lies inside the resolved folder.
bool isDeletableFileInside (const juce::File& file, const juce::String& resolvedFolder)
{
    struct stat info {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;
    const auto resolved = resolvedPath (file);
    return resolvedFolder.isNotEmpty() && resolved.startsWith (resolvedFolder + "/");
}

std::vector<juce::File> filesIn (const juce::File& folder, bool recursive, const juce::String& pattern)
{
    std::vector<juce::File> files;
    if (! folder.isDirectory())
        return files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, pattern, juce::File::findFiles,
                                                           juce::File::FollowSymlinks::no))
        files.push_back (entry.getFile());
    return files;
}

// The folder's resolved path, or empty when the folder or a folder on its way from appData is a
// link (the files behind it are not ours to delete).
juce::String resolvedOwnFolder (const juce::File& appData, const juce::String& relativePath)
{
    const auto root = resolvedPath (appData);
    const auto resolved = resolvedPath (appData.getChildFile (relativePath));
    return root.isNotEmpty() && resolved == root + "/" + relativePath ? resolved : juce::String();
}

int deleteOlderThan (const juce::File& appData, const juce::String& relativePath, juce::Time cutoff)
{
    const auto folder = appData.getChildFile (relativePath);
    const auto resolvedFolder = resolvedOwnFolder (appData, relativePath);
    if (resolvedFolder.isEmpty())
        return 0;
    int deleted = 0;
    for (const auto& file : filesIn (folder, true, "*"))
        if (file.getLastModificationTime() < cutoff && isDeletableFileInside (file, resolvedFolder) && file.deleteFile())
            ++deleted;
    return deleted;
}
} // namespace

int cleanUpAiDataFolders (const juce::File& appData, juce::Time now)
{
    int deleted = 0;

    const auto responses = appData.getChildFile ("ai-responses");
    const auto resolvedResponses = resolvedOwnFolder (appData, "ai-responses");
    std::vector<std::pair<juce::Time, juce::File>> replies;
    for (const auto& file : resolvedResponses.isEmpty() ? std::vector<juce::File>() : filesIn (responses, false, "*.txt"))
        replies.emplace_back (file.getLastModificationTime(), file);
    std::stable_sort (replies.begin(), replies.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = keptReplyFiles; i < replies.size(); ++i)
        if (isDeletableFileInside (replies[i].second, resolvedResponses) && replies[i].second.deleteFile())
            ++deleted;

    const auto cutoff = now - juce::RelativeTime::days (attachmentDays);
    deleted += deleteOlderThan (appData, "pasted-attachments", cutoff);
    deleted += deleteOlderThan (appData, "ai-cli-workspace/attachments", cutoff);
    return deleted;
}

int cleanUpAiDataFolders()
{
    return cleanUpAiDataFolders (appDataDirectory(), juce::Time::getCurrentTime());
}
