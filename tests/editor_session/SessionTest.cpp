#include "../editor/EditorTestSupport.h"
#include "editor/async/TransientToast.h"

#include "core/CrashRecovery.h"
#include "core/SettingsFile.h"
#include "export/ProjectBackupManager.h"

using namespace velmora::test;

namespace
{
// A windowless editor acting as the full application's, with a clock and mouse the test sets.
class Session : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        actAsFullApplication();
    }

    void actAsFullApplication()
    {
        editor->fullApplication = true;
        editor->crashRecoveryEnabled = true;
        editor->highResolutionClock = [this] { return clockMs; };
        editor->isMouseButtonHeld = [this] { return buttonHeld; };
    }

    void edit (const juce::String& name = "Renamed")
    {
        song().beginUndoableEdit ("edit");
        song().tracks[0].name = name;
        editor->projectChanged (true);
    }

    // One tick after the clock moved on; waits for a write the tick started.
    void tickAt (double ms)
    {
        clockMs = ms;
        editor->autosaveCrashRecovery();
        pumpUntil ([this] { return ! editor->recoverySaveBusy->load(); });
        pump (20);
    }

    juce::File recovery() const { return CrashRecovery::recoveryFile(); }
    juce::File recoveredFolder() const { return appData.folder().getChildFile ("recovered-projects"); }

    static void writeSettings (bool autoResume)
    {
        SettingsFile settings;
        settings.setValue ("project.autoResumeExplicit", autoResume);
        settings.saveIfNeeded();
    }

    juce::File writeSong (const juce::String& name)
    {
        MusicProject project;
        project.tracks[0].name = name;
        auto file = appData.folder().getChildFile (name + ".vlmx");
        file.replaceWithText (project.toJsonText());
        return file;
    }

    double clockMs = 100000.0;
    bool buttonHeld = false;
};
} // namespace

TEST_F (Session, RecoveryFileIsWrittenAfterFiveIdleSecondsAndThirtyApart)
{
    editor->lastRecoverySaveGeneration = editor->projectGeneration; // as after a load
    tickAt (200000.0);
    EXPECT_FALSE (recovery().exists()) << "a song not edited since the load is not written";

    clockMs = 300000.0;
    edit ("First");
    tickAt (304000.0);
    EXPECT_FALSE (recovery().exists()) << "4 s after the edit";
    tickAt (305000.0);
    ASSERT_TRUE (recovery().existsAsFile());
    EXPECT_TRUE (recovery().loadFileAsString().contains ("First"));

    clockMs = 306000.0;
    edit ("Second");
    tickAt (334000.0);
    EXPECT_FALSE (recovery().loadFileAsString().contains ("Second")) << "29 s after the last write";
    tickAt (335000.0);
    EXPECT_TRUE (recovery().loadFileAsString().contains ("Second"));
}

TEST_F (Session, NothingIsWrittenWhileBusy)
{
    clockMs = 1000.0;
    edit();
    auto& transport = editor->getTransport();

    const std::vector<std::pair<const char*, std::function<void (bool)>>> busyStates {
        { "playing", [&] (bool on) { transport.playState.store (on ? 1 : 0); } },
        { "recording", [&] (bool on) { transport.recording.store (on); } },
        { "mouse button held", [&] (bool on) { buttonHeld = on; } },
        { "rebuild running", [&] (bool on) { editor->rebuildPending.store (on); } },
        { "write in flight", [&] (bool on) { editor->recoverySaveBusy->store (on); } },
    };
    for (const auto& [name, setBusy] : busyStates)
    {
        SCOPED_TRACE (name);
        setBusy (true);
        clockMs += 60000.0;
        editor->autosaveCrashRecovery();
        EXPECT_FALSE (recovery().exists());
        setBusy (false);
    }

    tickAt (clockMs + 60000.0);
    EXPECT_TRUE (recovery().existsAsFile());
}

TEST_F (Session, EarlierRecoveryFileIsSecuredBeforeItIsOverwritten)
{
    recovery().replaceWithText ("{\"earlier\": \"unsaved work\"}");
    clockMs = 1000.0;
    edit ("Now");
    tickAt (10000.0);

    const auto copies = recoveredFolder().findChildFiles (juce::File::findFiles, false, "Recovery-*.vlmx");
    ASSERT_EQ (copies.size(), 1);
    EXPECT_EQ (copies[0].loadFileAsString(), "{\"earlier\": \"unsaved work\"}");
    EXPECT_TRUE (recovery().loadFileAsString().contains ("Now"));
    EXPECT_EQ (editor->getProjectManager().getRecentFiles()[0], copies[0].getFullPathName());
}

TEST_F (Session, UnsafeRecoveryFileIsNeverOverwritten)
{
    recovery().replaceWithText ("{\"earlier\": \"unsaved work\"}");
    recoveredFolder().replaceWithText ("a file where the folder should be");
    clockMs = 1000.0;
    edit ("Now");
    tickAt (10000.0);
    editor->writeCrashRecoveryFileNow();
    EXPECT_FALSE (editor->recoveryFileSafe);
    EXPECT_EQ (recovery().loadFileAsString(), "{\"earlier\": \"unsaved work\"}");

    editor.reset();
    EXPECT_TRUE (recovery().existsAsFile()) << "the only copy stays at exit";
}

TEST_F (Session, CleanExitDeletesTheFileAndACancelledWriteLeavesNone)
{
    clockMs = 1000.0;
    edit();
    tickAt (10000.0);
    ASSERT_TRUE (recovery().existsAsFile());
    editor.reset();
    EXPECT_FALSE (recovery().exists());

    // A write that reaches its rename after the exit set the flag does not bring the file back.
    std::atomic<bool> cancelled { true };
    EXPECT_FALSE (CrashRecovery::writeRecoveryText ("{\"late\": true}", &cancelled));
    EXPECT_FALSE (recovery().exists());
    EXPECT_TRUE (recovery().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*tmp*").isEmpty());
}

TEST_F (Session, UiShotWritesOnlyOnRequest)
{
    editor->crashRecoveryEnabled = false; // as with "--ui-shot"
    clockMs = 1000.0;
    edit();
    tickAt (100000.0);
    EXPECT_FALSE (recovery().exists());
    editor->writeCrashRecoveryFileNow();
    EXPECT_TRUE (recovery().existsAsFile());
}

TEST_F (Session, StartupKeepsTheTenNewestCopiesAndThisStartsOne)
{
    ASSERT_TRUE (recoveredFolder().createDirectory());
    // Twelve copies newer than the one this start makes: it would be the 13th, yet it stays.
    const auto base = juce::Time::getCurrentTime() + juce::RelativeTime::days (1);
    for (int i = 0; i < 12; ++i)
    {
        auto copy = recoveredFolder().getChildFile ("Recovery-" + juce::String (i) + ".vlmx");
        copy.replaceWithText ("{\"copy\": " + juce::String (i) + "}");
        copy.setLastModificationTime (base + juce::RelativeTime::minutes (i));
    }
    recovery().replaceWithText ("{\"crashed\": true}");
    recovery().setLastModificationTime (base - juce::RelativeTime::days (1));
    writeSettings (false);

    editor->restoreStartupSession (recovery());
    auto copies = recoveredFolder().findChildFiles (juce::File::findFiles, false, "Recovery-*.vlmx");
    EXPECT_EQ (copies.size(), 11);
    const auto made = recoveredFolder().getChildFile ("Recovery-" + juce::String (recovery().getLastModificationTime().toMilliseconds()) + ".vlmx");
    EXPECT_TRUE (made.existsAsFile());
    EXPECT_EQ (editor->startupRecoveryFile, made);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE (recoveredFolder().getChildFile ("Recovery-" + juce::String (i) + ".vlmx").exists()) << i;
}

TEST_F (Session, IdenticalEarlierCopyIsReused)
{
    ASSERT_TRUE (recoveredFolder().createDirectory());
    const auto earlier = recoveredFolder().getChildFile ("Recovery-42.vlmx");
    earlier.replaceWithText ("{\"crashed\": true}");
    recovery().replaceWithText ("{\"crashed\": true}");
    writeSettings (false);

    editor->restoreStartupSession (recovery());
    EXPECT_EQ (recoveredFolder().findChildFiles (juce::File::findFiles, false, "*.vlmx").size(), 1);
    EXPECT_EQ (editor->startupRecoveryFile, earlier);
}

TEST_F (Session, RecoveryOfferedAgainIsListedAgainInTheRecentProjects)
{
    recovery().replaceWithText (MusicProject().toJsonText());
    writeSettings (false);
    editor->restoreStartupSession (recovery());
    const auto copy = editor->startupRecoveryFile;
    ASSERT_TRUE (copy.existsAsFile());
    ASSERT_NE (copy, recovery());

    // The list is emptied, then the same session is offered again: its copy (made once) returns.
    auto& manager = editor->getProjectManager();
    manager.clearRecentFiles();
    editor->restoreStartupSession (recovery());
    EXPECT_EQ (editor->startupRecoveryFile, copy);
    EXPECT_TRUE (manager.getRecentFiles().contains (copy.getFullPathName()));
    EXPECT_TRUE (recovery().existsAsFile());
}

TEST_F (Session, HomeScreenOffersTheRecoveredSessionFirst)
{
    const auto recent = writeSong ("Recent Song");
    editor->getProjectManager().addRecentFile (recent);
    editor->getProjectManager().addRecentFile (recovery()); // never listed
    recovery().replaceWithText (MusicProject().toJsonText());
    writeSettings (false);

    editor->setSize (1200, 800);
    editor->restoreStartupSession (recovery());
    ASSERT_TRUE (editor->isProjectHomeVisible());

    const auto& rows = editor->getProjectHome()->getRecentRows();
    ASSERT_GE (rows.size(), 2u);
    EXPECT_EQ (rows[0]->title, "Recovered session");
    EXPECT_EQ (rows[0]->subtitle, "Unsaved changes");
    for (const auto& row : rows)
        EXPECT_FALSE (row->getTooltip().endsWith ("velmora-crash-recovery.vlmx")) << row->getTooltip();
    EXPECT_TRUE (std::any_of (rows.begin(), rows.end(), [&] (const auto& row) { return row->getTooltip() == recent.getFullPathName(); }));
    savePng (editor->createComponentSnapshot (editor->getLocalBounds()), "session-home.png");

    // The recovered session row opens the secured copy as an unsaved, untitled song.
    rows[0]->triggerClick();
    pump (50);
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }));
    EXPECT_EQ (editor->getProjectFile(), juce::File()) << "a recovered copy opens untitled";
    EXPECT_TRUE (editor->hasUnsavedChanges());
    EXPECT_FALSE (editor->isProjectHomeVisible());
}

// The session a crash left is resumed by itself at the next start, and the start says so; a
// recent project opened the same way gets no such word.
TEST_F (Session, AResumedRecoveredSongIsAnnounced)
{
    recovery().replaceWithText (MusicProject().toJsonText());
    writeSettings (true);
    editor->restoreStartupSession (recovery());
    ASSERT_NE (editor->getToast(), nullptr);
    EXPECT_TRUE (pumpUntil ([this] { return editor->getToast()->getText() == "The unsaved song of the last session was recovered."; }))
        << editor->getToast()->getText();
    EXPECT_FALSE (editor->isProjectHomeVisible());

    const auto song = writeSong ("Plain");
    editor->getProjectManager().addRecentFile (song);
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    recovery().deleteFile();
    editor->restoreStartupSession ({});
    ASSERT_TRUE (pumpUntil ([this, song] { return editor->getProjectFile() == song && ! editor->isProjectLoadInProgress(); }));
    EXPECT_NE (editor->getToast()->getText(), "The unsaved song of the last session was recovered.");
}

TEST_F (Session, AutoResumeOpensTheNewestRecentProject)
{
    const auto older = writeSong ("Older");
    const auto newest = writeSong ("Newest");
    auto& manager = editor->getProjectManager();
    manager.addRecentFile (older);
    manager.addRecentFile (appData.folder().getChildFile ("Gone.vlmx"));
    manager.addRecentFile (newest);
    manager.addRecentFile (appData.folder().getChildFile ("Gone too.vlmx"));
    writeSettings (true);

    editor->restoreStartupSession ({});
    ASSERT_TRUE (pumpUntil ([this, newest] { return editor->getProjectFile() == newest && ! editor->isProjectLoadInProgress(); }));
    EXPECT_FALSE (editor->isProjectHomeVisible());

    writeSettings (false);
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    editor->restoreStartupSession ({});
    EXPECT_TRUE (editor->isProjectHomeVisible());
    EXPECT_EQ (editor->getProjectFile(), juce::File());
}

TEST_F (Session, PendingResumeEndsWhenTheHomeScreenChangesOrTheRebuildHolds)
{
    const auto song = writeSong ("Resumed");
    editor->getProjectManager().addRecentFile (song);
    writeSettings (true);

    // A held rebuild: after the retries the home screen shows.
    editor->rebuildPending.store (true);
    editor->restoreStartupSession ({});
    EXPECT_FALSE (editor->isProjectHomeVisible());
    ASSERT_TRUE (pumpUntil ([this] { return editor->isProjectHomeVisible(); }, 10000));
    editor->rebuildPending.store (false);
    EXPECT_EQ (editor->getProjectFile(), juce::File());

    // Toggling auto-resume while a resume waits cancels it.
    editor->hideProjectHome();
    editor->rebuildPending.store (true);
    editor->restoreStartupSession ({});
    editor->setAutoResume (true);
    pump (200);
    editor->rebuildPending.store (false);
    pump (300);
    EXPECT_EQ (editor->getProjectFile(), juce::File());
    EXPECT_FALSE (editor->isProjectLoadInProgress());
    SettingsFile settings;
    EXPECT_TRUE (settings.getBoolValue ("project.autoResume"));
}

TEST_F (Session, RestoreWritesABeforeRestoreBackupAndCountsAsSaved)
{
    auto& backups = editor->getBackupManager();
    editor->bindBackupToCurrentFile();
    edit ("Backed up");
    ASSERT_TRUE (backups.writeManualBackup (song(), "manual"));
    const auto backupFile = backups.listBackups()[0].file;

    edit ("Current");
    editor->selectTrack (1);
    editor->selectClip (0);
    ASSERT_TRUE (editor->restoreBackup (backupFile));
    EXPECT_EQ (song().tracks[0].name, "Backed up");
    // The selection is dropped; the change notification then shows the tab's first track.
    EXPECT_EQ (editor->getSelectedTrack(), 0);
    EXPECT_EQ (editor->getSelectedClip(), -1);
    EXPECT_FALSE (editor->hasUnsavedChanges());
    EXPECT_EQ (editor->lastRecoverySaveGeneration, editor->projectGeneration);
    EXPECT_TRUE (backupFile.existsAsFile());
    EXPECT_EQ (editor->getProjectFile(), juce::File());

    const auto list = backups.listBackups();
    ASSERT_EQ (list.size(), 2);
    EXPECT_TRUE (std::any_of (list.begin(), list.end(), [] (const auto& item) { return item.file.getFileName().contains ("before-restore"); }))
        << list[0].file.getFileName() << " " << list[1].file.getFileName();
    EXPECT_TRUE (list[0].file.getFullPathName().contains ("Untitled")) << list[0].file.getFullPathName();

    // A backup that cannot be read changes nothing and writes nothing.
    log.clear();
    EXPECT_FALSE (editor->restoreBackup (appData.folder().getChildFile ("missing.vlmx")));
    EXPECT_EQ (backups.listBackups().size(), 2);
    EXPECT_EQ (song().tracks[0].name, "Backed up");
    EXPECT_TRUE (log.containsStart ("Backup restore failed: ")) << log.lines().joinIntoString ("\n");
}

// Without its "before-restore" backup (the backup folder cannot be written) a restore does not
// happen: song, undo history and files stay, and the reason is shown.
TEST_F (Session, RestoreWithoutItsWayBackChangesNothing)
{
    auto& backups = editor->getBackupManager();
    editor->bindBackupToCurrentFile();
    edit ("Backed up");
    ASSERT_TRUE (backups.writeManualBackup (song(), "manual"));
    const auto chosen = appData.folder().getChildFile ("chosen.vlmx");
    ASSERT_TRUE (backups.listBackups()[0].file.copyFileTo (chosen));
    juce::MemoryBlock chosenBytes;
    ASSERT_TRUE (chosen.loadFileAsData (chosenBytes));

    edit ("Current");
    const auto projectFile = editor->getProjectFile();
    // A file where the backup folder should be: no backup can be written there.
    const auto folder = backups.backupFolder();
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    log.clear();
    EXPECT_FALSE (editor->restoreBackup (chosen));
    EXPECT_EQ (song().tracks[0].name, "Current");
    EXPECT_EQ (editor->getProjectFile(), projectFile);
    juce::MemoryBlock after;
    ASSERT_TRUE (chosen.loadFileAsData (after));
    EXPECT_TRUE (after == chosenBytes);
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    const juce::String shown = "The current song could not be backed up before restoring: ";
    ASSERT_NE (editor->getToast(), nullptr);
    EXPECT_TRUE (editor->getToast()->getText().startsWith (shown)) << editor->getToast()->getText();
    EXPECT_GT (editor->getToast()->getText().length(), shown.length()) << "the reason follows";
    EXPECT_TRUE (log.containsStart (shown)) << log.lines().joinIntoString ("\n");

    // The undo history is the one before the attempt.
    ASSERT_TRUE (song().canUndo());
    song().undo();
    EXPECT_EQ (song().tracks[0].name, "Backed up");
}
