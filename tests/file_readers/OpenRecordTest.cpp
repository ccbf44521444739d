// The tests' record of opens (tests/open_record) catches a reader: a file below the test's
// application data read by name, in a thread of this suite that is judged and in a process judged
// whole as the program's own, is written to the record with its path and the reading function; the
// same file read through the opener of regular files is not.
#include "OpenRecord.h"
#include "TestAppData.h"

#include "platform/RegularFileOpen.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The readers, each a function of its own by name (the suite exports its symbols), so that the
// record's caller can be named here.
namespace open_record_test
{
__attribute__ ((noinline)) bool readWithOpen (const char* path)
{
    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    char byte = 0;
    const bool read = fd >= 0 && ::read (fd, &byte, 1) == 1;
    if (fd >= 0)
        ::close (fd);
    return read;
}

__attribute__ ((noinline)) bool readWithIfstream (const char* path)
{
    std::ifstream in (path);
    std::string text;
    return std::getline (in, text) && ! text.empty();
}

__attribute__ ((noinline)) bool readWithLoadFileAsString (const char* path)
{
    return juce::File (path).loadFileAsString().isNotEmpty();
}

__attribute__ ((noinline)) bool readThroughTheOpener (const char* path)
{
    juce::MemoryBlock bytes;
    size_t size = 0;
    return velmora::platform::readRegularFile (juce::File (path), bytes, size).isEmpty() && size > 0;
}
} // namespace open_record_test

namespace
{
struct Reader
{
    const char* name;
    bool (*read) (const char*);
    const char* caller; // how the record's callers begin (the framework's own functions first), or null: not in the record
};

const Reader readers[] = {
    { "open", open_record_test::readWithOpen, "open_record_test::readWithOpen(char const*)" },
    { "std::ifstream", open_record_test::readWithIfstream, "open_record_test::readWithIfstream(char const*)" },
    { "juce::File::loadFileAsString", open_record_test::readWithLoadFileAsString, "juce::" },
    { "the opener of regular files", open_record_test::readThroughTheOpener, nullptr },
};

constexpr const char* readVariable = "VELMORA_OPEN_RECORD_TEST_READ";

// The suite started as the program by the test below (readVariable: "<reader's name>\n<path>")
// reads the file with that reader before any test runs, and ends: 0 when it read it.
class ReadAsTheProgram final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* asked = std::getenv (readVariable);
        if (asked == nullptr)
            return;
        const std::string what (asked);
        const auto newline = what.find ('\n');
        for (const auto& reader : readers)
            if (newline != std::string::npos && what.compare (0, newline, reader.name) == 0)
                std::_Exit (reader.read (what.c_str() + newline + 1) ? 0 : 3);
        std::_Exit (4);
    }
};

::testing::Environment* const readAsTheProgram = ::testing::AddGlobalTestEnvironment (new ReadAsTheProgram());

// This suite's executable judged whole as the program's (the record compares the process's
// executable with VELMORA_OPEN_RECORD_PROGRAM), reading the file with the reader: its exit status.
int readInAProcessJudgedAsTheProgram (const Reader& reader, const juce::File& file)
{
    char self[PATH_MAX] {};
    if (::realpath ("/proc/self/exe", self) == nullptr)
        return -1;
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (const std::string variable (*v); variable.rfind ("VELMORA_OPEN_RECORD_PROGRAM=", 0) != 0)
            variables.push_back (variable);
    variables.push_back (std::string ("VELMORA_OPEN_RECORD_PROGRAM=") + self);
    variables.push_back (std::string (readVariable) + "=" + reader.name + "\n" + file.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);
    std::string filter = "--gtest_filter=OpenRecord.*";
    char* const argv[] = { self, filter.data(), nullptr };
    posix_spawn_file_actions_t quiet;
    ::posix_spawn_file_actions_init (&quiet);
    ::posix_spawn_file_actions_addopen (&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = ::posix_spawn (&child, self, &quiet, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy (&quiet);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid (child, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

void expectRecorded (const Reader& reader, const juce::File& file, const std::vector<std::string>& lines, const std::string& where)
{
    const auto path = file.getFullPathName().toStdString();
    std::string all;
    for (const auto& line : lines)
        all += "\n  " + line;
    if (reader.caller == nullptr)
    {
        EXPECT_TRUE (lines.empty()) << reader.name << " " << where << ": the opener's read is in the record, so every road "
                                    << "that reads through it would fail its tests:" << all;
        return;
    }
    ASSERT_EQ (lines.size(), 1u) << reader.name << " " << where << ": a read by name that bypasses the opener is not caught "
                                 << "(a FIFO or device on that road would then hold the program up unseen):" << all;
    const auto& line = lines[0];
    EXPECT_NE (line.find ("opened " + path + " outside the opener of regular files"), std::string::npos)
        << reader.name << " " << where << ": the record does not name the path " << path << ":" << all;
    const auto caller = line.find ("; caller: ");
    ASSERT_NE (caller, std::string::npos) << reader.name << " " << where << ": the record names no caller:" << all;
    EXPECT_EQ (line.compare (caller + 10, std::strlen (reader.caller), reader.caller), 0)
        << reader.name << " " << where << ": the record's first caller is not " << reader.caller << ":" << all;
    if (std::string (reader.caller) == "juce::")
        EXPECT_NE (line.find ("open_record_test::readWithLoadFileAsString(char const*)", caller), std::string::npos)
            << reader.name << " " << where << ": the record's callers do not reach the reading function:" << all;
}
} // namespace

TEST (OpenRecord, ReadsByNameAreRecordedWithPathAndCallerAndTheOpenersAreNot)
{
    ASSERT_TRUE (velmora::test::JudgedOpens::recorded()) << "the record of opens is not preloaded into this suite";
    velmora::test::ScopedAppData appData;
    const auto file = appData.folder().getChildFile ("notes.txt");
    ASSERT_TRUE (file.replaceWithText ("a line\n"));
    velmora::test::takeOpenRecord(); // whatever came before

    for (const auto& reader : readers)
    {
        {
            bool read = false;
            {
                const velmora::test::JudgedOpens judged;
                read = reader.read (file.getFullPathName().toRawUTF8());
            }
            EXPECT_TRUE (read) << reader.name << " did not read the file";
            expectRecorded (reader, file, velmora::test::takeOpenRecord(), "in a judged thread of the suite");
        }
        {
            EXPECT_EQ (readInAProcessJudgedAsTheProgram (reader, file), 0) << reader.name << " did not read the file as the program";
            expectRecorded (reader, file, velmora::test::takeOpenRecord(), "in a process judged as the program");
        }
        // Read again outside any judged thread: not judged.
        EXPECT_TRUE (reader.read (file.getFullPathName().toRawUTF8()));
        EXPECT_TRUE (velmora::test::takeOpenRecord().empty()) << reader.name << ": a read by the suite outside a judged thread is recorded";
    }
}
