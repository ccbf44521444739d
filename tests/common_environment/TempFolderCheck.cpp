#include "TempFolderCheck.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace velmora::test
{
namespace
{
// The suite's folder, for the processes its tests start: they see TMPDIR below it.
constexpr const char* ownerVariable = "VELMORA_TEST_TEMP_FOLDER";

struct TempFolder
{
    std::string given, folder;
    pid_t owner = 0;
    std::map<std::string, std::string> leftBy; // entry -> the test after which it was first seen

    TempFolder()
    {
        const char* temp = std::getenv ("TMPDIR");
        given = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
        if (const char* shared = std::getenv (ownerVariable); shared != nullptr && *shared == '/')
        {
            const std::string parent (shared);
            if (given == parent || given.rfind (parent + "/", 0) == 0)
                return;
        }
        // A short name: the sockets the tests and the programs make below it must fit in sun_path.
        std::string pattern = given + "/vtmp-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            return; // an unwritable temporary folder: the tests that need one fail on their own
        folder = pattern;
        owner = ::getpid();
        ::setenv ("TMPDIR", folder.c_str(), 1);
        ::setenv (ownerVariable, folder.c_str(), 1);
    }

    // At exit, after the objects made later (the tests' own static scratch folders among them).
    ~TempFolder()
    {
        if (folder.empty() || ::getpid() != owner) // a forked child that exits normally
            return;
        std::string left;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        {
            const auto name = entry.path().filename().string();
            const auto by = leftBy.find (name);
            left += "\n  " + name + (by != leftBy.end() ? " (there since " + by->second + ")" : "");
        }
        std::filesystem::remove_all (folder, error);
        if (left.empty())
            return;
        std::fflush (nullptr);
        std::fprintf (stderr, "FAILED: left in the temporary folder (TMPDIR %s, now removed):%s\n", folder.c_str(), left.c_str());
        std::fflush (stderr);
        ::_exit (1);
    }
};

TempFolder& tempFolder()
{
    static TempFolder state;
    return state;
}

// Before any test runs and before a test can start a thread.
const bool tempFolderSet = (tempFolder(), true);
} // namespace

void noteTempFolderEntries (const std::string& after)
{
    auto& state = tempFolder();
    if (state.folder.empty() || ::getpid() != state.owner)
        return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (state.folder, error))
        state.leftBy.emplace (entry.path().filename().string(), after);
}

const std::string& givenTempFolder()
{
    return tempFolder().given;
}
} // namespace velmora::test
