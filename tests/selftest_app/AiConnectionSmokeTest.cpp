// The AI connection self-test's dispatch from the command line and its per-model line.
#include "selftest/AiConnectionSmoke.h"

#include <gtest/gtest.h>

namespace
{
using Check = AiConnectionSmokeChoice::Check;

TEST (AiConnectionSmokeDispatch, FirstApplyingRowDecidesCheckModelAndPath)
{
    struct Case
    {
        const char* commandLine;
        Check check;
        const char* model;
        const char* path;
    };
    const Case cases[] = {
        { "--ai-connection-smoke", Check::localAgents, "", "" },
        { "--ai-connection-smoke --panel=", Check::localAgents, "", "" },
        { "--ai-connection-smoke --panel=current", Check::panelConnection, "", "build/ai-panel-connection.png" },
        { "--ai-connection-smoke --panel=local/claude-cli/claude-sonnet-5", Check::panelConnection,
          "local/claude-cli/claude-sonnet-5", "build/ai-panel-connection.png" },
        // The first "--panel=" argument counts, and only the text after its first "=".
        { "--ai-connection-smoke --panel=a=b --panel=c", Check::panelConnection, "a=b", "build/ai-panel-connection.png" },
        { "--ai-connection-smoke \"--panel=local/x y\"", Check::panelConnection, "local/x y", "build/ai-panel-connection.png" },
        { "--ai-connection-smoke --parallel", Check::parallelSessions, "local/codex-app-server/gpt-5.5", "build" },
        { "--ai-connection-smoke --parallel --panel=local/claude-cli/claude-sonnet-5", Check::parallelSessions,
          "local/claude-cli/claude-sonnet-5", "build" },
        { "--ai-connection-smoke --parallel --attach-strip --panel=current", Check::attachStrip, "", "build/ai-attach-strip.png" },
        // Substrings of the command line, as the role table matches the flag itself.
        { "--ai-connection-smoke--attach-strip", Check::attachStrip, "", "build/ai-attach-strip.png" },
        // The promotional stills win over every other row.
        { "--ai-connection-smoke --promo-capture --attach-strip --parallel", Check::promoCapture, "", "build/promo/ja" },
        { "--ai-connection-smoke --promo-capture --promo-en", Check::promoCapture, "", "build/promo/en" },
    };

    for (const auto& c : cases)
    {
        const auto choice = chooseAiConnectionSmoke (c.commandLine);
        EXPECT_EQ (choice.check, c.check) << c.commandLine;
        EXPECT_EQ (choice.model, juce::String (c.model)) << c.commandLine;
        EXPECT_EQ (choice.path, juce::String (c.path)) << c.commandLine;
        EXPECT_EQ (choice.draws(), c.check != Check::localAgents) << c.commandLine;
        EXPECT_EQ (choice.english, juce::String (c.path).endsWith ("/en")) << c.commandLine;
    }
}

TEST (AiConnectionSmokeLine, SecondsWithOneDecimalAndTheDetailCutAndOnOneLine)
{
    EXPECT_EQ (agentConnectionLine (true, "local/claude-cli/claude-sonnet-5", 4.21, "OK"), "PASS local/claude-cli/claude-sonnet-5 4.2s OK");
    EXPECT_EQ (agentConnectionLine (false, "m", 0.0, {}), "FAIL m 0.0s ");
    EXPECT_EQ (agentConnectionLine (false, "m", 12.06, "first\r\nsecond"), "FAIL m 12.1s first  second");

    // Cut to 400 characters before the line ends are replaced: a "\r\n" across the cut stays a "\r".
    const auto long_ = juce::String::repeatedString ("x", 399) + "\r\n" + juce::String::repeatedString ("y", 50);
    EXPECT_EQ (agentConnectionLine (true, "m", 1.0, long_), "PASS m 1.0s " + juce::String::repeatedString ("x", 399) + "\r");
    const auto japanese = juce::String::repeatedString (juce::String::fromUTF8 ("音"), 450);
    EXPECT_EQ (agentConnectionLine (true, "m", 1.0, japanese).fromFirstOccurrenceOf ("s ", false, false).length(), 400);
}
} // namespace
