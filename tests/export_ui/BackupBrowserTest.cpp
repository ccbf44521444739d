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

    // Every text the status label is given, in order, also those a later one replaces at once: the
    // label keeps its text in a juce::Value, here one that remembers each value set.
    struct RecordingSource final : juce::Value::ValueSource
    {
        juce::var getValue() const override { return current; }
        void setValue (const juce::var& newValue) override
        {
            current = newValue;
            seen.add (newValue.toString());
        }
        juce::var current;
        juce::StringArray seen;
    };

    RecordingSource* recordStatusTexts()
    {
        // The status label is the one showing the status text (made unique by an empty folder).
        editor.manager.backupFolder().deleteRecursively();
        browser.refresh();
        juce::Label* status = nullptr;
        for (auto* child : browser.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == browser.getStatusText())
                status = label;
        if (status == nullptr)
            return nullptr;
        auto* source = new RecordingSource();
        source->current = status->getText();
        status->getTextValue().referTo (juce::Value (source));
        return source;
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

    // The count line a refresh writes before its selection of the newest replaces it with that
    // backup's line: every text the status label is given, in order.
    auto* const texts = recordStatusTexts();
    ASSERT_NE (texts, nullptr) << "no label shows the status text";
    writeBackup ("a", 20);
    writeBackup ("b", 10);
    writeBackup ("c", 5);
    texts->seen.clear();
    browser.refresh();
    EXPECT_EQ (browser.getItems().size(), 3);
    ASSERT_EQ (texts->seen.size(), 2) << texts->seen.joinIntoString (" / ");
    EXPECT_EQ (texts->seen[0], "3 backups found. Select one to preview.");
    EXPECT_TRUE (texts->seen[1].startsWith ("Previewing: ")) << texts->seen[1];

    editor.manager.backupFolder().deleteRecursively();
    writeBackup ("only", 5);
    texts->seen.clear();
    browser.refresh();
    ASSERT_EQ (texts->seen.size(), 2) << texts->seen.joinIntoString (" / ");
    EXPECT_EQ (texts->seen[0], "1 backup found. Select it to preview.");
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

// The layout at its full size and in windows too small for it: bands cut short from the top down,
// the buttons placed from the right edge and cut from the left, no size below 0. The bounds are
// worked out by hand from the layout rules (16 margin; title 24, folder 18, gap 6, status 18,
// gap 8; buttons 34 high; list 52 % less 8, gap 16; Close 90, Restore 100, Open Folder 110,
// Refresh 86, gaps 8).
TEST_F (BackupBrowserTest, LayoutCutsBandsFromTheTopAndButtonsFromTheRight)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int width, height;
        R title, folder, status, list, preview, refresh, openFolder, restore, close;
    };
    const Case cases[] {
        { 900, 560, { 16, 16, 868, 24 }, { 16, 40, 868, 18 }, { 16, 64, 868, 18 }, { 16, 90, 443, 420 }, { 475, 90, 409, 420 },
          { 474, 510, 86, 34 }, { 568, 510, 110, 34 }, { 686, 510, 100, 34 }, { 794, 510, 90, 34 } },
        { 300, 200, { 16, 16, 268, 24 }, { 16, 40, 268, 18 }, { 16, 64, 268, 18 }, { 16, 90, 131, 60 }, { 163, 90, 121, 60 },
          { 16, 150, 0, 34 }, { 16, 150, 62, 34 }, { 86, 150, 100, 34 }, { 194, 150, 90, 34 } },
        { 120, 90, { 16, 16, 88, 24 }, { 16, 40, 88, 18 }, { 16, 64, 88, 10 }, { 16, 74, 37, 0 }, { 69, 74, 35, 0 },
          { 16, 74, 0, 0 }, { 16, 74, 0, 0 }, { 16, 74, 0, 0 }, { 16, 74, 88, 0 } },
        { 10, 10, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 },
          { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 }, { 16, 16, 0, 0 } },
    };
    // The children in the order the browser adds them: title, folder and status labels, list,
    // preview, then the buttons.
    const auto& children = browser.getChildren();
    ASSERT_EQ (children.size(), 9);
    ASSERT_EQ (children[3], &browser.getListBox());
    ASSERT_EQ (children[5], &browser.getRefreshButton());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        browser.setSize (c.width, c.height);
        const std::pair<const char*, R> expected[] = {
            { "title", c.title },     { "folder", c.folder },          { "status", c.status },   { "list", c.list },
            { "preview", c.preview }, { "Refresh", c.refresh },        { "Open Folder", c.openFolder },
            { "Restore", c.restore }, { "Close", c.close },
        };
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (children[i]->getBounds().toString(), expected[i].second.toString()) << expected[i].first;
    }
    EXPECT_EQ (browser.getListBox().getRowHeight(), 44);
}
