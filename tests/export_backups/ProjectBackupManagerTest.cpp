#include "export/ProjectBackupManager.h"
#include "model/AiEditBackups.h"
#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
constexpr const char* fixedStamp = "20261214-101500-042";

class BackupTest : public AppDataTest
{
protected:
    BackupTest()
        : home (appData().getChildFile ("home")),
          homeEnv ("HOME", (home.createDirectory(), home.getFullPathName().toRawUTF8()))
    {
        setAiEditBackupStampForTesting ([] { return juce::String (fixedStamp); });
        manager.setProject ({}, "Song");
    }

    ~BackupTest() override { setAiEditBackupStampForTesting ({}); }

    // A file in the project's folder, last modified the given seconds ago.
    juce::File oldFile (const juce::String& name, int secondsAgo)
    {
        const auto file = manager.backupFolder().getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (project.toJsonText());
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
        return file;
    }

    const juce::File home;
    ScopedEnv homeEnv;
    MusicProject project;
    ProjectBackupManager manager;
};
} // namespace

TEST_F (BackupTest, FolderNamesAndTokens)
{
    const std::pair<const char*, const char*> folders[] = {
        { "My..Song: Final", "My_Song_ Final" },
        { ".", "Untitled" },
        { "...", "Untitled" },
        { "a...b", "a_.b" },
        { "  ", "Untitled" },
        { "a/b\\c", "a_b_c" },
    };
    for (const auto& [name, folder] : folders)
    {
        manager.setProject ({}, name);
        EXPECT_EQ (manager.backupFolder(), backupsRootFolder().getChildFile (folder)) << name;
        EXPECT_EQ (manager.backupFolder().getParentDirectory(), backupsRootFolder()) << name;

        // An AI edit of the same project lands in the same folder.
        ProjectUndoManager undo;
        undo.projectName = manager.getProjectName();
        EXPECT_EQ (getBackupFolder (undo), manager.backupFolder()) << name;
    }

    const std::pair<const char*, const char*> tokens[] = {
        { "Apply: Add drums", "apply_-add-drums" },
        { "", "" },
        { "  Two  Words  ", "two-words" },
        { "x -- y", "x-y" },
        { "a..b", "a_b" },
    };
    for (const auto& [text, token] : tokens)
        EXPECT_EQ (normaliseBackupToken (text), juce::String (token)) << text;
}

TEST_F (BackupTest, WritesNameAndListsEveryKind)
{
    const auto ai = manager.writeAiBackup (project, "");
    EXPECT_EQ (ai.getFileName(), juce::String (fixedStamp) + "-ai-ai-apply.vlmx");
    EXPECT_EQ (ai.loadFileAsString(), project.toJsonText());

    const auto drums = manager.writeAiBackup (project, "Apply: Add drums");
    EXPECT_EQ (drums.getFileName(), juce::String (fixedStamp) + "-ai-apply_-add-drums.vlmx");

    const auto target = appData().getChildFile ("Song.vlmx");
    const auto first = manager.writeAutosaveBackup (project, target);
    const auto second = manager.writeAutosaveBackup (project, target);
    EXPECT_TRUE (first.projectSaved && first.backupWritten && second.projectSaved && second.backupWritten);
    EXPECT_EQ (target.loadFileAsString(), project.toJsonText());
    EXPECT_TRUE (manager.backupFolder().getChildFile (juce::String (fixedStamp) + "-autosave-scheduled-save(2).vlmx").existsAsFile());
    EXPECT_TRUE (manager.writeManualBackup (project, "before-restore"));

    oldFile ("notes.vlmx", 10);
    oldFile ("20260101-120000-word.vlmx", 20);

    juce::StringArray listed;
    for (const auto& item : manager.listBackups())
        listed.add (item.kind + "|" + item.reason);
    listed.sort (false);
    EXPECT_EQ (listed, juce::StringArray ({ "ai|ai apply", "ai|apply add drums", "autosave|scheduled save",
                                            "autosave|scheduled save(2)", "manual|before restore",
                                            "snapshot|notes", "snapshot|word" }));

    const auto items = manager.listBackups();
    ASSERT_EQ (items.size(), 7);
    for (int i = 1; i < items.size(); ++i)
        EXPECT_GE (items[i - 1].modified, items[i].modified);
    EXPECT_EQ (items.getLast().reason, "word"); // oldest last

    BackupListItem row;
    row.modified = juce::Time (2026, 0, 2, 3, 4, 5);
    row.kind = "autosave";
    row.reason = "scheduled save";
    EXPECT_EQ (formatBackupListRow (row), "2026-01-02 03:04:05  [Auto backup]  scheduled save");
    EXPECT_EQ (backupKindLabel ("odd"), "odd");
    EXPECT_EQ (backupKindLabel (""), "Snapshot");
}

TEST_F (BackupTest, PruningKeepsTheNewestWithinTheLimit)
{
    manager.setMaxBackupsPerProject (3);
    EXPECT_EQ (manager.getMaxBackupsPerProject(), 5);
    manager.setMaxBackupsPerProject (900);
    EXPECT_EQ (manager.getMaxBackupsPerProject(), 500);
    manager.setMaxBackupsPerProject (5);

    juce::Array<juce::File> older;
    for (int i = 0; i < 5; ++i)
        older.add (oldFile ("older-" + juce::String (i) + ".vlmx", 100 * (i + 1)));
    const auto hidden = manager.backupFolder().getChildFile ("keep.txt");
    hidden.replaceWithText ("not a backup");

    const auto written = manager.writeManualBackup (project, {});
    EXPECT_TRUE (written);
    EXPECT_EQ (manager.backupFolder().findChildFiles (juce::File::findFiles, false, "*.vlmx").size(), 5);
    EXPECT_FALSE (older[4].exists()); // the oldest
    EXPECT_TRUE (older[3].exists());
    EXPECT_TRUE (hidden.exists());
}

TEST_F (BackupTest, LegacyFoldersAreListedOnceBehindTheMainOne)
{
    const auto main = oldFile ("20260101-120000-001-manual-x.vlmx", 50);
    const auto legacy = home.getChildFile (".quenfield/backups/Song");
    legacy.createDirectory();
    legacy.getChildFile (main.getFileName()).replaceWithText ("{}");
    legacy.getChildFile ("20250101-120000-001-autosave-old.vlmx").replaceWithText ("{}");

    const auto items = manager.listBackups();
    ASSERT_EQ (items.size(), 2);
    juce::Array<juce::File> files;
    for (const auto& i : items)
        files.add (i.file);
    EXPECT_TRUE (files.contains (main));
    EXPECT_TRUE (files.contains (legacy.getChildFile ("20250101-120000-001-autosave-old.vlmx")));
}

TEST_F (BackupTest, DescribeAndLoadReportWhatIsWrong)
{
    const auto folder = manager.backupFolder();
    folder.createDirectory();
    const auto blank = folder.getChildFile ("blank.vlmx");
    blank.replaceWithText ("  \n ");
    const auto empty = folder.getChildFile ("empty.vlmx");
    empty.replaceWithText ("{}");

    struct Case { juce::File file; const char* error; };
    const Case cases[] = {
        { blank, "Backup file is empty." },
        { empty, "Backup file format is invalid." },
        { folder.getChildFile ("missing.vlmx"), "Backup file not found." },
    };
    for (const auto& c : cases)
    {
        const auto entry = ProjectBackupManager::describeBackup (c.file);
        EXPECT_FALSE (entry.valid);
        EXPECT_EQ (entry.error, juce::String (c.error)) << c.file.getFileName();
    }
    juce::String error;
    MusicProject target;
    EXPECT_FALSE (ProjectBackupManager::loadBackupFile (folder.getChildFile ("missing.vlmx"), target, &error));
    EXPECT_EQ (error, "Backup file does not exist.");

    project.resetToDefaultSong();
    project.tracks[0].muted = true;
    const auto good = manager.writeAiBackup (project, "Add drums");
    const auto entry = ProjectBackupManager::describeBackup (good);
    ASSERT_TRUE (entry.valid) << entry.error;
    EXPECT_EQ (entry.kind, "ai");
    EXPECT_EQ (entry.summary, "add drums");
    EXPECT_EQ (entry.trackCount, (int) project.tracks.size());
    EXPECT_EQ (entry.songEndTick, project.getContentEndTick());
    EXPECT_TRUE (entry.details.startsWith ("Timestamp: " + entry.timeText + "\nType: AI edit\nSummary: add drums\n\nTempo: "));
    EXPECT_TRUE (entry.details.contains ("\nPPQ: 480\n"));
    EXPECT_TRUE (entry.details.contains ("1. " + project.tracks[0].name + " ["));
    EXPECT_TRUE (entry.details.contains (" Muted\n"));

    MusicProject loaded;
    EXPECT_TRUE (ProjectBackupManager::loadBackupFile (good, loaded, &error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (loaded.toJsonText(), project.toJsonText());
}

TEST_F (BackupTest, AutosaveWritesItsBackupWhenTheProjectCannotBeSaved)
{
    const auto blocker = appData().getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    const auto result = manager.writeAutosaveBackup (project, blocker.getChildFile ("Song.vlmx"));
    EXPECT_FALSE (result.projectSaved);
    EXPECT_TRUE (result.backupWritten);
}

TEST_F (BackupTest, BaselineDecidesUnsavedChanges)
{
    project.changeCounter = 4;
    EXPECT_FALSE (manager.hasChangesSinceBackup (project)); // no baseline yet
    manager.ensureBaseline (project);
    EXPECT_FALSE (manager.hasChangesSinceBackup (project));
    project.changeCounter = 5;
    EXPECT_TRUE (manager.hasChangesSinceBackup (project));
    manager.ensureBaseline (project); // keeps the first baseline
    EXPECT_TRUE (manager.hasChangesSinceBackup (project));
    manager.resetBaseline (project);
    EXPECT_FALSE (manager.hasChangesSinceBackup (project));

    auto copy = manager; // the scheduled save copies the whole manager
    EXPECT_EQ (copy.backupFolder(), manager.backupFolder());
}
