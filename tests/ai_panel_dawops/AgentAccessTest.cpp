#include "../ai_panel/PanelTestSupport.h"

#include "ai/panel/AIPanelAgentAccess.h"
#include "ai/panel/AIPanelLookAndFeel.h"
#include "ai/panel/VstTargetLines.h"
#include "ai/service/AIComposeService.h"
#include "core/SettingsFile.h"
#include "model/MusicProject.h"

using namespace velmora::test;

namespace
{
struct BroadcastCounter final : juce::ChangeListener
{
    BroadcastCounter() { agentAccessChangeBroadcaster().addChangeListener (this); }
    ~BroadcastCounter() override { agentAccessChangeBroadcaster().removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class AgentAccess : public PanelTest
{
protected:
    // A second panel; the first stays as a background panel (a busy one is not pruned).
    void openSecondPanel()
    {
        panel->generating = true;
        second = editor->createAiPanel ({}, {});
        pump (30);
        panel->generating = false;
    }

    juce::String stored (const char* key)
    {
        SettingsFile settings;
        return settings.getValue (key);
    }

    void setModes (int first, int other)
    {
        panel->modeBox.setSelectedId (first, juce::dontSendNotification);
        second->modeBox.setSelectedId (other, juce::dontSendNotification);
    }

    juce::Array<int> modes() const { return { panel->modeBox.getSelectedId(), second->modeBox.getSelectedId() }; }

    // The menu's items as "id:text" with a "*" for the ticked one, disabled rows as "-text".
    static juce::StringArray describeMenu (const juce::PopupMenu& menu)
    {
        juce::StringArray rows;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                rows.add ("---");
            else if (item.isSectionHeader)
                rows.add ("#" + item.text);
            else
                rows.add ((item.isEnabled ? juce::String (item.itemID) + ":" : "-") + item.text + (item.isTicked ? "*" : ""));
        }
        return rows;
    }

    AIPanelComponent* second = nullptr;
};

TEST_F (AgentAccess, LevelsApplyToEveryPanelTheirModesAndTheSettings)
{
    openSecondPanel();
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (editor->getAiPanels().size(), 2u);
    BroadcastCounter broadcasts;
    setCliWorkspaceTrusted (false);

    setModes (1, 3);
    panel->setAgentAccess (2);
    pump (20);
    EXPECT_EQ (modes(), juce::Array<int> ({ 3, 3 }));
    EXPECT_EQ (second->configuredAgentAccess, 2);
    EXPECT_EQ (stored ("ai.agentAccess"), "full");
    EXPECT_EQ (stored ("ai.cliWorkspaceTrusted"), "1");
    EXPECT_EQ (stored ("ai.mode"), "chat");
    EXPECT_TRUE (isCliWorkspaceTrusted());
    EXPECT_EQ (broadcasts.count, 1);

    setModes (1, 5);
    second->setAgentAccess (1);
    pump (20);
    EXPECT_EQ (modes(), juce::Array<int> ({ 1, 3 }));
    EXPECT_EQ (panel->configuredAgentAccess, 1);
    EXPECT_EQ (stored ("ai.agentAccess"), "project");
    EXPECT_EQ (broadcasts.count, 2);

    // Inspect never changes a mode, and leaves ai.mode as it was.
    {
        SettingsFile settings;
        settings.setValue ("ai.mode", "compose");
        settings.saveIfNeeded();
    }
    setModes (2, 1);
    panel->setAgentAccess (0);
    pump (20);
    EXPECT_EQ (modes(), juce::Array<int> ({ 2, 1 }));
    EXPECT_EQ (stored ("ai.agentAccess"), "read_only");
    EXPECT_EQ (stored ("ai.mode"), "compose");
    EXPECT_EQ (broadcasts.count, 3);

    panel->setAgentAccess (5);
    pump (20);
    EXPECT_EQ (panel->configuredAgentAccess, 1);
    EXPECT_EQ (stored ("ai.agentAccess"), "project");
    EXPECT_EQ (broadcasts.count, 4);
}

TEST_F (AgentAccess, ButtonShowsTheLevelInForce)
{
    panel->setAgentAccess (2);
    panel->modeBox.setSelectedId (2, juce::dontSendNotification);
    panel->updateAgentAccessButton();
    EXPECT_EQ (panel->accessButton.getName(), "AI access: Inspect");
    EXPECT_EQ (panel->accessButton.getTitle(), "AI access: Inspect");
    EXPECT_TRUE (panel->accessButton.getButtonText().isEmpty());
    EXPECT_TRUE (panel->accessButton.getTooltip().startsWith ("AI access: Inspect\nShared with AI settings."));

    // A running request shows its own level, and the icon is built once.
    panel->requestAgentAccess = 1;
    panel->generating = true;
    const auto* icon = panel->accessButton.getIcon();
    panel->updateAgentAccessButton();
    EXPECT_EQ (panel->accessButton.getName(), "AI access: DAW access");
    EXPECT_EQ (panel->accessButton.getIcon(), icon);
    EXPECT_EQ (panel->accessIconColour, juce::Colour (0xffe4e4e7));
    panel->generating = false;
}

TEST_F (AgentAccess, MenuChoicesAndTheRunningRequest)
{
    juce::StringArray shown;
    int answer = 3;
    panel->accessMenuAnswer = [&] (const juce::PopupMenu& menu)
    {
        shown = describeMenu (menu);
        return answer;
    };
    panel->setAgentAccess (1);
    panel->showAgentAccessMenu();
    EXPECT_EQ (shown, juce::StringArray ({ "#Agent access", "1:Inspect only", "2:DAW controls*",
                                          "3:Full access: files / commands / web / plugins", "---",
                                          "-Settings: AI Assist > AI access",
                                          "-Full access runs with your user permissions." }));
    EXPECT_EQ (panel->configuredAgentAccess, 2);

    // Nothing opens while a request runs.
    shown.clear();
    panel->generating = true;
    panel->showAgentAccessMenu();
    EXPECT_TRUE (shown.isEmpty());
    panel->generating = false;

    // A dismissed menu changes nothing.
    answer = 0;
    panel->showAgentAccessMenu();
    EXPECT_EQ (panel->configuredAgentAccess, 2);
}

TEST_F (AgentAccess, ChoiceArrivingDuringARequestIsIgnored)
{
    panel->setAgentAccess (1);
    panel->accessMenuAnswer = [this] (const juce::PopupMenu&)
    {
        panel->generating = true; // the request started while the menu was open
        return 3;
    };
    panel->showAgentAccessMenu();
    EXPECT_EQ (panel->configuredAgentAccess, 1);
    panel->generating = false;
}

TEST_F (AgentAccess, PromptHeightStaysWithinItsBounds)
{
    panel->setActivePage (0);
    relayout();
    panel->setPromptText ({});
    EXPECT_EQ (panel->computePromptEditorHeight(), 64);
    juce::StringArray lines;
    for (int i = 0; i < 60; ++i)
        lines.add ("line " + juce::String (i));
    panel->setPromptText (lines.joinIntoString ("\n"));
    EXPECT_EQ (panel->computePromptEditorHeight(), 280);
    pump (50);
    EXPECT_EQ (panel->promptEditorHeight, 280);
}

TEST_F (AgentAccess, StylingAndTextHelpers)
{
    juce::TextButton button;
    juce::Component host;
    styleAiButton (host, button, false);
    EXPECT_EQ (button.getProperties()["aiButtonStyle"].toString(), "secondary");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1a1a1d));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff2f2f3));
    EXPECT_EQ (button.getParentComponent(), &host);
    EXPECT_TRUE (button.isVisible());
    button.setLookAndFeel (nullptr);

    const struct { const char* in; const char* out; } texts[] = {
        { "a\r\n\tb", "a b" }, { "  word  ", "word" }, { "one     two", "one two" }, { "", "" }, { "\n\n", "" },
    };
    for (const auto& t : texts)
        EXPECT_EQ (normalizeSingleLineText (t.in), t.out) << t.in;

    std::vector<FxSlot> chain (2);
    chain[0].pluginName = "Fixture Delay";
    chain[1].pluginName = "Fixture EQ";
    chain[1].bypass = true;
    juce::String out ("head\n");
    appendVstTargetLines (out, "t1", chain);
    EXPECT_EQ (out, "head\n"
                    "  VST target: trackId=t1 target=fx fxSlot=1 plugin=Fixture Delay bypass=false\n"
                    "  VST target: trackId=t1 target=fx fxSlot=2 plugin=Fixture EQ bypass=true\n");
    const auto before = out;
    appendVstTargetLines (out, "master", {});
    EXPECT_EQ (out, before);

    setSettingsViewVisible (*panel, true);
    setSettingsViewVisible (*panel, false);
    EXPECT_FALSE (panel->fullSettingsButton.isVisible());
    EXPECT_FALSE (panel->responseLanguageLabel.isVisible());
}

// Snapshots to look at: the access button, the open menu and the settings view, per language.
TEST_F (AgentAccess, SnapshotsPerLanguage)
{
    for (auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        // The panel sets its texts when it is built: a fresh editor per language.
        editor.reset();
        setLanguage (language);
        editor = std::make_unique<MainComponent> (false);
        panel = editor->getAiPanel();
        panel->setBounds (0, 0, 420, 800);
        pump (50);
        const auto suffix = language == UiLanguage::English ? juce::String ("en") : juce::String ("ja");
        panel->setActivePage (0);
        panel->setAgentAccess (2);
        relayout();
        ASSERT_FALSE (panel->accessButton.getBounds().isEmpty());
        const auto area = panel->accessButton.getBounds().expanded (40, 12).getIntersection (panel->getLocalBounds());
        savePng (panel->createComponentSnapshot (area, true, 2.0f), "ai-access-button-" + suffix + ".png");

        // The real menu, drawn into an image by the panel's look-and-feel.
        juce::PopupMenu captured;
        panel->accessMenuAnswer = [&captured] (const juce::PopupMenu& menu)
        {
            captured = menu;
            return 0;
        };
        panel->showAgentAccessMenu();
        panel->accessMenuAnswer = nullptr;
        juce::Component host;
        host.setBounds (0, 0, 560, 320);
        host.setOpaque (true);
        host.setVisible (true);
        host.addToDesktop (0);
        captured.showMenuAsync (juce::PopupMenu::Options().withParentComponent (&host).withTargetScreenArea ({ 10, 10, 1, 1 }));
        // Taken at once: a menu of a process without the keyboard focus closes on its first timer tick.
        juce::Component* menuWindow = host.getNumChildComponents() > 0 ? host.getChildComponent (0) : nullptr;
        ASSERT_NE (menuWindow, nullptr);
        savePng (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds()), "ai-access-menu-" + suffix + ".png");
        juce::PopupMenu::dismissAllActiveMenus();
        pump (30);

        panel->setActivePage (5);
        relayout();
        EXPECT_TRUE (panel->saveSettingsButton.isVisible());
        snapshot ("ai-settings-view-" + suffix + ".png");
        panel->setActivePage (0);
    }
    setLanguage (UiLanguage::English);
}
} // namespace
