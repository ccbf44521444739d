#include "TestAppData.h"

#include "ai/service/context/AiDataCleanup.h"

#include <gtest/gtest.h>
#include <unistd.h>

using velmora::test::ScopedAppData;

namespace
{
juce::File makeFile (const juce::File& file, juce::Time modified)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (file.setLastModificationTime (modified));
    return file;
}

void link (const juce::File& target, const juce::File& linkFile)
{
    linkFile.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
}
} // namespace

TEST (AiDataCleanup, KeepsNewestRepliesAndRecentAttachments)
{
    ScopedAppData appData;
    const auto root = appData.folder();
    const auto now = juce::Time::getCurrentTime();

    const auto responses = root.getChildFile ("ai-responses");
    for (int i = 0; i < 301; ++i)
        makeFile (responses.getChildFile (juce::String::formatted ("%032d.txt", i)), now - juce::RelativeTime::minutes (i));
    const auto otherKind = makeFile (responses.getChildFile ("old.json"), now - juce::RelativeTime::days (400));

    const auto pasted = root.getChildFile ("pasted-attachments");
    const auto recent = makeFile (pasted.getChildFile ("pasted-image.png"), now - juce::RelativeTime::days (13));
    const auto old = makeFile (pasted.getChildFile ("pasted-image1.png"), now - juce::RelativeTime::days (15));
    const auto deepOld = makeFile (root.getChildFile ("ai-cli-workspace/attachments/run/a/b.png"),
                                   now - juce::RelativeTime::days (20));

    EXPECT_EQ (cleanUpAiDataFolders (root, now), 3);
    EXPECT_FALSE (responses.getChildFile (juce::String::formatted ("%032d.txt", 300)).exists()); // the oldest
    EXPECT_TRUE (responses.getChildFile (juce::String::formatted ("%032d.txt", 299)).exists());
    EXPECT_TRUE (otherKind.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_FALSE (old.exists());
    EXPECT_FALSE (deepOld.exists());
    EXPECT_TRUE (deepOld.getParentDirectory().isDirectory()); // folders stay
}

TEST (AiDataCleanup, LinksInTheAgentFolderProtectOutsideFiles)
{
    ScopedAppData appData;
    const auto root = appData.folder();
    const auto now = juce::Time::getCurrentTime();
    const auto outside = root.getChildFile ("outside");
    const auto outsideFile = makeFile (outside.getChildFile ("keep.txt"), now - juce::RelativeTime::days (30));
    const auto outsideFolder = outside.getChildFile ("folder");
    const auto nested = makeFile (outsideFolder.getChildFile ("old.txt"), now - juce::RelativeTime::days (20));

    const auto attachments = root.getChildFile ("ai-cli-workspace/attachments");
    link (outsideFile, attachments.getChildFile ("file-link.txt"));
    link (outsideFolder, attachments.getChildFile ("folder-link"));
    link (outside, root.getChildFile ("pasted-attachments"));   // the searched folder itself a link

    cleanUpAiDataFolders (root, now);
    EXPECT_TRUE (outsideFile.exists());
    EXPECT_TRUE (nested.exists());
    EXPECT_TRUE (attachments.getChildFile ("file-link.txt").isSymbolicLink());
    EXPECT_TRUE (attachments.getChildFile ("folder-link").isSymbolicLink());
}
