#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "platform/ProcessIdentity.h"
#include "plugins/IsolatedLeftovers.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Leftovers of killed programs in a temporary folder and a shared-memory folder of the test's own.
namespace
{
juce::String identifier (int n)
{
    return juce::String::toHexString (n).paddedLeft ('0', 32);
}

struct Leftovers
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-leftovers-" + juce::Uuid().toString());
    juce::File temp = root.getChildFile ("tmp");
    juce::File shm = root.getChildFile ("shm");

    Leftovers()
    {
        temp.createDirectory();
        shm.createDirectory();
    }
    ~Leftovers() { root.deleteRecursively(); }

    juce::File folder (int n) const { return temp.getChildFile ("VelmoraPlugin-" + identifier (n)); }
    juce::File object (int n) const { return shm.getChildFile ("VelmoraPlugin-" + identifier (n) + "-map"); }

    void make (int n, const juce::String& owner, bool withObject) const
    {
        folder (n).createDirectory();
        folder (n).getChildFile ("description.xml").replaceWithText ("<PLUGIN/>");
        if (owner.isNotEmpty())
            folder (n).getChildFile (IsolatedLeftovers::ownerFileName).replaceWithText (owner);
        if (withObject)
            object (n).replaceWithText ("block");
    }
};

const juce::String deadOwner = "999999999 12345";
} // namespace

TEST (IsolatedLeftovers, OnlyThisUsersFilesOfEndedOwnersGo)
{
    Leftovers l;
    l.make (1, deadOwner, true);                                      // killed program
    l.make (2, velmora::platform::currentProcessIdentity(), true);   // running program
    l.make (3, {}, true);                                             // no owner record
    l.object (4).replaceWithText ("block");                           // block without its folder
    l.object (5).replaceWithText ("block");                           // block still mapped
    l.make (6, "12 not-a-number", false);                             // owner record that does not parse
    l.temp.getChildFile ("VelmoraPlugin-not-an-id").createDirectory();

    // A link named like a folder, pointing at a folder of a killed program elsewhere.
    const auto elsewhere = l.root.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    elsewhere.getChildFile (IsolatedLeftovers::ownerFileName).replaceWithText (deadOwner);
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), l.folder (7).getFullPathName().toRawUTF8()), 0);

    // Another user's folder, when the test may hand one over.
    const bool canChown = ::geteuid() == 0;
    if (canChown)
    {
        l.make (8, deadOwner, false);
        ASSERT_EQ (::chown (l.folder (8).getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }

    const int fd = ::open (l.object (5).getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);
    void* mapped = ::mmap (nullptr, 5, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE (mapped, MAP_FAILED);

    // Within the grace period only what a dead owner left goes.
    auto removed = IsolatedLeftovers::removeStale (l.temp, l.shm, 1.0e9);
    EXPECT_EQ (removed.folders, 1);
    EXPECT_EQ (removed.sharedMemoryObjects, 1);
    EXPECT_FALSE (l.folder (1).exists());
    EXPECT_FALSE (l.object (1).exists());
    EXPECT_TRUE (l.folder (6).isDirectory()); // a damaged record counts as none
    for (const int kept : { 2, 3 })
    {
        EXPECT_TRUE (l.folder (kept).isDirectory()) << kept;
        EXPECT_TRUE (l.object (kept).existsAsFile()) << kept;
    }
    EXPECT_TRUE (l.object (4).existsAsFile());

    // Past it, ownerless folders and blocks go unless something still maps them.
    removed = IsolatedLeftovers::removeStale (l.temp, l.shm, -1.0);
    EXPECT_EQ (removed.folders, 2); // 3 and 6
    EXPECT_EQ (removed.sharedMemoryObjects, 2); // 3 and 4
    EXPECT_FALSE (l.folder (3).exists());
    EXPECT_FALSE (l.folder (6).exists());
    EXPECT_FALSE (l.object (3).exists());
    EXPECT_FALSE (l.object (4).exists());
    EXPECT_TRUE (l.object (5).existsAsFile());
    EXPECT_TRUE (l.folder (2).isDirectory());
    EXPECT_TRUE (l.object (2).existsAsFile());
    EXPECT_TRUE (l.temp.getChildFile ("VelmoraPlugin-not-an-id").isDirectory());
    EXPECT_TRUE (l.folder (7).isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile (IsolatedLeftovers::ownerFileName).existsAsFile());
    if (canChown)
        EXPECT_TRUE (l.folder (8).isDirectory());

    ::munmap (mapped, 5);
    ::close (fd);
}

TEST (IsolatedLeftovers, ProcessIdentityNamesThisProcessOnly)
{
    const auto own = velmora::platform::currentProcessIdentity();
    EXPECT_TRUE (velmora::platform::isProcessIdentityAlive (own));

    // The same id with another start time is a different (earlier or later) process.
    const auto pid = own.upToFirstOccurrenceOf (" ", false, false);
    const auto start = own.fromFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    for (const auto& other : juce::StringArray { pid + " " + juce::String (start + 1), deadOwner, juce::String(), "abc def", pid })
        EXPECT_FALSE (velmora::platform::isProcessIdentityAlive (other)) << other;
}

// Export workspaces ("Velmora-export-<id>", the song's copy inside): those of ended editors go at
// once, those without an owner record only past the grace period; a running editor's, a link, a
// name of another shape and another user's stay. Nothing of them is counted as a worker folder.
TEST (IsolatedLeftovers, ExportWorkspacesOfEndedEditorsGo)
{
    Leftovers l;
    const auto workspace = [&l] (int n) { return l.temp.getChildFile ("Velmora-export-" + identifier (n)); };
    const auto make = [&] (int n, const juce::String& owner)
    {
        workspace (n).createDirectory();
        workspace (n).getChildFile ("song.json").replaceWithText ("{}");
        workspace (n).getChildFile ("job.xml").replaceWithText ("<AudioExportJob/>");
        workspace (n).getChildFile (".velmora-999999999-0123456789abcdef.tmp").replaceWithText ("half");
        if (owner.isNotEmpty())
            workspace (n).getChildFile (IsolatedLeftovers::ownerFileName).replaceWithText (owner);
    };
    make (1, deadOwner);                                      // killed editor
    make (2, velmora::platform::currentProcessIdentity());    // running editor
    make (3, {});                                             // no owner record
    l.temp.getChildFile ("Velmora-export-smoke.log").replaceWithText ("log");
    l.temp.getChildFile ("Velmora-export-not-an-id").createDirectory();
    const auto elsewhere = l.root.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    elsewhere.getChildFile (IsolatedLeftovers::ownerFileName).replaceWithText (deadOwner);
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), workspace (4).getFullPathName().toRawUTF8()), 0);
    const bool canChown = ::geteuid() == 0;
    if (canChown)
    {
        make (5, deadOwner);
        ASSERT_EQ (::chown (workspace (5).getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }

    auto removed = IsolatedLeftovers::removeStale (l.temp, l.shm, 1.0e9);
    EXPECT_EQ (removed.exportWorkspaces, 1);
    EXPECT_EQ (removed.folders, 0);
    EXPECT_FALSE (workspace (1).exists());
    EXPECT_TRUE (workspace (2).getChildFile ("song.json").existsAsFile());
    EXPECT_TRUE (workspace (3).getChildFile ("song.json").existsAsFile());

    removed = IsolatedLeftovers::removeStale (l.temp, l.shm, -1.0);
    EXPECT_EQ (removed.exportWorkspaces, 1);
    EXPECT_FALSE (workspace (3).exists());
    EXPECT_TRUE (workspace (2).getChildFile ("song.json").existsAsFile());
    EXPECT_TRUE (workspace (4).isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile (IsolatedLeftovers::ownerFileName).existsAsFile());
    EXPECT_TRUE (l.temp.getChildFile ("Velmora-export-smoke.log").existsAsFile());
    EXPECT_TRUE (l.temp.getChildFile ("Velmora-export-not-an-id").isDirectory());
    if (canChown)
        EXPECT_TRUE (workspace (5).isDirectory());
}
