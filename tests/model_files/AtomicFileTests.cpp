#include "ProjectFilesTestSupport.h"
#include "model/AtomicFile.h"
#include "model/ProjectManager.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace
{
struct ScopedWriteHook
{
    explicit ScopedWriteHook (AtomicWriteHook hook) { setAtomicWriteHookForTesting (std::move (hook)); }
    ~ScopedWriteHook() { setAtomicWriteHookForTesting ({}); }
};

int countChildren (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
         + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}

class AtomicFileTest : public EnglishProjectTest {};
} // namespace

TEST_F (AtomicFileTest, WritesUtf8WithLineFeedsAndLeavesNoTemporaryFile)
{
    const auto target = appData().getChildFile ("list.json");
    ASSERT_TRUE (writeTextFileAtomically (target, juce::String::fromUTF8 ("a\r\nb\rc\n\xc3\xa9")));

    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("a\nb\nc\n\xc3\xa9"));
    EXPECT_EQ (bytes.getSize(), 8u); // no byte-order mark
    EXPECT_EQ (countChildren (appData()), 1);
}

TEST_F (AtomicFileTest, FailureBetweenWriteAndRenameLeavesThePreviousFileIntact)
{
    const auto target = appData().getChildFile ("song.vlmx");
    const auto previous = MusicProject().toJsonText();
    ASSERT_TRUE (writeTextFileAtomically (target, previous));

    juce::File seenTemporary;
    juce::String seenText;
    {
        ScopedWriteHook hook ([&] (const juce::File& temp)
        {
            seenTemporary = temp;
            seenText = temp.loadFileAsString();
            return false; // the process "dies" here
        });

        MusicProject changed;
        changed.tempoBpm = 150.0f;
        EXPECT_FALSE (writeTextFileAtomically (target, changed.toJsonText()));
    }

    // the new text was complete in a sibling temporary file named after the target...
    EXPECT_EQ (seenTemporary.getParentDirectory(), appData());
    EXPECT_TRUE (seenTemporary.getFileName().matchesWildcard (".velmora-" + juce::String (::getpid()) + "-????????????????.tmp", false))
        << seenTemporary.getFileName();
    EXPECT_TRUE (seenTemporary.isHidden());
    EXPECT_TRUE (seenText.contains ("\"tempoBpm\": 150.0"));
    // ...the target still holds the old project, and nothing is left behind
    EXPECT_EQ (target.loadFileAsString(), previous);
    EXPECT_EQ (countChildren (appData()), 1);

    // a full disk while writing: the temporary file is cut short before the rename is refused
    {
        ScopedWriteHook hook ([] (const juce::File& temp)
        {
            temp.replaceWithText ("{\"version\": \"1.0.0\", \"pp");
            return false;
        });
        EXPECT_FALSE (writeTextFileAtomically (target, "{}"));
    }
    EXPECT_EQ (target.loadFileAsString(), previous);
}

TEST_F (AtomicFileTest, ShortWriteOnAFullDiskIsAFailure)
{
    const auto target = appData().getChildFile ("recent-files.json");
    const juce::String previous ("[\"previous\"]");
    ASSERT_TRUE (writeTextFileAtomically (target, previous));

    // A file size limit makes write() store only part of the bytes without an error, as a
    // nearly full disk does.
    const auto oldHandler = ::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = 100;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
    const bool written = writeTextFileAtomically (target, juce::String::repeatedString ("x", 1000));
    ::setrlimit (RLIMIT_FSIZE, &old);
    ::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (written);
    EXPECT_EQ (target.loadFileAsString(), previous);
    EXPECT_EQ (countChildren (appData()), 1);
}

// A saver killed at any moment of the write leaves the old or the new text, never a mix; the next
// save removes the temporary files the killed ones left.
TEST_F (AtomicFileTest, SaverKilledDuringTheWriteLeavesOldOrNewContent)
{
    const auto target = appData().getChildFile ("killed.vlmx");
    const auto oldText = juce::String::repeatedString ("o", 4 * 1024 * 1024);
    const auto newText = juce::String::repeatedString ("n", 4 * 1024 * 1024);
    ASSERT_TRUE (writeTextFileAtomically (target, oldText));

    juce::Random random (42);
    for (int round = 0; round < 20; ++round)
    {
        int ready[2];
        ASSERT_EQ (::pipe (ready), 0);
        std::fflush (nullptr);
        const pid_t child = ::fork();
        if (child == 0)
        {
            (void) ::write (ready[1], "r", 1);
            for (;;)
            {
                writeTextFileAtomically (target, newText);
                writeTextFileAtomically (target, oldText);
            }
        }
        char byte = 0;
        ASSERT_EQ (::read (ready[0], &byte, 1), 1);
        ::close (ready[0]);
        ::close (ready[1]);
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (40000)));
        ::kill (child, SIGKILL);
        int status = 0;
        ::waitpid (child, &status, 0);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (target.loadFileAsData (bytes));
        const auto text = bytes.toString();
        EXPECT_TRUE (text == oldText || text == newText) << "round " << round << ": " << bytes.getSize() << " bytes";
    }

    ASSERT_TRUE (writeTextFileAtomically (target, newText));
    EXPECT_EQ (target.loadFileAsString(), newText);
    EXPECT_EQ (countChildren (appData()), 1) << "a temporary file was left behind";
}

// A temporary file is removed only when no writer holds it (a live writer keeps it locked) and it is
// older than the process, or its maker has ended, or it is more than a minute old. Names not of the
// program's pattern stay, and so does another target's file of the earlier pattern.
TEST_F (AtomicFileTest, OnlyLeftoversNoWriterHoldsAreRemoved)
{
    const auto target = appData().getChildFile ("song.vlmx");
    const auto folder = appData();

    // A pid that has certainly ended: a child that was waited for.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit (0);
    ASSERT_GT (ended, 0);
    ::waitpid (ended, nullptr, 0);

    const auto now = juce::Time::getCurrentTime();
    const auto twoMinutesAgo = now - juce::RelativeTime::minutes (2);
    struct Case
    {
        const char* name;
        bool locked;
        juce::Time modified;
        bool removed;
    };
    const auto ownPid = juce::String (::getppid()); // a live process other than this one
    const auto deadPid = juce::String ((int) ended);
    const std::vector<std::pair<juce::String, Case>> cases {
        { ".velmora-" + ownPid + "-0123456789abcdef.tmp", { "locked by a live writer, old", true, twoMinutesAgo, false } },
        { ".velmora-" + ownPid + "-1123456789abcdef.tmp", { "unlocked, maker alive, new", false, now, false } },
        { ".velmora-" + ownPid + "-2123456789abcdef.tmp", { "unlocked, maker alive, two minutes old", false, twoMinutesAgo, true } },
        { ".velmora-" + deadPid + "-3123456789abcdef.tmp", { "unlocked, maker ended, new", false, now, true } },
        { ".velmora-" + deadPid + "-4123456789abcdef.tmp", { "locked, maker ended", true, now, false } },
        { ".velmora-" + deadPid + "-41234.tmp", { "short random part", false, twoMinutesAgo, false } },
        { ".velmora-x-5123456789abcdef.tmp", { "no pid", false, twoMinutesAgo, false } },
        { ".velmora-" + deadPid + "-6123456789abcdef.tmpx", { "other ending", false, twoMinutesAgo, false } },
        { "velmora-" + deadPid + "-7123456789abcdef.tmp", { "not hidden", false, twoMinutesAgo, false } },
        { ".song.vlmx.tmp-1234", { "earlier pattern of the target", false, now, true } },
        { ".other.vlmx.tmp-1234", { "earlier pattern of another target", false, twoMinutesAgo, false } },
    };

    std::vector<int> held;
    for (const auto& [name, c] : cases)
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("partial"));
        // (JUCE sets whole seconds: a new file keeps the time of its writing.)
        if (c.modified != now)
            ASSERT_TRUE (file.setLastModificationTime (c.modified));
        if (c.locked)
        {
            held.push_back (::open (file.getFullPathName().toRawUTF8(), O_RDONLY));
            ASSERT_EQ (::flock (held.back(), LOCK_EX), 0);
        }
    }

    ASSERT_TRUE (writeTextFileAtomically (target, "{}"));
    for (const auto& [name, c] : cases)
        EXPECT_EQ (! folder.getChildFile (name).existsAsFile(), c.removed) << c.name << ": " << name;

    for (const int fd : held)
        ::close (fd);
}

// The clean-ups after an export: of one ended process's files, and of every ended process's files
// (a start's sweep of the export folders). Only unlocked regular files of the pattern whose maker
// has ended go: not a live process's, not a link (nor what it names), a folder or a FIFO of the
// pattern, nor a name near it; a FIFO is passed without waiting.
TEST_F (AtomicFileTest, CleanUpsOfEndedProcessesTakeOnlyTheirRegularFiles)
{
    const auto folder = appData().getChildFile ("exports");
    ASSERT_TRUE (folder.createDirectory());
    const auto outside = appData().getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("kept"));
    std::vector<pid_t> ended;
    for (int i = 0; i < 2; ++i)
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit (0);
        ASSERT_GT (child, 0);
        ::waitpid (child, nullptr, 0);
        ended.push_back (child);
    }
    const auto name = [] (pid_t pid, char first) { return ".velmora-" + juce::String (pid) + "-" + juce::String::charToString (first) + "123456789abcdef.tmp"; };
    const auto live = (pid_t) ::getppid();
    enum class Kind { file, locked, link, folder, fifo };
    struct Case
    {
        juce::String name;
        Kind kind;
        bool goesWithTheFirst, goesInTheSweep;
    };
    const std::vector<Case> cases {
        { name (ended[0], '0'), Kind::file, true, true },
        { name (ended[1], '1'), Kind::file, false, true },
        { name (ended[0], '2'), Kind::locked, false, false },
        { name (live, '3'), Kind::file, false, false },
        { name (::getpid(), '4'), Kind::file, false, false },
        { name (ended[0], '5'), Kind::link, false, false },
        { name (ended[1], '6'), Kind::folder, false, false },
        { name (ended[1], '7'), Kind::fifo, false, false },
        { name (ended[0], '8') + "x", Kind::file, false, false },
    };
    std::vector<int> held;
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        switch (c.kind)
        {
            case Kind::file: ASSERT_TRUE (file.replaceWithText ("partial")); break;
            case Kind::locked:
                ASSERT_TRUE (file.replaceWithText ("partial"));
                held.push_back (::open (file.getFullPathName().toRawUTF8(), O_RDONLY));
                ASSERT_EQ (::flock (held.back(), LOCK_EX), 0);
                break;
            case Kind::link: ASSERT_TRUE (outside.createSymbolicLink (file, true)); break;
            case Kind::folder: ASSERT_TRUE (file.createDirectory()); break;
            case Kind::fifo: ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); break;
        }
    }
    const auto present = [&folder] (const Case& c)
    {
        struct stat info {};
        return ::lstat (folder.getChildFile (c.name).getFullPathName().toRawUTF8(), &info) == 0;
    };

    EXPECT_EQ (removeTemporaryFilesOfProcess (folder, ended[0]), 1);
    for (const auto& c : cases)
        EXPECT_EQ (present (c), ! c.goesWithTheFirst) << "after the first's clean-up: " << c.name;

    EXPECT_EQ (removeTemporaryFilesOfEndedProcesses (folder), 1);
    for (const auto& c : cases)
        EXPECT_EQ (present (c), ! (c.goesWithTheFirst || c.goesInTheSweep)) << "after the sweep: " << c.name;
    EXPECT_EQ (outside.loadFileAsString(), "kept");

    // A folder reached through a link is not entered.
    const auto linked = appData().getChildFile ("linked exports");
    ASSERT_TRUE (folder.createSymbolicLink (linked, true));
    ASSERT_TRUE (folder.getChildFile (name (ended[1], '9')).replaceWithText ("partial"));
    EXPECT_EQ (removeTemporaryFilesOfEndedProcesses (linked), 0);
    EXPECT_EQ (removeTemporaryFilesOfProcess (linked, ended[1]), 0);
    EXPECT_TRUE (folder.getChildFile (name (ended[1], '9')).existsAsFile());
    for (const int fd : held)
        ::close (fd);
}

// What a new process finds: an unlocked temporary file from before it started goes, even when it is
// younger than a minute and its maker (here the parent) still runs; one made after it started stays.
TEST_F (AtomicFileTest, NewProcessRemovesLeftoversOlderThanItself)
{
    const auto folder = appData().getChildFile ("songs");
    ASSERT_TRUE (folder.createDirectory());
    const auto parent = juce::String (::getpid());
    const auto before = folder.getChildFile (".velmora-" + parent + "-0123456789abcdef.tmp");
    const auto after = folder.getChildFile (".velmora-" + parent + "-1123456789abcdef.tmp");
    ASSERT_TRUE (before.replaceWithText ("partial"));
    ASSERT_TRUE (before.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1)));

    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        after.replaceWithText ("partial");
        removeStaleTemporaryFiles (folder);
        ::_exit (before.existsAsFile() || ! after.existsAsFile() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    EXPECT_FALSE (before.existsAsFile());
}

// The temporary name does not grow with the target's: a name at the file system's limit (255
// bytes) saves in place, in ASCII and in Japanese (78 characters of three bytes each).
TEST_F (AtomicFileTest, NamesAtTheFileSystemLimitSaveInPlace)
{
    const auto japanese = juce::String::repeatedString (juce::String::fromUTF8 ("\xe6\x9b\xb2"), 78);
    for (const auto& name : { juce::String::repeatedString ("s", 250) + ".vlmx", japanese + ".vlmx" })
    {
        ASSERT_LE (name.getNumBytesAsUTF8(), 255u);
        const auto folder = appData().getChildFile ("long-" + juce::String (name.getNumBytesAsUTF8()));
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (name);

        MusicProject live;
        ASSERT_TRUE (writeTextFileAtomically (file, live.toJsonText()));
        ProjectManager pm;
        pm.chooseSaveFile = [] (const juce::File&) { ADD_FAILURE() << "save-as was asked for"; return juce::File(); };
        ASSERT_TRUE (pm.openProjectFile (live, file, false));
        live.tempoBpm = 171.0f;
        EXPECT_TRUE (pm.save (live)) << pm.lastError;
        EXPECT_EQ (pm.currentFile, file);
        EXPECT_TRUE (file.loadFileAsString().contains ("171")) << name.getNumBytesAsUTF8();
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                       + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 1);
    }
}

TEST_F (AtomicFileTest, ModesArePrivateInAppDataAndKeptElsewhere)
{
    auto modeOf = [] (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    };

    const auto store = appData().getChildFile ("recent-files.json");
    ASSERT_TRUE (store.replaceWithText ("[]"));
    ::chmod (store.getFullPathName().toRawUTF8(), 0644);
    ASSERT_TRUE (writeTextFileAtomically (store, "[\"a\"]"));
    EXPECT_EQ (modeOf (store), 0600);

    const juce::TemporaryFile outsideFolder;
    const auto folder = outsideFolder.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto project = folder.getChildFile ("shared.vlmx");
    ASSERT_TRUE (writeTextFileAtomically (project, "{}"));
    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ (modeOf (project), 0666 & ~(int) mask);
    ::chmod (project.getFullPathName().toRawUTF8(), 0640);
    ASSERT_TRUE (writeTextFileAtomically (project, "{\"a\": 1}"));
    EXPECT_EQ (modeOf (project), 0640);
    folder.deleteRecursively();
}

// A save into a file system without room: the old file stays byte-identical and the message
// carries the system's reason.
TEST_F (AtomicFileTest, SaveWithoutRoomKeepsTheOldFileAndSaysWhy)
{
    const auto file = appData().getChildFile ("full.vlmx");
    MusicProject live;
    ASSERT_TRUE (writeTextFileAtomically (file, live.toJsonText()));
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    ProjectManager pm;
    ASSERT_TRUE (pm.openProjectFile (live, file, false));
    pm.chooseSaveFile = [] (const juce::File&) { return juce::File(); }; // the save-as is cancelled
    for (int i = 0; i < 200; ++i)
        live.tracks.emplace_back();

    const auto oldHandler = ::signal (SIGXFSZ, SIG_IGN);
    rlimit old {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = (rlim_t) before.getSize();
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
    const bool saved = pm.save (live);
    ::setrlimit (RLIMIT_FSIZE, &old);
    ::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (saved);
    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_TRUE (after == before);
    EXPECT_EQ (pm.lastError, "Could not write project file:\n" + file.getFullPathName() + "\n" + juce::String (std::strerror (EFBIG)));
    EXPECT_EQ (countChildren (appData()), 2); // the project and recent-files.json

    juce::String reason;
    EXPECT_FALSE (writeTextFileAtomically (appData().getChildFile ("nowhere").getChildFile ("x.json"), "x", reason));
    EXPECT_EQ (reason, std::strerror (ENOENT));
}

TEST_F (AtomicFileTest, FailedProjectSaveKeepsTheOldFileAndReportsIt)
{
    ProjectManager pm;
    pm.chooseSaveFile = [] (const juce::File&) { return juce::File(); };
    const auto file = appData().getChildFile ("song.vlmx");
    MusicProject live;
    ASSERT_TRUE (writeTextFileAtomically (file, live.toJsonText()));
    ASSERT_TRUE (pm.openProjectFile (live, file, false));
    const auto before = file.loadFileAsString();

    live.tempoBpm = 170.0f;
    {
        ScopedWriteHook hook ([] (const juce::File&) { return false; });
        EXPECT_FALSE (pm.save (live)); // falls back to save-as, which the user cancels
    }
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (pm.currentFile, file);
}

TEST_F (AtomicFileTest, RefusesTargetsItCannotReplace)
{
    EXPECT_FALSE (writeTextFileAtomically (appData().getChildFile ("missing-folder").getChildFile ("a.json"), "x"));
    EXPECT_FALSE (writeTextFileAtomically (appData(), "x"));
    EXPECT_FALSE (writeTextFileAtomically (juce::File(), "x"));
}

// A file without any write permission bit stays as it is, also for a process the system would let
// write it (the tests may run as root); a file with its owner's write bit is replaced.
TEST_F (AtomicFileTest, ReadOnlyTargetKeepsItsContentWhoeverWrites)
{
    struct Case
    {
        mode_t mode;
        bool replaced;
    };
    for (const auto c : { Case { 0444, false }, Case { 0400, false }, Case { 0600, true }, Case { 0200, true } })
    {
        SCOPED_TRACE (c.mode);
        const auto target = appData().getChildFile ("settings-" + juce::String ((int) c.mode) + ".xml");
        ASSERT_TRUE (target.replaceWithText ("old"));
        ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), c.mode), 0);
        juce::String reason;
        EXPECT_EQ (writeTextFileAtomically (target, "new", reason), c.replaced);
        EXPECT_EQ (reason.isEmpty(), c.replaced);
        ::chmod (target.getFullPathName().toRawUTF8(), 0600);
        EXPECT_EQ (target.loadFileAsString(), c.replaced ? "new" : "old");
        EXPECT_EQ (appData().getNumberOfChildFiles (juce::File::findFiles, ".settings-*"), 0) << "no temporary file is left";
    }
}

TEST_F (AtomicFileTest, ConcurrentWritersAlwaysLeaveOneCompleteText)
{
    const auto target = appData().getChildFile ("shared.json");
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back ([target, w]
        {
            const auto text = juce::String::repeatedString (juce::String (w), 50000);
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE (writeTextFileAtomically (target, text));
        });

    for (int i = 0; i < 40; ++i)
    {
        const auto text = target.loadFileAsString();
        if (text.isNotEmpty())
        {
            EXPECT_TRUE (text.length() == 50000 && text.containsOnly (text.substring (0, 1))) << text.length();
        }
    }

    for (auto& t : writers)
        t.join();
    EXPECT_EQ (target.loadFileAsString().length(), 50000);
    EXPECT_EQ (countChildren (appData()), 1);
}

// Stream writers: seeking back to finish a header, giving up with or without a reason, and handing
// the stream to an owner that deletes what it is given.
TEST_F (AtomicFileTest, StreamWritersReplaceOnlyWithWhatTheyCompleted)
{
    const auto target = appData().getChildFile ("stream.bin");
    const auto put = [] (juce::OutputStream& out, const char* text) { return out.write (text, std::strlen (text)); };
    const struct
    {
        const char* name;
        AtomicStreamWriter writer;
        const char* expected;   // content after the write; null: the old content stays
        const char* reason;     // expected reason when refused
    } cases[] {
        { "header rewritten", [&put] (juce::OutputStream& out, juce::String&)
          {
              return put (out, "....body") && out.setPosition (0) && put (out, "HEAD");
          }, "HEADbody", nullptr },
        { "writer's own reason", [&put] (juce::OutputStream& out, juce::String& reason)
          {
              put (out, "partial");
              reason = "the encoder gave up";
              return false;
          }, nullptr, "the encoder gave up" },
        { "no reason given", [] (juce::OutputStream&, juce::String&) { return false; }, nullptr, "The file could not be written" },
        { "owned view", [&put] (juce::OutputStream& out, juce::String&)
          {
              auto owner = nonOwningStreamView (out);
              return put (*owner, "viewed");
          }, "viewed", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeTextFileAtomically (target, "old"));
        juce::String reason;
        auto step = AtomicWriteStep::none;
        const auto written = writeStreamFileAtomically (target, c.writer, reason, &step);
        if (c.expected != nullptr)
        {
            EXPECT_TRUE (written) << reason;
            EXPECT_EQ (step, AtomicWriteStep::none);
            EXPECT_EQ (target.loadFileAsString(), c.expected);
        }
        else
        {
            EXPECT_FALSE (written);
            EXPECT_EQ (step, AtomicWriteStep::content);
            EXPECT_EQ (reason, c.reason);
            EXPECT_EQ (target.loadFileAsString(), "old");
        }
        EXPECT_EQ (countChildren (appData()), 1) << "a temporary file was left";
    }
}
