// The AI access settings check on a windowless editor: it passes against a writable settings file,
// writing its report, pictures and the two permission profiles; with a settings file it cannot
// write, the revoked access is not stored and the check says so.
#include "../editor/EditorTestSupport.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "selftest/AiAccessSettingsSmoke.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
const juce::StringArray settingsLabels {
    "AI settings revoke editing access and persist inspection",
    "AI settings grant actual full access and CLI workspace trust",
    "prompt access changes synchronize an already open settings page",
    "full native policy enables shell writes and web",
    "restricted native policy denies shell writes and web",
    "AI access settings are visible and explain all three CLI backends",
    "access controls appear near the top of settings before connection fields",
    "settings explain immediate saving and Quor's DAW scope",
};

juce::StringArray permissionList (const juce::File& folder, const char* list)
{
    const auto parsed = JsonReader::parse (folder.getChildFile (".cursor/cli.json").loadFileAsString());
    juce::StringArray items;
    if (const auto* array = parsed.value.getProperty ("permissions", {}).getProperty (list, {}).getArray())
        for (const auto& item : *array)
            items.add (item.toString());
    return items;
}

class AiAccessSettingsSmoke : public UiTest
{
protected:
    AiAccessSettingsSmoke()
    {
        setLanguage (UiLanguage::English);
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    ~AiAccessSettingsSmoke() override
    {
        settingsFile().setReadOnly (false);
        editor.reset();
    }

    static juce::File settingsFile() { return appDataDirectory().getChildFile ("Velmora.settings"); }

    juce::StringArray reportLines() const
    {
        const auto text = output.getChildFile ("ai-access-settings-report.txt").loadFileAsString();
        EXPECT_TRUE (text.endsWith ("\r\n"));
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
        juce::StringArray lines;
        lines.addLines (text.trimEnd());
        return lines;
    }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
    juce::File output { appData.folder().getChildFile ("ai-control-verification") };
};

TEST_F (AiAccessSettingsSmoke, PassesWithItsReportPicturesAndProfiles)
{
    testing::internal::CaptureStdout();
    const bool passed = runAiAccessSettingsSmoke (*editor, output);
    const auto printed = juce::String (testing::internal::GetCapturedStdout());

    EXPECT_TRUE (passed) << reportLines().joinIntoString ("\n");
    EXPECT_TRUE (printed.isEmpty()) << printed;
    juce::StringArray expected;
    for (const auto& label : settingsLabels)
        expected.add ("PASS " + label);
    EXPECT_EQ (reportLines(), expected);
    for (const auto* picture : { "ai-access-settings.png", "ai-access-settings-top.png" })
        EXPECT_GT (output.getChildFile (picture).getSize(), 0) << picture;

    const auto policies = output.getChildFile ("settings-access-policy");
    const auto full = policies.getChildFile ("full"), restricted = policies.getChildFile ("restricted");
    EXPECT_EQ (permissionList (full, "allow"), juce::StringArray ({ "Shell(*)", "Read(**)", "Write(**)", "WebFetch(*)" }));
    EXPECT_EQ (permissionList (full, "deny"), juce::StringArray ({ "Mcp(*)" }));
    EXPECT_TRUE (permissionList (restricted, "allow").isEmpty());
    EXPECT_TRUE (restricted.getChildFile (".cursor/cli.json").loadFileAsString().contains ("\"allow\": []"));
    EXPECT_EQ (permissionList (restricted, "deny"), juce::StringArray ({ "Shell(*)", "Write(**)", "WebFetch(*)", "Mcp(*)" }));
    // The level the run left behind is stored, not only held in memory.
    EXPECT_EQ (juce::PropertiesFile (createSettingsFileOptions()).getValue ("ai.agentAccess"), "full");
}

TEST_F (AiAccessSettingsSmoke, UnwritableSettingsFailTheRevokedAccessCheck)
{
    {
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ai.agentAccess", "full");
        settings.setValue ("ai.cliWorkspaceTrusted", true);
        ASSERT_TRUE (settings.save());
    }
    ASSERT_TRUE (settingsFile().setReadOnly (true));

    EXPECT_FALSE (runAiAccessSettingsSmoke (*editor, output));
    const auto lines = reportLines();
    ASSERT_EQ (lines.size(), settingsLabels.size()) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "FAIL " + settingsLabels[0]);
    // The file still says what it said before the run.
    EXPECT_EQ (juce::PropertiesFile (createSettingsFileOptions()).getValue ("ai.agentAccess"), "full");
}
} // namespace
} // namespace velmora::test
