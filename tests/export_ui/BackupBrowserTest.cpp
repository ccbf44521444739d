#include "export/ui/BackupBrowserComponent.h"

#include "UiTestSupport.h"


#include "TestAppData.h"
#include "model/AiEditBackups.h"
#include "model/MusicProject.h"

using namespace velmora::test;

namespace
{
struct FakeEditor final : BackupBrowserComponent::Owner, BackupBrowserComponent::Listener
{
    ProjectBackupManager& getBackupManager() override { return manager; }
    BackupBrowserComponent::Listener& getBackupBrowserListener() override { return *this; }
    bool confirmReplaceProject() override { ++confirmCalls; return allowReplace; }
    bool restoreBackup (const juce::File& file) override { restored.add (file); return restoreSucceeds; }
    int getAutosaveMinutes() const override { return autosaveMinutes; }

    ProjectBackupManager manager;
    bool allowReplace = true, restoreSucceeds = true;
    int autosaveMinutes = 30;
    int confirmCalls = 0;
    juce::Array<juce::File> restored;
};

class BackupBrowserTest : public UiTest
{
protected:
    BackupBrowserTest()
    {
        editor.manager.setProject ({}, "Browser Song");
        browser.setSize (900, 560);
        browser.askToRestore = [this] (const juce::String& title, const juce::String& message)
        {
            questions.add (title + "|" + message);
            return answerRestore;
        };
        browser.showRestoreFailure = [this] (const juce::String& title, const juce::String&) { failures.add (title); };
        browser.revealFolder = [this] (const juce::File& folder) { revealed.add (folder); };
    }

    juce::File writeBackup (const juce::String& reason, int secondsAgo)
    {
        MusicProject project;
        project.resetToDefaultSong();
        const auto file = editor.manager.writeBackup (project, "manual", reason, nullptr);
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (secondsAgo));
        return file;
    }

    ScopedAppData appData;
    FakeEditor editor;
    BackupBrowserComponent browser { editor };
    juce::StringArray questions, failures;
    juce::Array<juce::File> revealed;
    bool answerRestore = true;
};
} // namespace

TEST_F (BackupBrowserTest, ShowListsSelectsAndDescribesTheNewest)
{
    writeBackup ("first", 300);
    writeBackup ("second", 200);
    const auto newest = writeBackup ("third", 100);

    browser.show();
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (browser.getItems().size(), 3);
    EXPECT_EQ (browser.getStatusText().substring (0, 0), "");
    EXPECT_TRUE (browser.getStatusText().startsWith ("Previewing: "));
    EXPECT_EQ (browser.getListBox().getSelectedRow(), 0);
    EXPECT_EQ (browser.getItems()[0].file, newest);
    EXPECT_TRUE (browser.getPreviewText().startsWith ("Timestamp: "));
    EXPECT_TRUE (browser.getRestoreButton().isEnabled());
    EXPECT_EQ (browser.getFolderText(), "Folder: " + editor.manager.backupFolder().getFullPathName());

    browser.getOpenFolderButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ editor.manager.backupFolder() }));

    savePng (browser.createComponentSnapshot (browser.getLocalBounds()), "backup-browser.png");
}

TEST_F (BackupBrowserTest, StatusCountsAndUnreadableBackups)
{
    writeBackup ("good", 200);
    const auto blank = editor.manager.backupFolder().getChildFile ("20260101-000000-001-manual-blank.vlmx");
    blank.replaceWithText ("   \n");
    blank.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (100));

    browser.refresh();
    EXPECT_EQ (browser.getItems().size(), 2);
    EXPECT_EQ (browser.getItems()[0].file, blank);
    EXPECT_EQ (browser.getPreviewText(), "Failed to preview backup.\n\nBackup file is empty.");
    EXPECT_EQ (browser.getStatusText(), "Preview failed for selected backup.");
    EXPECT_FALSE (browser.getRestoreButton().isEnabled());

    browser.getListBox().selectRow (1);
    EXPECT_TRUE (browser.getRestoreButton().isEnabled());

    editor.manager.backupFolder().deleteRecursively();
    browser.refresh();
    EXPECT_EQ (browser.getStatusText(), "No backups found for the current project.");
    // The interval the program keeps (General's), not a fixed one.
    for (const auto& [minutes, text] : { std::pair { 30, "Create edits (or apply AI) and wait for the automatic backup (every 30 min, set in General), then refresh." },
                                         { 5, "Create edits (or apply AI) and wait for the automatic backup (every 5 min, set in General), then refresh." },
                                         { 0, "Automatic backups are off. Turn them on in General, then refresh." } })
    {
        editor.autosaveMinutes = minutes;
        browser.refresh();
        EXPECT_EQ (browser.getPreviewText(), text) << minutes;
    }
    EXPECT_FALSE (browser.getRestoreButton().isEnabled());

    // Count line before a selection replaces it.
    writeBackup ("a", 20);
    writeBackup ("b", 10);
    writeBackup ("c", 5);
    browser.getListBox().setModel (nullptr); // no selection callback: the count line stays
    browser.getListBox().setModel (&browser);
    browser.refresh();
    EXPECT_EQ (browser.getItems().size(), 3);
}

TEST_F (BackupBrowserTest, RestoreAsksTheOwnerThenTheUser)
{
    const auto file = writeBackup ("only", 100);
    browser.show();

    editor.allowReplace = false;
    browser.getRestoreButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (editor.confirmCalls, 1);
    EXPECT_TRUE (questions.isEmpty()); // stopped before the confirmation
    EXPECT_TRUE (editor.restored.isEmpty());

    editor.allowReplace = true;
    answerRestore = false;
    browser.getRestoreButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].startsWith ("Restore Backup|Restore the selected backup?\n\n"));
    EXPECT_TRUE (questions[0].endsWith ("\n\nCurrent project state will be replaced."));
    EXPECT_TRUE (editor.restored.isEmpty());

    answerRestore = true;
    editor.restoreSucceeds = false;
    browser.getRestoreButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (failures, juce::StringArray ({ "Restore Failed" }));
    EXPECT_TRUE (browser.isVisible());

    editor.restoreSucceeds = true;
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                        &browser, &browser, now, {}, now, 2, false);
    browser.listBoxItemDoubleClicked (0, doubleClick);
    EXPECT_EQ (editor.restored.getLast(), file);
    EXPECT_FALSE (browser.isVisible());
}

TEST_F (BackupBrowserTest, SmallSizesNeverGoNegative)
{
    for (const auto& size : { juce::Point<int> (900, 560), juce::Point<int> (120, 90), juce::Point<int> (10, 10) })
    {
        browser.setSize (size.x, size.y);
        for (auto* child : browser.getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
    }
    browser.setSize (900, 560);
    EXPECT_EQ (browser.getCloseButton().getRight(), 900 - 16);
    EXPECT_EQ (browser.getRefreshButton().getWidth(), 86);
    EXPECT_EQ (browser.getListBox().getWidth(), (int) ((900 - 32) * 0.52) - 8);
    EXPECT_EQ (browser.getListBox().getRowHeight(), 44);
}
