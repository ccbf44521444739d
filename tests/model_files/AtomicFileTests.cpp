#include "ProjectFilesTestSupport.h"
#include "model/AtomicFile.h"
#include "model/ProjectManager.h"

#include <csignal>
#include <sys/resource.h>
#include <thread>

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
    EXPECT_TRUE (seenTemporary.getFileName().startsWith ("song_temp"));
    EXPECT_EQ (seenTemporary.getFileExtension(), ".vlmx");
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
