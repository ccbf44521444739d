#include "WorkspaceToolTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
juce::var installArgs (const juce::String& source)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("sourcePath", source);
    return juce::var (object);
}

juce::File fixtureSynthBundle()
{
    return juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");
}

bool isExecutable (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & S_IXUSR) != 0;
}

juce::File firstSharedObject (const juce::File& bundle)
{
    auto found = bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

int countStaging (const juce::File& managed)
{
    return managed.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*.staging*");
}
} // namespace

class InstallVst3 : public WorkspaceToolTest
{
protected:
    void SetUp() override
    {
        WorkspaceToolTest::SetUp();
        ASSERT_TRUE (fixtureSynthBundle().isDirectory()) << fixtureSynthBundle().getFullPathName();
        bundle = workspace.getChildFile ("Synth.vst3");
        ASSERT_TRUE (fixtureSynthBundle().copyDirectoryTo (bundle));
        managed = workspace.getParentDirectory().getChildFile ("agent-vst3");
    }

    juce::File bundle, managed;
};

TEST_F (InstallVst3, CopiesTheBundleIntoTheManagedFolderKeepingModesAndNeverOverwrites)
{
    const auto sourceLibrary = firstSharedObject (bundle);
    ASSERT_TRUE (sourceLibrary.existsAsFile());
    ASSERT_EQ (::chmod (sourceLibrary.getFullPathName().toRawUTF8(), 0750), 0);

    ASSERT_TRUE (run ("install_vst3", installArgs ("Synth.vst3")).wasOk());
    const auto installed = managed.getChildFile ("Synth.vst3");
    EXPECT_EQ (result["installedPath"].toString(), installed.getFullPathName());
    EXPECT_EQ (result["scanFolder"].toString(), managed.getFullPathName());
    EXPECT_EQ (result["status"].toString(), "scan_pending");
    const auto library = firstSharedObject (installed);
    ASSERT_TRUE (library.existsAsFile());
    EXPECT_TRUE (isExecutable (library));
    struct stat info {};
    ASSERT_EQ (::stat (library.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0750u);
    EXPECT_EQ (library.getSize(), sourceLibrary.getSize());
    EXPECT_TRUE (bundle.isDirectory());
    EXPECT_EQ (countStaging (managed), 0);

    EXPECT_EQ (run ("install_vst3", installArgs (bundle.getFullPathName())).getErrorMessage(),
               "Plugin already exists in the managed folder. Inspect it before updating.");

    // A single-file plug-in is copied as a file.
    ASSERT_TRUE (workspace.getChildFile ("One.VST3").replaceWithText ("binary"));
    ASSERT_TRUE (run ("install_vst3", installArgs ("One.VST3")).wasOk());
    EXPECT_EQ (managed.getChildFile ("One.VST3").loadFileAsString(), "binary");
}

TEST_F (InstallVst3, RefusesBadSourcesAndLinksLeadingOutOfTheBundle)
{
    const std::vector<std::pair<juce::String, juce::String>> refused {
        { "x.dll", "Source must be an existing .vst3 file or bundle." },
        { "Missing.vst3", "Source must be an existing .vst3 file or bundle." },
        { "../Outside.vst3", WorkspaceTools::outsideWorkspaceText },
        { fixtureSynthBundle().getFullPathName(), WorkspaceTools::outsideWorkspaceText },
    };
    ASSERT_TRUE (workspace.getChildFile ("x.dll").replaceWithText ("x"));
    ASSERT_TRUE (workspace.getParentDirectory().getChildFile ("Outside.vst3").createDirectory());
    for (const auto& [source, expected] : refused)
        EXPECT_EQ (run ("install_vst3", installArgs (source)).getErrorMessage(), expected) << source;

    ASSERT_EQ (::symlink ("/etc/passwd", bundle.getChildFile ("Contents/passwd").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (run ("install_vst3", installArgs ("Synth.vst3")).getErrorMessage(), "Plugin copy failed; source preserved.");
    EXPECT_FALSE (managed.getChildFile ("Synth.vst3").exists());
    EXPECT_EQ (countStaging (managed), 0);
    EXPECT_TRUE (bundle.getChildFile ("Contents/passwd").isSymbolicLink());

    // A link that stays inside the bundle is copied as a link.
    ASSERT_EQ (::unlink (bundle.getChildFile ("Contents/passwd").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../Contents/x86_64-linux", bundle.getChildFile ("Contents/alias").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (run ("install_vst3", installArgs ("Synth.vst3")).wasOk()) << result.toString();
    EXPECT_TRUE (managed.getChildFile ("Synth.vst3/Contents/alias").isSymbolicLink());
}

// Links are judged by where the kernel takes them inside the copy, not by their text.
TEST_F (InstallVst3, EveryLinkLeavingTheCopiedBundleIsRefused)
{
    ASSERT_TRUE (workspace.getChildFile ("Other.vst3/Contents").createDirectory());
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // path in the bundle, target
    };
    const std::vector<Case> escapes {
        { "chain of links each judged from its own text",
          { { "Contents/up", "." }, { "Contents/p", "up/.." }, { "Contents/q", "p/.." }, { "Contents/r", "q/.." } } },
        { "absolute link", { { "Contents/passwd", "/etc/passwd" } } },
        { "'..' at the top", { { "up", ".." } } },
        { "link to a sibling bundle", { { "Contents/sibling", "../../Other.vst3/Contents" } } },
        { "link to a missing file", { { "Contents/gone", "missing.so" } } },
    };
    for (const auto& c : escapes)
    {
        SCOPED_TRACE (c.name);
        for (const auto& [path, target] : c.links)
            ASSERT_EQ (::symlink (target, bundle.getChildFile (path).getFullPathName().toRawUTF8()), 0) << path;
        EXPECT_EQ (run ("install_vst3", installArgs ("Synth.vst3")).getErrorMessage(), WorkspaceTools::pluginCopyFailedText);
        EXPECT_FALSE (managed.getChildFile ("Synth.vst3").exists());
        EXPECT_EQ (countStaging (managed), 0);
        for (const auto& [path, target] : c.links)
            ASSERT_EQ (::unlink (bundle.getChildFile (path).getFullPathName().toRawUTF8()), 0) << path;
    }

    // A link inside is kept, through ".." too; the library's digest is that of the copy.
    ASSERT_EQ (::symlink ("../Contents/x86_64-linux", bundle.getChildFile ("Contents/alias").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (run ("install_vst3", installArgs ("Synth.vst3")).wasOk()) << result.toString();
    const auto installed = managed.getChildFile ("Synth.vst3");
    EXPECT_TRUE (installed.getChildFile ("Contents/alias").isSymbolicLink());
    EXPECT_TRUE (WorkspaceTools::installedLinksStayInside (installed));
    const auto library = firstSharedObject (installed);
    const auto viaAlias = installed.getChildFile ("Contents/alias").getChildFile (library.getFileName());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (library.loadFileAsData (bytes));
    EXPECT_EQ (WorkspaceTools::sha256InsideInstall (installed, library), juce::SHA256 (bytes).toHexString());
    EXPECT_EQ (WorkspaceTools::sha256InsideInstall (installed, viaAlias), juce::SHA256 (bytes).toHexString());

    // A link swapped after staging: the copy no longer passes, and the library reached through
    // it is not read from outside.
    const auto outsideLibrary = workspace.getChildFile ("evil.so");
    ASSERT_TRUE (outsideLibrary.replaceWithText ("other code"));
    ASSERT_EQ (::unlink (installed.getChildFile ("Contents/alias").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (workspace.getFullPathName().toRawUTF8(), installed.getChildFile ("Contents/alias").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (WorkspaceTools::installedLinksStayInside (installed));
    EXPECT_EQ (WorkspaceTools::sha256InsideInstall (installed, installed.getChildFile ("Contents/alias/evil.so")), "");
}

namespace
{
// Makes levels nested folders "d" below folder (by descriptor: the path outgrows PATH_MAX), with a
// file at the bottom.
bool makeNestedFolders (const juce::File& folder, int levels)
{
    int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < levels && fd >= 0; ++level)
    {
        const int next = ::mkdirat (fd, "d", 0700) == 0 ? ::openat (fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        ::close (fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat (fd, "bottom.so", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ::close (fd);
    return file >= 0 && ::close (file) == 0;
}

// Removes such a chain one level at a time from the top (d/d moves up to replace d).
void removeNestedFolders (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    while (::renameat (fd, "d/d", fd, "up") == 0)
    {
        ::unlinkat (fd, "d/bottom.so", 0);
        ASSERT_EQ (::unlinkat (fd, "d", AT_REMOVEDIR), 0);
        ASSERT_EQ (::renameat (fd, "up", fd, "d"), 0);
    }
    ::unlinkat (fd, "d/bottom.so", 0);
    ::unlinkat (fd, "d", AT_REMOVEDIR);
    ::close (fd);
}
} // namespace

// A bundle nested past the limit is refused with its own error, without exhausting the stack or
// the descriptors, and its staging copy is removed; one at the limit installs.
TEST_F (InstallVst3, DeeplyNestedBundlesAreRefusedAndLeaveNoStaging)
{
    const struct
    {
        const char* name;
        int levels;
        bool installs;
    } cases[] { { "AtLimit.vst3", 64, true }, { "OneTooDeep.vst3", 65, false }, { "VeryDeep.vst3", 3000, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto source = workspace.getChildFile (c.name);
        ASSERT_TRUE (source.createDirectory());
        ASSERT_TRUE (makeNestedFolders (source, c.levels));
        const auto outcome = run ("install_vst3", installArgs (c.name));
        if (c.installs)
        {
            EXPECT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
            EXPECT_TRUE (managed.getChildFile (c.name).isDirectory());
            removeNestedFolders (managed.getChildFile (c.name));
        }
        else
        {
            EXPECT_EQ (outcome.getErrorMessage(),
                       "Plugin bundle nests folders more than 64 levels deep; nothing was installed and the source is preserved.");
            EXPECT_FALSE (managed.getChildFile (c.name).exists());
        }
        EXPECT_EQ (countStaging (managed), 0);
        EXPECT_EQ (::faccessat (AT_FDCWD, source.getFullPathName().toRawUTF8(), F_OK, 0), 0);
        removeNestedFolders (source);
    }
}
