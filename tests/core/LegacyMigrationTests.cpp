#include "TestAppData.h"

#include "core/AppData.h"
#include "core/LegacyMigration.h"

#include <sys/stat.h>

using velmora::test::ScopedEnv;

namespace
{
// A private home folder: legacy data under ~/.config/<release> and ~/.quenfield, the current
// application-data folder at ~/.config/Velmora.
class LegacyMigrationTest : public ::testing::Test
{
protected:
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("velmora-test-home-" + juce::Uuid().toString());
    bool homeCreated = home.createDirectory().wasOk();
    ScopedEnv homeEnv { "HOME", home.getFullPathName().toRawUTF8() };
    ScopedEnv configEnv { "XDG_CONFIG_HOME", nullptr };
    ScopedEnv appDataEnv { "VELMORA_APPDATA", nullptr };

    ~LegacyMigrationTest() override { home.deleteRecursively(); }

    juce::File legacy (const juce::String& relative) const { return home.getChildFile (".config").getChildFile (relative); }
    juce::File target (const juce::String& relative) const { return appDataDirectory().getChildFile (relative); }

    static void put (const juce::File& f, const juce::String& text)
    {
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText (text));
    }

    static juce::String read (const juce::File& f) { return f.loadFileAsString(); }
};
} // namespace

TEST_F (LegacyMigrationTest, DefaultFolderIsBesideTheLegacyFolders)
{
    EXPECT_EQ (appDataDirectory(), home.getChildFile (".config/Velmora"));
    EXPECT_EQ (legacyAppDataRoot(), home.getChildFile (".config"));
}

TEST_F (LegacyMigrationTest, EarlierSourcesWinForEveryFile)
{
    put (legacy ("Dorvane/Dorvane.settings"), "dorvane settings");
    put (legacy ("Pellorin/Pellorin.settings"), "pellorin settings");
    put (legacy ("Pellorin/Pellorin.auth"), "pellorin auth");
    put (legacy ("Skellan/recent-files.json"), "skellan recent");
    put (legacy ("Quenfield/recent-files.json"), "quenfield recent");
    put (legacy ("Brintmoor/plugin-usage.xml"), "brintmoor usage");
    put (legacy ("Dorvane/unlisted.txt"), "not migrated");

    migrateLegacyAppData();

    EXPECT_EQ (read (target ("Velmora.settings")), "dorvane settings");
    EXPECT_EQ (read (target ("Velmora.auth")), "pellorin auth");
    EXPECT_EQ (read (target ("recent-files.json")), "quenfield recent");
    EXPECT_EQ (read (target ("plugin-usage.xml")), "brintmoor usage");
    EXPECT_FALSE (target ("unlisted.txt").exists());
    EXPECT_FALSE (target ("instrument-templates.json").exists());

    // Legacy folders are left as they were.
    EXPECT_EQ (read (legacy ("Pellorin/Pellorin.settings")), "pellorin settings");
}

TEST_F (LegacyMigrationTest, WholeFolderReleasesComeFirst)
{
    put (legacy ("Tressane/recent-files.json"), "tressane recent");
    put (legacy ("Tressane/Tressane.settings"), "tressane settings");
    put (legacy ("Tressane/presets/a.preset"), "tressane preset");
    put (legacy ("Caddawin/Caddawin.settings"), "caddawin settings");
    put (legacy ("Caddawin/presets/b.preset"), "caddawin preset");
    put (legacy ("Caddawin/vst-collections.json"), "caddawin collections");
    put (legacy ("Dorvane/Dorvane.settings"), "dorvane settings");
    put (legacy ("Dorvane/recent-files.json"), "dorvane recent");
    put (legacy ("Dorvane/vst-collections.json"), "dorvane collections");

    migrateLegacyAppData();

    EXPECT_EQ (read (target ("Velmora.settings")), "tressane settings");
    EXPECT_EQ (read (target ("recent-files.json")), "tressane recent");
    EXPECT_EQ (read (target ("vst-collections.json")), "caddawin collections");
    // A folder present in both whole-folder releases comes from the first one, unmerged.
    EXPECT_EQ (read (target ("presets/a.preset")), "tressane preset");
    EXPECT_FALSE (target ("presets/b.preset").exists());
    EXPECT_EQ (read (target ("Caddawin.settings")), "caddawin settings");
}

TEST_F (LegacyMigrationTest, ExistingFilesStayByteIdentical)
{
    const juce::String existing = "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"ui.language\" val=\"German\"/></PROPERTIES>\r\n";
    ASSERT_TRUE (appDataDirectory().createDirectory());
    ASSERT_TRUE (target ("Velmora.settings").replaceWithData (existing.toRawUTF8(), existing.getNumBytesAsUTF8()));
    const auto before = target ("Velmora.settings").getLastModificationTime();

    put (legacy ("Dorvane/Dorvane.settings"), "dorvane settings");
    put (legacy ("Tressane/Tressane.settings"), "tressane settings");
    put (legacy ("Quenfield/recent-files.json"), "quenfield recent");

    migrateLegacyAppData();
    migrateLegacyAppData(); // every start runs it again

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target ("Velmora.settings").loadFileAsData (bytes));
    EXPECT_EQ (bytes, juce::MemoryBlock (existing.toRawUTF8(), existing.getNumBytesAsUTF8()));
    EXPECT_EQ (target ("Velmora.settings").getLastModificationTime(), before);
    EXPECT_EQ (read (target ("recent-files.json")), "quenfield recent");

    // Nothing half-copied is left behind.
    for (const auto& entry : juce::RangedDirectoryIterator (appDataDirectory(), true, ".migrating-*",
                                                            juce::File::findFilesAndDirectories))
        ADD_FAILURE() << entry.getFile().getFullPathName();
}

TEST_F (LegacyMigrationTest, PrivateLegacyFilesStayPrivate)
{
    // An existing application-data folder that others may enter: the copy alone must keep the
    // sign-in file private.
    ASSERT_TRUE (appDataDirectory().createDirectory());
    ASSERT_EQ (::chmod (appDataDirectory().getFullPathName().toRawUTF8(), 0755), 0);
    put (legacy ("Pellorin/Pellorin.auth"), "pellorin auth");
    put (legacy ("Pellorin/recent-files.json"), "pellorin recent");
    ASSERT_EQ (::chmod (legacy ("Pellorin/Pellorin.auth").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::chmod (legacy ("Pellorin/recent-files.json").getFullPathName().toRawUTF8(), 0644), 0);

    migrateLegacyAppData();

    const auto modeOf = [] (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    };
    EXPECT_EQ (read (target ("Velmora.auth")), "pellorin auth");
    EXPECT_EQ (modeOf (target ("Velmora.auth")), 0600);
    EXPECT_EQ (read (target ("recent-files.json")), "pellorin recent");
    EXPECT_EQ (modeOf (target ("recent-files.json")) & 0600, 0600);
}

TEST_F (LegacyMigrationTest, BackupFoldersMergeByProjectName)
{
    put (legacy ("Dorvane/backups/Song A/1.vlmx"), "dorvane A");
    put (home.getChildFile (".quenfield/Song A/2.vlmx"), "quenfield-home A");
    put (home.getChildFile (".quenfield/Song B/1.vlmx"), "quenfield-home B");
    put (legacy ("Pellorin/backups/Song C/1.vlmx"), "pellorin C");
    put (target ("backups/Song C/mine.vlmx"), "current C");

    migrateLegacyAppData();

    EXPECT_EQ (read (target ("backups/Song A/1.vlmx")), "dorvane A");
    EXPECT_FALSE (target ("backups/Song A/2.vlmx").exists());
    EXPECT_EQ (read (target ("backups/Song B/1.vlmx")), "quenfield-home B");
    EXPECT_EQ (read (target ("backups/Song C/mine.vlmx")), "current C");
    EXPECT_FALSE (target ("backups/Song C/1.vlmx").exists());
}

TEST_F (LegacyMigrationTest, IsolatedAppDataOnlyCreatesTheFolder)
{
    put (legacy ("Dorvane/Dorvane.settings"), "dorvane settings");
    const auto isolated = home.getChildFile ("isolated/appdata");
    ScopedEnv env ("VELMORA_APPDATA", isolated.getFullPathName().toRawUTF8());

    migrateLegacyAppData();

    EXPECT_TRUE (isolated.isDirectory());
    EXPECT_EQ (isolated.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (home.getChildFile (".config/Velmora").exists());
}
