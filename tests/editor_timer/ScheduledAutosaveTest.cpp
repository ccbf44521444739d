#include "TimerTestSupport.h"

#include "model/AtomicFile.h"
#include "model/ProjectManager.h"

#include <atomic>

using namespace velmora::test;

namespace
{
class ScheduledAutosave : public TimerTest
{
protected:
    void SetUp() override
    {
        TimerTest::SetUp();
        projectFile = appData.folder().getChildFile ("Song.vlmx");
        ASSERT_TRUE (projectFile.replaceWithText (song().toJsonText()));
        editor->getProjectManager().currentFile = projectFile;
        editor->bindBackupsToProject();
        editor->getBackupManager().resetBaseline (song());
        editor->projectMarkedUnsaved = false;
        editor->autosaveMinutes = 5;
    }

    void TearDown() override { setAtomicWriteHookForTesting ({}); }

    void edit (const juce::String& name)
    {
        song().beginUndoableEdit ("edit");
        song().tracks[0].name = name;
        editor->projectChanged (true);
        editor->projectMarkedUnsaved = true;
    }

    void tickAt (double ms)
    {
        clockMs = ms;
        tick();
    }

    bool waitForAutosave() { return pumpUntil ([this] { return ! editor->autosaveInProgress.load(); }, 10000); }

    juce::Array<juce::File> autosaveBackups() const
    {
        auto files = appData.folder().getChildFile ("backups").findChildFiles (juce::File::findFiles, true, "*autosave*");
        return files;
    }

    juce::File projectFile;
};
} // namespace

TEST_F (ScheduledAutosave, WaitsUntilEveryConditionHoldsThenWritesProjectAndHistory)
{
    tickAt (100000.0); // the interval starts at the first tick
    edit ("Edited");
    const double due = 100000.0 + 5 * 60000.0;

    const std::vector<std::pair<const char*, std::function<void (bool)>>> busyStates {
        { "playing", [&] (bool on) { editor->getTransport().playState.store (on ? 1 : 0); } },
        { "mouse button held", [&] (bool on) { buttonHeld = on; } },
        { "within 5 s of an edit", [&] (bool on) { editor->lastEditTimeMs = on ? clockMs - 4000.0 : 0.0; } },
        { "last autosave still running", [&] (bool on) { editor->autosaveInProgress.store (on); } },
    };
    for (const auto& [name, setBusy] : busyStates)
    {
        SCOPED_TRACE (name);
        clockMs = due + 1000.0;
        setBusy (true);
        tick();
        EXPECT_TRUE (autosaveBackups().isEmpty());
        EXPECT_FALSE (projectFile.loadFileAsString().contains ("Edited"));
        editor->getTransport().stop();
        setBusy (false);
    }

    tickAt (due - 1.0);
    EXPECT_FALSE (editor->autosaveInProgress.load()) << "not before the interval is over";

    tickAt (due + 2000.0);
    EXPECT_TRUE (editor->autosaveInProgress.load()) << "the first tick at which all conditions hold starts it";
    EXPECT_EQ (editor->lastAutosaveMs, due + 2000.0);
    ASSERT_TRUE (waitForAutosave());
    EXPECT_TRUE (projectFile.loadFileAsString().contains ("Edited"));
    EXPECT_EQ (autosaveBackups().size(), 1);
    EXPECT_EQ (editor->getStatusText(), "Project and history saved: Song.vlmx");
}

TEST_F (ScheduledAutosave, WaitsWhileAProjectLoads)
{
    auto other = appData.folder().getChildFile ("Other.vlmx");
    ASSERT_TRUE (other.replaceWithText (song().toJsonText()));

    // Released however the test ends, so that the editor's destructor never waits for ever.
    auto release = std::make_shared<std::atomic<bool>> (false);
    struct Release
    {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { flag->store (true); }
    } releaseAtEnd { release };
    auto reader = editor->readProject;
    editor->readProject = [release, reader] (const juce::File& file)
    {
        while (! release->load())
            juce::Thread::sleep (5);
        return reader (file);
    };

    tickAt (100000.0);
    edit ("Edited");
    ASSERT_TRUE (editor->openProjectFile (other, false));
    ASSERT_TRUE (editor->isProjectLoadInProgress());
    tickAt (100000.0 + 6 * 60000.0);
    EXPECT_FALSE (editor->autosaveInProgress.load());
    EXPECT_TRUE (autosaveBackups().isEmpty());

    release->store (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->isProjectLoadInProgress(); }));
}

TEST_F (ScheduledAutosave, ZeroMinutesOrNothingUnsavedNeverSaves)
{
    tickAt (100000.0);
    editor->autosaveMinutes = 0;
    edit ("Edited");
    tickAt (100000.0 + 600 * 60000.0);
    EXPECT_FALSE (editor->autosaveInProgress.load());

    // Nothing unsaved: no save, and the interval does not restart.
    editor->autosaveMinutes = 5;
    editor->projectMarkedUnsaved = false;
    editor->getBackupManager().resetBaseline (song());
    const auto started = editor->lastAutosaveMs;
    tickAt (clockMs + 10 * 60000.0);
    EXPECT_FALSE (editor->autosaveInProgress.load());
    EXPECT_EQ (editor->lastAutosaveMs, started);
    EXPECT_TRUE (autosaveBackups().isEmpty());
}

TEST_F (ScheduledAutosave, UnwritableProjectFileStillKeepsTheHistory)
{
    // The song in a folder of its own: temporary files are named alike for every target, so the
    // project's write is told from the others by its folder.
    const auto songFolder = projectFile.getParentDirectory().getChildFile ("song");
    ASSERT_TRUE (songFolder.createDirectory());
    ASSERT_TRUE (projectFile.moveFileTo (songFolder.getChildFile (projectFile.getFileName())));
    projectFile = songFolder.getChildFile (projectFile.getFileName());
    editor->getProjectManager().currentFile = projectFile;
    setAtomicWriteHookForTesting ([songFolder] (const juce::File& temporary) { return temporary.getParentDirectory() != songFolder; });

    tickAt (100000.0);
    edit ("Edited");
    editor->getToolbar()->setVisible (true);
    tickAt (100000.0 + 5 * 60000.0);
    ASSERT_TRUE (editor->autosaveInProgress.load());
    ASSERT_TRUE (waitForAutosave()) << "the flag is cleared so the next autosave can start";
    EXPECT_EQ (editor->getStatusText(), "History saved; project autosave failed.");
    EXPECT_FALSE (projectFile.loadFileAsString().contains ("Edited"));
    EXPECT_EQ (autosaveBackups().size(), 1);

    setAtomicWriteHookForTesting ({});
    tickAt (clockMs + 5 * 60000.0);
    EXPECT_TRUE (editor->autosaveInProgress.load()) << "the next interval saves again";
    ASSERT_TRUE (waitForAutosave());
    EXPECT_TRUE (projectFile.loadFileAsString().contains ("Edited"));
}

TEST_F (ScheduledAutosave, IntervalSettingIsClampedAndStored)
{
    for (const auto& [given, stored] : { std::pair { 7, 7 }, std::pair { -3, 0 }, std::pair { 900, 240 } })
    {
        editor->setAutosaveMinutes (given);
        EXPECT_EQ (editor->autosaveMinutes, stored);
        SettingsFile settings;
        EXPECT_EQ (settings.getIntValue ("project.autosaveMinutes", -1), stored);
    }
}
