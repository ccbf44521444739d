#include "ProjectFilesTestSupport.h"
#include "model/AtomicFile.h"
#include "model/ProjectManager.h"

#include "PathSwap.h"

#include <cstdio>

#include <thread>

using namespace velmora::test;

namespace
{
// Each test gets its own app-data folder and its own HOME, so the default projects folder
// (Velmora/Projects in the documents folder) lies in a temporary place too.
class ProjectManagerTest : public EnglishProjectTest
{
protected:
    void SetUp() override
    {
        EnglishProjectTest::SetUp();
        home = appData().getChildFile ("home");
        home.createDirectory();
        homeEnv = std::make_unique<ScopedEnv> ("HOME", home.getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        homeEnv.reset();
        EnglishProjectTest::TearDown();
    }

    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto f = appData().getChildFile (name);
        f.replaceWithText (text, false, false, nullptr);
        return f;
    }

    static void configure (ProjectManager& pm, juce::File saveChoice = {})
    {
        pm.clock = [] { return juce::Time (2026, 11, 12, 18, 45, 0, 0, true); }; // 2026-12-12 18.45
        pm.chooseSaveFile = [saveChoice] (const juce::File&) { return saveChoice; };
        pm.chooseOpenFile = [] (const juce::File&) { return juce::File(); };
    }

    juce::File home;
    std::unique_ptr<ScopedEnv> homeEnv;
};
} // namespace

TEST_F (ProjectManagerTest, LoadErrorsNameTheFileAndLeaveTheLiveProjectAlone)
{
    const auto missing = appData().getChildFile ("missing.vlmx");
    struct Case { juce::File file; juce::String prefix; juce::String reason = {}; };
    const Case cases[] = {
        { missing, "Project file does not exist:\n" },
        { writeFile ("zero.vlmx", {}), "Project file is empty:\n" },
        { writeFile ("blank.vlmx", "  \n\t  \r\n"), "Project file is empty:\n" },
        { writeFile ("array.vlmx", "[]"), "Project file format is invalid or unsupported:\n" },
        { writeFile ("truncated.vlmx", "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": [{\"name\": \"Pi"),
          "Project file format is invalid or unsupported:\n", "\n(unexpected end of text at byte 73)" },
        { writeFile ("notracks.vlmx", "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120}"),
          "Project file format is invalid or unsupported:\n" },
        { writeFile ("wrongtype.vlmx", "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": \"none\"}"),
          "Project file format is invalid or unsupported:\n" },
    };

    ProjectManager pm;
    configure (pm);
    const auto bound = writeFile ("bound.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, bound, false));
    live.tempoBpm = 99.0f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        const auto before = c.file.existsAsFile() ? c.file.loadFileAsString() : juce::String();

        EXPECT_FALSE (pm.openProjectFile (live, c.file, false));
        EXPECT_EQ (pm.lastError, c.prefix + c.file.getFullPathName() + c.reason);
        EXPECT_EQ (live.tempoBpm, 99.0f);
        EXPECT_EQ (pm.currentFile, bound);

        // a later save goes to the bound file, never over the file that failed to load
        EXPECT_TRUE (pm.save (live));
        EXPECT_EQ (c.file.existsAsFile() ? c.file.loadFileAsString() : juce::String(), before);
    }
    EXPECT_EQ (pm.getRecentFiles(), juce::StringArray (bound.getFullPathName()));
}

// A song whose path a named pipe takes again and again, between the look at it and the open too:
// each open gives the song or the refusal that names a named pipe, at once, and the pipe is never
// read as an empty song.
TEST_F (ProjectManagerTest, ASongSwappedForANamedPipeOpensOrIsRefusedAsOne)
{
    MusicProject saved;
    saved.tracks.resize (2);
    saved.tracks[0].name = "As saved";
    saved.normaliseTabs();
    PathSwap swap (appData().getChildFile ("swapped.vlmx"), saved.toJsonText());
    ASSERT_TRUE (swap.made) << "the files cannot be exchanged here";
    const auto refusal = "Project file could not be read:\n" + swap.file.getFullPathName() + "\n(not a regular file (a named pipe))";

    // The read of File > Open (the editor's worker takes the song it gives).
    int opened = 0, refused = 0;
    juce::StringArray faults;
    // As many exchanges as reads at least, within 20 s: on a busy machine the two threads may take turns.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    for (int i = 0; (i < 3000 || swap.exchanges < 3000) && juce::Time::getMillisecondCounterHiRes() < until && faults.size() < 5; ++i)
    {
        const auto before = juce::Time::getMillisecondCounterHiRes();
        const auto parsed = ProjectManager::loadProjectFile (swap.file);
        const auto tookMs = juce::Time::getMillisecondCounterHiRes() - before;
        const bool ok = parsed->error.isEmpty();
        if (tookMs > 500)
            faults.add ("a read took " + juce::String (tookMs, 0) + " ms");
        if (ok && (parsed->project.tracks.size() != 2 || parsed->project.tracks[0].name != "As saved"))
            faults.add ("a read gave a song of " + juce::String ((int) parsed->project.tracks.size()) + " tracks, not the saved one");
        else if (! ok && parsed->error != refusal)
            faults.add ("a read was refused with \"" + parsed->error + "\"");
        (ok ? opened : refused)++;
    }
    std::printf ("%d opens, %d refusals, %ld exchanges\n", opened, refused, swap.exchanges.load());
    EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
    EXPECT_GT (opened, 0) << "the song never opened: the test saw the pipe only";
    EXPECT_GT (refused, 0) << "the pipe was never met: the test saw the song only";
}

TEST_F (ProjectManagerTest, SongsAboveTheTrackLimitAreRefusedWithTheirCount)
{
    ProjectManager pm;
    configure (pm);
    MusicProject live;
    live.tempoBpm = 99.0f;

    for (const int tracks : { ProjectManager::maxTracks, ProjectManager::maxTracks + 1 })
    {
        SCOPED_TRACE (tracks);
        MusicProject song;
        song.tracks.clear();
        for (int t = 0; t < tracks; ++t)
        {
            Track track;
            track.id = "t" + juce::String (t);
            track.name = "Track " + juce::String (t + 1);
            song.tracks.push_back (std::move (track));
        }
        const auto file = writeFile ("tracks-" + juce::String (tracks) + ".vlmx", song.toJsonText());

        const bool opened = pm.openProjectFile (live, file, false);
        if (tracks <= ProjectManager::maxTracks)
        {
            ASSERT_TRUE (opened) << pm.lastError;
            EXPECT_EQ ((int) live.tracks.size(), tracks);
            live.tempoBpm = 99.0f;
        }
        else
        {
            EXPECT_FALSE (opened);
            EXPECT_EQ (pm.lastError, "This song has " + juce::String (tracks) + " tracks; Velmora opens songs of up to "
                                         + juce::String (ProjectManager::maxTracks) + " tracks.\n" + file.getFullPathName());
            EXPECT_EQ ((int) live.tracks.size(), ProjectManager::maxTracks) << "the song before stays";
            EXPECT_EQ (live.tempoBpm, 99.0f);
        }
    }
}

TEST_F (ProjectManagerTest, LoadRunsOnAWorkerThreadAndCleansShortDuplicates)
{
    MusicProject source;
    source.tracks.resize (1);
    source.tracks[0].clips.resize (2);
    for (auto& clip : source.tracks[0].clips)
    {
        clip.notes = { Note { "long", 60, 0, 480, 100 }, Note { "short", 60, 0, 4, 100 } };
    }
    source.tracks[0].clips[1].sourceMidi = true;
    const auto file = writeFile ("song.vlmx", source.toJsonText());

    struct CapturingLogger : juce::Logger
    {
        void logMessage (const juce::String& m) override { const juce::ScopedLock sl (lock); lines.add (m); }
        juce::CriticalSection lock;
        juce::StringArray lines;
    } log;
    juce::Logger::setCurrentLogger (&log);

    std::shared_ptr<ProjectManager::ParsedProject> parsed;
    std::thread worker ([&] { parsed = ProjectManager::loadProjectFile (file); });
    worker.join();
    juce::Logger::setCurrentLogger (nullptr);

    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_TRUE (log.lines[0].startsWith ("Project load file read ms: "));
    EXPECT_TRUE (log.lines[1].startsWith ("Project load JSON parse ms: "));
    EXPECT_EQ (log.lines[1].fromFirstOccurrenceOf (".", false, false).length(), 3);

    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->error.isEmpty());
    EXPECT_EQ (parsed->project.tracks[0].clips[0].notes.size(), 1u);
    EXPECT_EQ (parsed->project.tracks[0].clips[1].notes.size(), 2u); // imported MIDI is kept verbatim
    EXPECT_FALSE (parsed->project.canUndo());

    ProjectManager pm;
    configure (pm);
    MusicProject live;
    live.beginUndoableEdit ("edit");
    ASSERT_TRUE (live.canUndo());
    ASSERT_TRUE (pm.applyParsedProject (live, *parsed, file, false));
    EXPECT_FALSE (live.canUndo());
    EXPECT_EQ (pm.currentFile, file);
    EXPECT_EQ (pm.getRecentFiles()[0], file.getFullPathName());
}

TEST_F (ProjectManagerTest, OpenAsUntitledBindsNothing)
{
    ProjectManager pm;
    configure (pm);
    const auto file = writeFile ("velmora-crash-recovery.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, file, true));
    EXPECT_EQ (pm.currentFile, juce::File());
    EXPECT_TRUE (pm.getRecentFiles().isEmpty());
    EXPECT_FALSE (ProjectManager::recentFilesFile().existsAsFile());
}

TEST_F (ProjectManagerTest, SaveNormalisesTheLiveProjectAndWritesItsText)
{
    ProjectManager pm;
    configure (pm);
    const auto file = writeFile ("song.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, file, false));

    live.ppq = 10;
    live.tracks[0].volume = 7.0f;
    ASSERT_TRUE (pm.save (live));
    EXPECT_EQ (live.ppq, 24);           // the live project holds what the file holds
    EXPECT_EQ (live.tracks[0].volume, 2.0f);
    EXPECT_EQ (file.loadFileAsString(), live.toJsonText());
    EXPECT_TRUE (pm.lastError.isEmpty());
}

TEST_F (ProjectManagerTest, SaveAsProposesADatedNameWithANumberAndForcesTheExtension)
{
    juce::File proposed;
    ProjectManager pm;
    configure (pm);
    const auto chosen = appData().getChildFile ("mix.txt");
    pm.chooseSaveFile = [&] (const juce::File& p) { proposed = p; return chosen; };

    const auto folder = ProjectManager::getDefaultProjectsFolder();
    EXPECT_TRUE (folder.isAChildOf (home));
    EXPECT_TRUE (folder.getFullPathName().endsWith ("Velmora/Projects"));
    folder.getChildFile ("Song 2026-12-12 18.45.vlmx").replaceWithText ("{}");

    // bound to a file named Untitled: the base name is the dated song name
    const auto untitled = writeFile ("Untitled.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, untitled, false));

    ASSERT_TRUE (pm.saveAs (live));
    EXPECT_EQ (proposed, folder.getChildFile ("Song 2026-12-12 18.45 2.vlmx"));
    EXPECT_EQ (pm.currentFile, appData().getChildFile ("mix.vlmx"));
    EXPECT_TRUE (pm.currentFile.existsAsFile());
    EXPECT_FALSE (chosen.existsAsFile());
    EXPECT_EQ (pm.getRecentFiles()[0], pm.currentFile.getFullPathName());

    // a bound project proposes its own name
    ASSERT_TRUE (pm.saveAs (live));
    EXPECT_EQ (proposed, folder.getChildFile ("mix.vlmx"));
}

TEST_F (ProjectManagerTest, SaveAsKeepsAProjectExtensionInAnyLetterCase)
{
    // The dialog only asked about the name the user typed; a case change of the extension must not
    // turn it into another, existing file.
    const auto existing = writeFile ("Song.vlmx", "{\"kept\": true}");
    const auto before = existing.loadFileAsString();

    for (const juce::String name : { "Song.VLMX", "Other.Vlmx" })
    {
        ProjectManager pm;
        configure (pm, appData().getChildFile (name));
        MusicProject live;
        ASSERT_TRUE (pm.saveAs (live)) << name;
        EXPECT_EQ (pm.currentFile.getFileName(), name);
        EXPECT_TRUE (pm.currentFile.existsAsFile()) << name;
        EXPECT_EQ (existing.loadFileAsString(), before) << name;
    }
}

TEST_F (ProjectManagerTest, CancelledOrFailedSaveAsKeepsTheBinding)
{
    ProjectManager pm;
    configure (pm);
    MusicProject live;

    // no file yet: save goes to save-as, which the user cancels
    EXPECT_FALSE (pm.save (live));
    EXPECT_TRUE (pm.lastError.isEmpty());
    EXPECT_EQ (pm.currentFile, juce::File());

    // the bound file was deleted since: same road
    const auto file = writeFile ("gone.vlmx", live.toJsonText());
    ASSERT_TRUE (pm.openProjectFile (live, file, false));
    file.deleteFile();
    EXPECT_FALSE (pm.save (live));
    EXPECT_TRUE (pm.lastError.isEmpty());
    EXPECT_EQ (pm.currentFile, file);

    // a folder that does not exist cannot be written
    const auto unwritable = appData().getChildFile ("no-such-folder").getChildFile ("x.vlmx");
    pm.chooseSaveFile = [unwritable] (const juce::File&) { return unwritable; };
    EXPECT_FALSE (pm.saveAs (live));
    EXPECT_EQ (pm.lastError, "Could not write project file:\n" + unwritable.getFullPathName() + "\nNo such file or directory");
    EXPECT_EQ (pm.currentFile, file);
}

TEST_F (ProjectManagerTest, EnsureProjectFileBindsAFreshNameWithoutWriting)
{
    ProjectManager pm;
    configure (pm);
    MusicProject live;
    const auto folder = ProjectManager::getDefaultProjectsFolder();
    folder.getChildFile ("Song 2026-12-12 18.45.vlmx").replaceWithText ("{}");
    folder.getChildFile ("Song 2026-12-12 18.45 2.vlmx").replaceWithText ("{}");

    const auto chosen = pm.ensureProjectFile (live);
    EXPECT_EQ (chosen, folder.getChildFile ("Song 2026-12-12 18.45 3.vlmx"));
    EXPECT_FALSE (chosen.existsAsFile());
    EXPECT_EQ (pm.currentFile, chosen);
    EXPECT_TRUE (pm.getRecentFiles().isEmpty());

    ASSERT_TRUE (writeTextFileAtomically (chosen, live.toJsonText())); // the autosave writes it itself
    EXPECT_EQ (pm.ensureProjectFile (live), chosen);
}

TEST_F (ProjectManagerTest, NewProjectIsEmptyAndUnbound)
{
    ProjectManager pm;
    configure (pm);
    const auto file = writeFile ("song.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, file, false));
    live.beginUndoableEdit ("edit");

    pm.newProject (live);
    EXPECT_TRUE (live.tracks.empty());
    EXPECT_EQ (live.tabs.size(), 1u);
    EXPECT_FALSE (live.canUndo());
    EXPECT_EQ (pm.currentFile, juce::File());
}

TEST_F (ProjectManagerTest, RecentFilesKeepTenUniqueExistingEntries)
{
    ProjectManager pm;
    configure (pm);
    juce::Array<juce::File> files;
    for (int i = 0; i < 12; ++i)
        files.add (writeFile ("p" + juce::String (i) + ".vlmx", "{}"));

    pm.addRecentFile (files[0]);
    pm.addRecentFile (files[1]);
    pm.addRecentFile (files[0]);
    EXPECT_EQ (pm.getRecentFiles(), juce::StringArray (files[0].getFullPathName(), files[1].getFullPathName()));

    pm.addRecentFile (appData().getChildFile ("nope.vlmx"));
    EXPECT_EQ (pm.getRecentFiles().size(), 2);

    for (int i = 1; i < 11; ++i)
        pm.addRecentFile (files[i]);
    EXPECT_EQ (pm.getRecentFiles().size(), 10);
    EXPECT_EQ (pm.getRecentFiles()[0], files[10].getFullPathName());
    EXPECT_FALSE (pm.getRecentFiles().contains (files[0].getFullPathName()));

    // the file is one JSON array on one line, read back by a new manager
    const auto text = ProjectManager::recentFilesFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("[\""));
    EXPECT_FALSE (text.containsChar ('\n'));
    ProjectManager other;
    EXPECT_EQ (other.getRecentFiles(), pm.getRecentFiles());

    pm.clearRecentFiles();
    EXPECT_EQ (ProjectManager::recentFilesFile().loadFileAsString(), "[]");
}

TEST_F (ProjectManagerTest, HandEditedRecentFilesAreReadWholeAndTrimmedOnNextAdd)
{
    juce::StringArray entries;
    for (int i = 0; i < 15; ++i)
        entries.add ("\"/tmp/gone-" + juce::String (i) + ".vlmx\"");
    ProjectManager::recentFilesFile().replaceWithText ("[" + entries.joinIntoString (",") + ", \"\", 42]");

    ProjectManager pm;
    EXPECT_EQ (pm.getRecentFiles().size(), 16); // empty entries skipped, entries of missing files kept
    EXPECT_EQ (pm.getRecentFiles()[15], "42");

    pm.addRecentFile (writeFile ("new.vlmx", "{}"));
    EXPECT_EQ (pm.getRecentFiles().size(), 10);

    for (auto* broken : { "", "{\"a\": 1}", "[\"x\"", "\xff\xfe garbage" })
    {
        ProjectManager::recentFilesFile().replaceWithText (broken);
        ProjectManager reread;
        EXPECT_TRUE (reread.getRecentFiles().isEmpty()) << broken;
    }
}

TEST_F (ProjectManagerTest, OpenDialogStartsInTheBestKnownFolder)
{
    ProjectManager pm;
    configure (pm);
    juce::File shownFolder;
    pm.chooseOpenFile = [&] (const juce::File& folder) { shownFolder = folder; return juce::File(); };

    EXPECT_EQ (pm.showOpenDialog(), juce::File());
    EXPECT_EQ (shownFolder, ProjectManager::getDefaultProjectsFolder());

    const auto sub = appData().getChildFile ("recent");
    sub.createDirectory();
    pm.recentFiles.add (sub.getChildFile ("old.vlmx").getFullPathName());
    pm.showOpenDialog();
    EXPECT_EQ (shownFolder, sub);

    const auto bound = writeFile ("bound.vlmx", MusicProject().toJsonText());
    MusicProject live;
    ASSERT_TRUE (pm.openProjectFile (live, bound, false));
    pm.showOpenDialog();
    EXPECT_EQ (shownFolder, appData());
}
