#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "IsolationTestSupport.h"
#include "TestAppData.h"

// The isolation roles of the real program: the self-test with the built-in fixture, the worker's
// refusal of a bad command line, and the installed-instrument self-test without the instrument.

namespace
{
using Kind = velmora::platform::ChildProcess::ExitStatus::Kind;
using velmora::test::runToEnd;

const juce::File program { VELMORA_EXECUTABLE };

// Processes whose command line mentions the text (the worker's arguments name its folder).
juce::Array<int> processesMentioning (const juce::String& text)
{
    juce::Array<int> found;
    for (const auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const int pid = dir.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        juce::MemoryBlock raw;
        if (! dir.getChildFile ("cmdline").loadFileAsData (raw) || raw.isEmpty())
            continue;
        auto* bytes = static_cast<char*> (raw.getData());
        for (size_t i = 0; i < raw.getSize(); ++i)
            if (bytes[i] == 0)
                bytes[i] = ' ';
        if (juce::String::fromUTF8 (bytes, (int) raw.getSize()).contains (text) && ! velmora::test::processIsGone (pid))
            found.add (pid);
    }
    return found;
}

class ExecutableRoles : public velmora::test::AppDataTest
{
protected:
    void SetUp() override
    {
        if (! program.existsAsFile())
            GTEST_SKIP() << "Velmora is not built";
    }
};

TEST_F (ExecutableRoles, IsolationSelfTestPassesAndLeavesNothingBehind)
{
    // A temporary folder of its own shows exactly which exchange folders the run left.
    const auto tmp = appData().getChildFile ("tmp");
    ASSERT_TRUE (tmp.createDirectory());
    velmora::test::ScopedEnv tmpDir ("TMPDIR", tmp.getFullPathName().toRawUTF8());
    const auto shmBefore = velmora::test::workerSharedMemoryNames();

    const auto result = runToEnd ({ program.getFullPathName(), "--plugin-isolation-smoke" }, 120000);
    EXPECT_EQ (result.status.kind, Kind::exited) << result.output;
    EXPECT_EQ (result.status.code, 0) << result.output;

    for (const char* line : { "PASS isolated non-automatable controls, read-only metadata, native text conversion and acknowledged DSP parameter change",
                              "PASS isolated 1024/512/256 and sample-rate changes reconfigure active processor",
                              "PASS slow isolated audio block survives deadline and resumes without reload",
                              "PASS offline isolated 250ms block retains audio and MIDI instead of dropping it (",
                              "PASS isolated audio and MIDI, private-loader crash containment, saved state retention, reload" })
        EXPECT_TRUE (result.output.contains (line)) << line << "\n" << result.output;
    EXPECT_FALSE (result.output.contains ("FAIL"));

    EXPECT_TRUE (tmp.findChildFiles (juce::File::findFilesAndDirectories, false, "VelmoraPlugin-*").isEmpty());
    EXPECT_TRUE (velmora::test::leftSharedMemoryNames (shmBefore).isEmpty());
    EXPECT_TRUE (processesMentioning (tmp.getFullPathName()).isEmpty());
}

TEST_F (ExecutableRoles, WorkerWithBadCommandLineExitsWith1)
{
    const auto result = runToEnd ({ program.getFullPathName(), "--plugin-audio-worker", "x" }, 30000);
    EXPECT_EQ (result.status.kind, Kind::exited) << result.output;
    EXPECT_EQ (result.status.code, 1) << result.output;
}

TEST_F (ExecutableRoles, InstalledSelfTestsWithoutTheirInstrumentExitWith8)
{
    for (const char* flag : { "--sampletank-isolation-smoke", "--loopcloud-isolation-smoke" })
    {
        const auto result = runToEnd ({ program.getFullPathName(), flag }, 30000);
        EXPECT_EQ (result.status.kind, Kind::exited) << flag << ": " << result.output;
        EXPECT_EQ (result.status.code, 8) << flag << ": " << result.output;
    }
}
} // namespace
