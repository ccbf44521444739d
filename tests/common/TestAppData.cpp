#include "TestAppData.h"

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/stat.h>

namespace velmora::test
{
namespace
{
juce::File runtimeFolderFor (const juce::File& appData)
{
    return appData.getSiblingFile (appData.getFileName() + "-run");
}

juce::File madeFolder (const juce::File& folder)
{
    folder.createDirectory();
    return folder;
}
} // namespace

ScopedAppData::ScopedAppData()
{
    dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
              .getNonexistentChildFile ("velmora-test-appdata-" + juce::String::toHexString (juce::Random().nextInt64()),
                                        "", false); // unique: test processes of every area run in parallel
    dir.createDirectory();

    if (const char* old = std::getenv ("VELMORA_APPDATA"))
    {
        hadPrevious = true;
        previous = old;
    }
    ::setenv ("VELMORA_APPDATA", dir.getFullPathName().toRawUTF8(), 1);

    // A private runtime folder too (beside the app-data folder, which tests count the files of),
    // so a program started by this test never forwards its command line to an editor that another
    // suite (or another checkout's tests) started at the same time.
    const auto runtime = runtimeFolderFor (dir);
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    if (const char* old = std::getenv ("XDG_RUNTIME_DIR"))
    {
        hadPreviousRuntime = true;
        previousRuntime = old;
    }
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
}

ScopedAppData::~ScopedAppData()
{
    if (hadPreviousRuntime)
        ::setenv ("XDG_RUNTIME_DIR", previousRuntime.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_RUNTIME_DIR");
    if (hadPrevious)
        ::setenv ("VELMORA_APPDATA", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("VELMORA_APPDATA");
    removeFolders();
}

void ScopedAppData::removeFolders() const
{
    // std::filesystem, not File::deleteRecursively: the tests leave sockets and pipes in these
    // folders, which the toolkit's walk does not list, so its removal of the folder failed.
    std::error_code ignored;
    std::filesystem::remove_all (dir.getFullPathName().toStdString(), ignored);
    std::filesystem::remove_all (runtimeFolderFor (dir).getFullPathName().toStdString(), ignored);
}

ScopedEnv::ScopedEnv (const char* n, const char* value) : name (n)
{
    if (const char* old = std::getenv (n))
    {
        hadPrevious = true;
        previous = old;
    }
    if (value != nullptr)
        ::setenv (n, value, 1);
    else
        ::unsetenv (n);
}

ScopedEnv::~ScopedEnv()
{
    if (hadPrevious)
        ::setenv (name.c_str(), previous.c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

ScopedChildTemp::ScopedChildTemp (const juce::File& scratch)
    : dir (madeFolder (scratch.getNonexistentChildFile ("child-tmp", "", false))),
      env ("TMPDIR", dir.getFullPathName().toRawUTF8())
{
}

ScopedFileSizeLimit::ScopedFileSizeLimit (std::uint64_t bytes)
{
    previousHandler = ::signal (SIGXFSZ, SIG_IGN);
    rlimit current {};
    if (::getrlimit (RLIMIT_FSIZE, &current) != 0)
        return;
    previousSoft = current.rlim_cur;
    previousHard = current.rlim_max;
    rlimit limited = current;
    limited.rlim_cur = (rlim_t) bytes;
    isSet = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (isSet)
    {
        const rlimit previous { (rlim_t) previousSoft, (rlim_t) previousHard };
        ::setrlimit (RLIMIT_FSIZE, &previous);
    }
    ::signal (SIGXFSZ, previousHandler);
}

juce::File testDataDir()
{
#ifdef VELMORA_TEST_DATA_DIR
    return juce::File (VELMORA_TEST_DATA_DIR);
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile ("tests/data");
#endif
}
} // namespace velmora::test
