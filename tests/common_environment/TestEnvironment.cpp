// Set before any test runs, in every suite: the programs and workers a test starts inherit it.
#include "TempFolderCheck.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A missing local file as the update feed: the update check of a started program fails at once and
// reaches no network address. A caller that names a feed keeps it.
const int updateFeedSet = ::setenv ("VELMORA_UPDATE_FEED", VELMORA_TEST_UPDATE_FEED, 0);

// The record of what the programs a test starts open (tests/open_record): each program and worker
// started from this suite preloads it and writes every read of a file below its home, its
// application data or the temporary folder (where the tests make their inputs) that the opener of
// regular files did not make to this process's record file; each line fails the test that ran.
std::string openRecordFile;

class OpenRecordListener final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo&) override
    {
        // Moved aside first: a process that writes meanwhile starts a new record.
        const auto taken = openRecordFile + ".taken";
        if (::rename (openRecordFile.c_str(), taken.c_str()) != 0)
            return;
        std::ifstream in (taken);
        for (std::string line; std::getline (in, line);)
            ADD_FAILURE() << "a file read by name, not through the opener of regular files: " << line;
        in.close();
        ::unlink (taken.c_str());
    }

    void OnTestProgramEnd (const ::testing::UnitTest&) override { ::unlink (openRecordFile.c_str()); }
};

const bool openRecordSet = []
{
    const char* library = VELMORA_OPEN_RECORD_LIBRARY;
    char program[PATH_MAX] {};
    if (::access (library, R_OK) != 0 || ::realpath (VELMORA_EXECUTABLE, program) == nullptr)
        return false;
    const std::string folder = VELMORA_BINARY_DIR "/open-record";
    ::mkdir (folder.c_str(), 0700);
    openRecordFile = folder + "/" + std::to_string (::getpid()) + ".txt";
    ::unlink (openRecordFile.c_str()); // of an earlier process with this number
    ::setenv ("VELMORA_OPEN_RECORD", openRecordFile.c_str(), 1);
    ::setenv ("VELMORA_OPEN_RECORD_PROGRAM", program, 1);
    // The temporary folder the suite was given, not its own below it (TempFolderCheck); a suite a
    // test started keeps its parent's.
    ::setenv ("VELMORA_OPEN_RECORD_ROOTS", velmora::test::givenTempFolder().c_str(), 0);
    const char* preloaded = std::getenv ("LD_PRELOAD");
    std::string preload = preloaded != nullptr ? preloaded : "";
    if (preload.find (library) == std::string::npos)
        ::setenv ("LD_PRELOAD", (preload.empty() ? std::string (library) : std::string (library) + ":" + preload).c_str(), 1);
    ::testing::UnitTest::GetInstance()->listeners().Append (new OpenRecordListener);
    return true;
}();

// What a test leaves in the suite's temporary folder is named with the test in the failure at exit.
class TempFolderListener final : public ::testing::EmptyTestEventListener
{
    void OnTestEnd (const ::testing::TestInfo& test) override
    {
        velmora::test::noteTempFolderEntries (std::string (test.test_suite_name()) + "." + test.name());
    }
};

const bool tempFolderListened = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append (new TempFolderListener);
    return true;
}();
} // namespace
