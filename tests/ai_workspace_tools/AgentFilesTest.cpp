#include "WorkspaceToolTestSupport.h"

#include "platform/ConfinedPath.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
juce::var fileArgs (const juce::String& action, const juce::String& path)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    object->setProperty ("path", path);
    return juce::var (object);
}

juce::var writeArgs (const juce::String& path, const juce::String& content, bool overwrite = false)
{
    auto arguments = fileArgs ("write", path);
    arguments.getDynamicObject()->setProperty ("content", content);
    if (overwrite)
        arguments.getDynamicObject()->setProperty ("overwrite", true);
    return arguments;
}

// Resets the resolution mode after a walk-only test.
struct WalkOnlyScope
{
    explicit WalkOnlyScope (bool walk) { velmora::platform::setConfinedWalkOnly (walk); }
    ~WalkOnlyScope() { velmora::platform::setConfinedWalkOnly (false); }
};
} // namespace

class AgentFiles : public WorkspaceToolTest
{
};

TEST_F (AgentFiles, ListsSeventyEntriesInTwoPagesSortedWithoutCase)
{
    for (int i = 0; i < 70; ++i)
    {
        auto name = juce::String (i % 2 == 0 ? "F" : "f") + juce::String (i).paddedLeft ('0', 2);
        if (i % 5 == 0)
            ASSERT_TRUE (workspace.getChildFile ("box").getChildFile (name).createDirectory());
        else
            ASSERT_TRUE (workspace.getChildFile ("box").getChildFile (name).replaceWithText ("x"));
    }

    ASSERT_TRUE (run ("agent_files", fileArgs ("list", "box")).wasOk());
    EXPECT_EQ ((int) result["total"], 70);
    ASSERT_EQ (result["entries"].size(), 64);
    EXPECT_EQ ((int) result["nextOffset"], 64);
    EXPECT_TRUE (static_cast<bool> (result["directory"]));
    EXPECT_EQ ((int) result["bytes"], 0);
    for (int i = 0; i < 64; ++i)
    {
        const auto entry = result["entries"][i];
        EXPECT_TRUE (entry["path"].toString().endsWithIgnoreCase ("/box/f" + juce::String (i).paddedLeft ('0', 2)));
        EXPECT_EQ (static_cast<bool> (entry["directory"]), i % 5 == 0) << i;
    }

    auto second = fileArgs ("list", "box");
    second.getDynamicObject()->setProperty ("offset", 64);
    ASSERT_TRUE (run ("agent_files", second).wasOk());
    EXPECT_EQ (result["entries"].size(), 6);
    EXPECT_TRUE (result["nextOffset"].isVoid());
    EXPECT_EQ ((int) result["total"], 70);

    EXPECT_EQ (run ("agent_files", fileArgs ("list", "box/f01")).getErrorMessage(), "List requires a directory.");
}

TEST_F (AgentFiles, WritesOnlyWithContentIntoExistingFoldersAndNeverOverwritesSilently)
{
    EXPECT_EQ (run ("agent_files", fileArgs ("write", "a.txt")).getErrorMessage(),
               "File write requires explicit content (empty string is allowed).");

    ASSERT_TRUE (run ("agent_files", writeArgs ("a.txt", "")).wasOk());
    EXPECT_EQ ((int) result["bytes"], 0);
    EXPECT_EQ (result["path"].toString(), workspace.getChildFile ("a.txt").getFullPathName());
    EXPECT_TRUE (workspace.getChildFile ("a.txt").existsAsFile());

    ASSERT_TRUE (workspace.getChildFile ("a.txt").replaceWithText ("keep"));
    EXPECT_EQ (run ("agent_files", writeArgs ("a.txt", "new")).getErrorMessage(), "File exists. Explicit overwrite=true required.");
    EXPECT_EQ (workspace.getChildFile ("a.txt").loadFileAsString(), "keep");

    ASSERT_TRUE (run ("agent_files", writeArgs ("a.txt", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"), true)).wasOk());
    EXPECT_EQ ((int) result["bytes"], 5);
    EXPECT_EQ (workspace.getChildFile ("a.txt").loadFileAsString(), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));

    EXPECT_EQ (run ("agent_files", writeArgs ("new/b.txt", "x")).getErrorMessage(), "Parent directory does not exist.");
    ASSERT_TRUE (run ("agent_files", fileArgs ("mkdir", "new/deeper")).wasOk());
    ASSERT_TRUE (run ("agent_files", fileArgs ("mkdir", "new/deeper")).wasOk());
    struct stat info {};
    ASSERT_EQ (::stat (workspace.getChildFile ("new/deeper").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (run ("agent_files", writeArgs ("new/b.txt", "x")).wasOk());

    // No temporary file is left behind by any of the writes.
    for (const auto& entry : juce::RangedDirectoryIterator (workspace, true, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, juce::File::FollowSymlinks::no))
        EXPECT_FALSE (entry.getFile().getFileName().contains (".tmp-") || entry.getFile().getFileName().startsWith (".velmora-")) << entry.getFile().getFullPathName();
    EXPECT_EQ (workspace.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    ASSERT_TRUE (run ("agent_files", fileArgs ("stat", "new")).wasOk());
    EXPECT_TRUE (static_cast<bool> (result["directory"]));
    EXPECT_EQ ((int) result["bytes"], 0);
    EXPECT_EQ (run ("agent_files", fileArgs ("stat", "nothing")).getErrorMessage(), "Path does not exist.");
}

TEST_F (AgentFiles, ReadsUpToOneMebibyteDecodingByByteOrderMark)
{
    const auto file = workspace.getChildFile ("big.txt");
    juce::MemoryBlock exact (1048576, true);
    std::memset (exact.getData(), 'a', exact.getSize());
    ASSERT_TRUE (file.replaceWithData (exact.getData(), exact.getSize()));
    ASSERT_TRUE (run ("agent_files", fileArgs ("read", "big.txt")).wasOk());
    EXPECT_EQ (result["content"].toString().length(), 1048576);
    EXPECT_EQ ((int) result["bytes"], 1048576);

    exact.append ("a", 1);
    ASSERT_TRUE (file.replaceWithData (exact.getData(), exact.getSize()));
    EXPECT_EQ (run ("agent_files", fileArgs ("read", "big.txt")).getErrorMessage(), "Read requires a text file of at most 1 MiB.");
    EXPECT_EQ (run ("agent_files", fileArgs ("read", ".")).getErrorMessage(), "Read requires a text file of at most 1 MiB.");

    const std::vector<std::pair<std::string, juce::String>> cases {
        { std::string ("ok\xff\xfe!", 5), juce::String::fromUTF8 ("ok\xef\xbf\xbd\xef\xbf\xbd!") },
        { std::string ("\xef\xbb\xbfhi"), "hi" },
        { std::string ("\xff\xfeh\0i\0", 6), "hi" },
        { std::string ("\xfe\xff\0h\0i", 6), "hi" },
        { std::string ("\xff\xfe\x3d\xd8\x3c\xde", 6), juce::String::fromUTF8 ("\xf0\x9f\x98\xbc") },
        { std::string ("\xff\xfe\x3d\xd8x\0", 6), juce::String::fromUTF8 ("\xef\xbf\xbdx") },
    };
    for (const auto& [bytes, expected] : cases)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        ASSERT_TRUE (run ("agent_files", fileArgs ("read", "big.txt")).wasOk());
        EXPECT_EQ (result["content"].toString(), expected);
    }
}

TEST_F (AgentFiles, KeepsEveryPathInsideTheWorkspaceUnderBothResolvers)
{
    const auto outside = appDataDirectory().getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("secret"));
    ASSERT_TRUE (workspace.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (workspace.getChildFile ("ok.txt").replaceWithText ("fine"));
    ASSERT_EQ (::symlink ("/etc", workspace.getChildFile ("link").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), workspace.getChildFile ("out.txt").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../../outside.txt", workspace.getChildFile ("rel.txt").getFullPathName().toRawUTF8()), 0);

    for (const bool walk : { false, true })
    {
        WalkOnlyScope scope (walk);
        const std::vector<std::pair<juce::String, juce::var>> refused {
            { "../x", fileArgs ("read", "../x") },
            { "/etc/passwd", fileArgs ("read", "/etc/passwd") },
            { "link/passwd", fileArgs ("read", "link/passwd") },
            { "link", fileArgs ("list", "link") },
            { "rel.txt", fileArgs ("read", "rel.txt") },
            { "out.txt", writeArgs ("out.txt", "overwritten", true) },
            { "out.txt", writeArgs ("out.txt", "overwritten") },
            { "link/new.txt", writeArgs ("link/new.txt", "x") },
            { "link/made", fileArgs ("mkdir", "link/made") },
            { "../made", fileArgs ("mkdir", "../made") },
        };
        for (const auto& [path, arguments] : refused)
        {
            EXPECT_EQ (run ("agent_files", arguments).getErrorMessage(), juce::String (WorkspaceTools::outsideWorkspaceText))
                << path << (walk ? " (walk)" : "");
            EXPECT_TRUE (result["path"].toString().isNotEmpty());
        }
        EXPECT_EQ (outside.loadFileAsString(), "secret");
        EXPECT_FALSE (appDataDirectory().getChildFile ("ai-cli-workspace/made").exists());

        ASSERT_TRUE (run ("agent_files", fileArgs ("read", "sub/../ok.txt")).wasOk()) << walk;
        EXPECT_EQ (result["content"].toString(), "fine");
        ASSERT_TRUE (run ("agent_files", fileArgs ("read", workspace.getChildFile ("ok.txt").getFullPathName())).wasOk());
    }
}
