#include "core/ProcessRoles.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

namespace
{
ProcessRole::Outcome exitWith (int code)
{
    return { code, false };
}
} // namespace

TEST (ProcessRoles, FirstMatchingRowDecides)
{
    ProcessRoleTable table;
    const std::vector<std::pair<const char*, const char*>> cases {
        { "--changelog-smoke --ai-connection-smoke", "--changelog-smoke" },
        { "--cli=new --plugin-scan-worker", "--cli" },
        { "--native-vst-audio-smoke=Synth", "--native-vst-audio-smoke=" },
        { "\"--native-vst-audio-smoke=My Synth\"", "--native-vst-audio-smoke=" },
        { "--native-vst-audio-smoke", nullptr },
        { "--isolated-audio-export /tmp/job.json", "--isolated-audio-export" },
        { "--isolated-audio-export /tmp/a /tmp/b", nullptr },
        { "--quor-live-probe \"hello\"", "--quor-live-probe" },
        { "x --quor-live-probe", nullptr },
        { "--export-isolation-smoke", "--export-parity-smoke" },
        { "--saved-project-audio-smoke", "--project-home-smoke" },
        { "/home/u/song.vlmx", nullptr },
        { "--plugin-scan-worker VST3 a.vst3 r.xml", "--plugin-scan-worker" },
        { "--ai-connection-smoke--parallel", "--ai-connection-smoke" },
        { "\"x--dialog-style-smoke\"", "--dialog-style-smoke" },
    };
    for (const auto& [line, expected] : cases)
    {
        const auto* role = table.find (line);
        if (expected == nullptr)
            EXPECT_EQ (role, nullptr) << line;
        else
            ASSERT_NE (role, nullptr) << line;
        if (expected != nullptr && role != nullptr)
            EXPECT_EQ (role->id, juce::String (expected)) << line;
    }
}

TEST (ProcessRoles, MissingIsolatedAppDataRefusals)
{
    velmora::test::ScopedEnv noAppData ("VELMORA_APPDATA", nullptr);
    ProcessRoleTable table;

    struct Case { const char* line; int exitCode; const char* out; const char* err; };
    const std::vector<Case> cases {
        { "--vertical-editor-smoke", 2, "", "" },
        { "--release-quality-smoke", 1, "", "Set isolated VELMORA_APPDATA for release quality smoke.\n" },
        { "--plugin-scan-smoke", 2, "plugin-scan-smoke: set VELMORA_APPDATA to an isolated test directory\n", "" },
        { "--project-home-smoke", 1, "", "Set isolated VELMORA_APPDATA.\n" },
        { "--playback-load-smoke", 1, "", "" },
        { "--isolated-audio-export relative/job.json", 1, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto d = table.decide (c.line);
        ASSERT_NE (d.role, nullptr) << c.line;
        EXPECT_EQ (d.outcome.exitCode, c.exitCode) << c.line;
        EXPECT_EQ (d.stdoutText, juce::String (c.out)) << c.line;
        EXPECT_EQ (d.stderrText, juce::String (c.err)) << c.line;
    }
}

TEST (ProcessRoles, UnboundRoleIsNotAvailableAndBoundRoleRuns)
{
    velmora::test::ScopedAppData appData;
    ProcessRoleTable table;

    auto unavailable = table.decide ("--changelog-smoke");
    EXPECT_EQ (unavailable.outcome.exitCode, 1);
    EXPECT_TRUE (unavailable.stderrText.contains ("not available"));
    EXPECT_TRUE (unavailable.stdoutText.isEmpty()) << "no PASS without running the test";

    juce::String seen;
    ASSERT_TRUE (table.bind ("--changelog-smoke", [&] (const juce::String& c) { seen = c; return exitWith (0); }));
    EXPECT_FALSE (table.bind ("--no-such-role", nullptr));
    const auto ran = table.decide ("--changelog-smoke");
    EXPECT_EQ (ran.outcome.exitCode, 0);
    EXPECT_EQ (seen, "--changelog-smoke");
}
