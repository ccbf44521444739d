#include "platform/ConfinedPath.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
// The kernel refuses a resolution through ".." beneath a root for a moment whenever any rename
// happens anywhere on the system meanwhile (it asks the caller to try again): a path through a
// link with ".." inside the root still opens while another thread renames files all along.
TEST (ConfinedPath, LinksThroughDotDotInsideTheRootOpenWhileFilesAreRenamed)
{
    const juce::TemporaryFile scratch;
    const auto root = scratch.getFile();
    ASSERT_TRUE (root.getChildFile ("Contents/lib").createDirectory());
    ASSERT_TRUE (root.getChildFile ("Contents/lib/code.so").replaceWithText ("code"));
    ASSERT_EQ (::symlink ("../Contents/lib", root.getChildFile ("Contents/alias").getFullPathName().toRawUTF8()), 0);

    std::atomic<bool> stop { false };
    std::thread renamer ([&]
    {
        const auto a = root.getSiblingFile (root.getFileName() + ".a"), b = root.getSiblingFile (root.getFileName() + ".b");
        a.replaceWithText ("x");
        while (! stop.load())
        {
            std::rename (a.getFullPathName().toRawUTF8(), b.getFullPathName().toRawUTF8());
            std::rename (b.getFullPathName().toRawUTF8(), a.getFullPathName().toRawUTF8());
        }
        a.deleteFile();
    });

    const velmora::platform::ConfinedRoot confined (root.getFullPathName().toStdString());
    ASSERT_TRUE (confined.valid());
    int failures = 0, lastError = 0;
    for (int i = 0; i < 20000; ++i)
    {
        int fd = -1;
        const auto result = confined.open ("Contents/alias/code.so", O_RDONLY, 0, &fd);
        if (result.status == velmora::platform::ConfinedStatus::ok)
            ::close (fd);
        else
            ++failures, lastError = result.error;
    }
    stop = true;
    renamer.join();
    root.deleteRecursively();
    EXPECT_EQ (failures, 0) << "last error " << lastError;
}
} // namespace
