#include "selftest/AiAccessSettingsSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "selftest/SmokeHarness.h"
#include "settings/AiAssistSettingsPage.h"

// The access controls of the page, which the page keeps to itself.
struct AiAccessSettingsSmokeAccess
{
    static juce::ComboBox& selector (GeneralSettingsPage& page) { return page.accessSelector; }
    static juce::Label& explanation (GeneralSettingsPage& page) { return page.accessExplanation; }
    static juce::Label& heading (GeneralSettingsPage& page) { return page.accessHeading; }
    static juce::Label& instructionsHeading (GeneralSettingsPage& page) { return page.instructionsHeading; }
    static juce::ComboBox& modelSelector (GeneralSettingsPage& page) { return page.modelSelector; }
};

namespace
{
using Access = AiAccessSettingsSmokeAccess;

// The settings file opened afresh, as the next start of the program would read it.
struct StoredAccess
{
    juce::String level;
    bool workspaceTrusted = false;
};

StoredAccess readStoredAccess()
{
    SettingsFile settings (createSettingsFileOptions());
    return { settings.getValue ("ai.agentAccess"), settings.getBoolValue ("ai.cliWorkspaceTrusted", false) };
}

// "permissions" of a folder's .cursor/cli.json; void when it is missing or not JSON.
juce::var readPermissions (const juce::File& folder)
{
    const auto parsed = JsonReader::parse (folder.getChildFile (".cursor").getChildFile ("cli.json").loadFileAsString());
    return parsed.ok() ? parsed.value.getProperty ("permissions", {}) : juce::var();
}

bool listHolds (const juce::var& list, const juce::String& item)
{
    if (const auto* array = list.getArray())
        return array->contains (item);
    return false;
}

const juce::StringArray shellWritesAndWeb { "Shell(*)", "Write(**)", "WebFetch(*)" };
} // namespace

bool runAiAccessSettingsSmoke (MainComponent& main, juce::File outputFolder)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_APPDATA", {}).isEmpty())
        return false;
    auto* panel = main.getAiPanel();
    if (panel == nullptr)
        return false;

    GeneralSettingsPage page (&main, false);
    page.setSize (920, 1800);
    auto& selector = Access::selector (page);
    auto& explanation = Access::explanation (page);

    juce::StringArray lines;
    bool allPassed = true;
    const auto check = [&lines, &allPassed] (const juce::String& label, bool passed)
    {
        lines.add ((passed ? "PASS " : "FAIL ") + label);
        allPassed = allPassed && passed;
    };

    selector.setSelectedId (3, juce::sendNotificationSync);
    selector.setSelectedId (1, juce::sendNotificationSync);
    check ("AI settings revoke editing access and persist inspection",
           panel->configuredAgentAccess == 0 && readStoredAccess().level == "read_only");

    selector.setSelectedId (3, juce::sendNotificationSync);
    {
        const auto stored = readStoredAccess();
        check ("AI settings grant actual full access and CLI workspace trust",
               panel->configuredAgentAccess == 2 && panel->getEffectiveAgentAccess() == 2 && stored.level == "full"
                   && stored.workspaceTrusted && isCliWorkspaceTrusted());
    }

    panel->setAgentAccess (1);
    runMessageLoopFor (20);
    check ("prompt access changes synchronize an already open settings page", selector.getSelectedId() == 2);
    panel->setAgentAccess (2);
    runMessageLoopFor (20);

    const auto policyFolder = outputFolder.getChildFile ("settings-access-policy");
    const auto fullFolder = policyFolder.getChildFile ("full"), restrictedFolder = policyFolder.getChildFile ("restricted");
    fullFolder.createDirectory();
    restrictedFolder.createDirectory();
    writeCursorCliPermissions (fullFolder, true);
    writeCursorCliPermissions (restrictedFolder, false);
    {
        const auto full = readPermissions (fullFolder);
        const auto allow = full.getProperty ("allow", {}), deny = full.getProperty ("deny", {});
        bool passed = deny.isArray();
        for (const auto& item : shellWritesAndWeb)
            passed = passed && listHolds (allow, item) && ! listHolds (deny, item);
        check ("full native policy enables shell writes and web", passed);
    }
    {
        const auto deny = readPermissions (restrictedFolder).getProperty ("deny", {});
        bool passed = true;
        for (const auto& item : shellWritesAndWeb)
            passed = passed && listHolds (deny, item);
        check ("restricted native policy denies shell writes and web", passed);
    }

    const auto text = explanation.getText();
    check ("AI access settings are visible and explain all three CLI backends",
           selector.isVisible() && selector.getWidth() > 599 && text.contains ("Codex") && text.contains ("Claude")
               && text.contains ("Cursor"));
    check ("access controls appear near the top of settings before connection fields",
           selector.getBottom() < 320 && explanation.getBottom() <= Access::modelSelector (page).getY()
               && Access::heading (page).getY() < Access::instructionsHeading (page).getY());
    check ("settings explain immediate saving and Quor's DAW scope", text.contains ("Quor") && explanation.getHeight() > 87);

    writeSmokeReportFile (outputFolder.getChildFile ("ai-access-settings-report.txt"), lines.joinIntoString ("\n") + "\n");

    juce::Rectangle<int> accessArea;
    for (auto* label : { &Access::heading (page), &explanation })
        if (label->getText().isNotEmpty())
            accessArea = accessArea.isEmpty() ? label->getBounds() : accessArea.getUnion (label->getBounds());
    if (! accessArea.isEmpty())
        writeSnapshotPng (outputFolder.getChildFile ("ai-access-settings.png"),
                          page.createComponentSnapshot (accessArea.expanded (12).getIntersection (page.getLocalBounds()), true, 1.0f));
    writeSnapshotPng (outputFolder.getChildFile ("ai-access-settings-top.png"),
                      page.createComponentSnapshot (page.getLocalBounds().withHeight (620), true, 1.0f));
    return allPassed;
}
