#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelParts.h"
#include "core/AppData.h"
#include "editor/MainComponentParts.h"

#include "MessagePump.h"
#include "TestAppData.h"
#include "../ui/UiTestSupport.h"

#undef KeyPress

namespace velmora::test
{
namespace
{
// A windowless editor built after the test has written its settings.
class PanelSettingsTest : public UiTest
{
protected:
    PanelSettingsTest() { setLanguage (UiLanguage::English); }
    ~PanelSettingsTest() override { editor.reset(); }

    void writeSettings (std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        file.saveIfNeeded();
    }

    static juce::String stored (const char* key, const juce::String& fallback = "<absent>")
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        return file.containsKey (key) ? file.getValue (key) : fallback;
    }

    void build()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const int port = socket.getBoundPort();
        socket.close();
        {
            juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
            file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (port));
            file.saveIfNeeded();
        }
        editor = std::make_unique<MainComponent> (false);
        panel = editor->getAiPanel();
        panel->setBounds (0, 0, 420, 800);
        pump (50);
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
    AIPanelComponent* panel = nullptr;
};

TEST_F (PanelSettingsTest, LoadNormalisesEveryValue)
{
    writeSettings ({ { "ai.agentAccess", "Full" }, { "ai.applySafetyMode", " DANGER_FULL_ACCESS " },
                     { "ui.chatFontSize4", 30 }, { "ui.promptFontSize5", 0 }, { "ai.customPrompt", "  be brief  " },
                     { "ai.responseLanguage", "english" }, { "ai.model", "openai/gpt-6-astra" } });
    build();
    EXPECT_EQ (panel->configuredAgentAccess, 1);
    EXPECT_EQ (panel->applySafetyMode, "direct");
    EXPECT_FALSE (panel->confirmDestructive);
    EXPECT_FLOAT_EQ (panel->chatFontSize, 20.0f);
    EXPECT_FLOAT_EQ (panel->promptFontSize, 16.0f);
    EXPECT_EQ (panel->customPrompt, "be brief");
    EXPECT_EQ (panel->reasoningEffort, "low") << "the Astra model's default effort";

    panel->setActivePage (5);
    EXPECT_EQ (panel->responseLanguageBox.getSelectedId(), 3);
    EXPECT_EQ (panel->applyModeBox.getSelectedId(), 2);
    EXPECT_EQ (panel->chatFontSlider.getValue(), 20.0);
    EXPECT_EQ (panel->customPromptEditor.getText(), "be brief");

    panel->saveSettings();
    EXPECT_EQ (stored ("ai.agentAccess"), "project");

    // Other values of the same keys.
    writeSettings ({ { "ai.applySafetyMode", "yes" }, { "ui.promptFontSize5", 10 }, { "ui.chatFontSize4", 5 } });
    panel->loadSettings();
    EXPECT_EQ (panel->applySafetyMode, "confirm_destructive");
    EXPECT_TRUE (panel->confirmDestructive);
    EXPECT_FLOAT_EQ (panel->promptFontSize, 14.0f);
    EXPECT_FLOAT_EQ (panel->chatFontSize, 11.0f);
}

TEST_F (PanelSettingsTest, SaveWritesThePageAndRemovesAnEmptyPrompt)
{
    writeSettings ({ { "ai.customPrompt", "old" } });
    build();
    panel->setActivePage (5);
    panel->responseLanguageBox.setSelectedId (5, juce::dontSendNotification);
    panel->applyModeBox.setSelectedId (2, juce::dontSendNotification);
    panel->noteFormatBox.setSelectedId (1, juce::dontSendNotification);
    panel->chatFontSlider.setValue (13.0, juce::dontSendNotification);
    panel->promptFontSlider.setValue (22.0, juce::dontSendNotification);
    panel->customPromptEditor.setText ("   ", false);
    panel->savePanelSettings();

    EXPECT_EQ (panel->settingsStatusLabel.getText(), "Settings saved.");
    EXPECT_EQ (stored ("ai.customPrompt"), "<absent>");
    EXPECT_EQ (stored ("ai.responseLanguage"), "Korean");
    EXPECT_EQ (stored ("ai.applySafetyMode"), "direct");
    EXPECT_EQ (stored ("ai.reviewBeforeApply"), "0");
    EXPECT_EQ (stored ("ai.composeFormat"), "lane_score");
    EXPECT_EQ (stored ("ui.chatFontSize4").getDoubleValue(), 13.0);
    EXPECT_EQ (stored ("ui.promptFontSize5").getDoubleValue(), 22.0);
    EXPECT_EQ (panel->responseLanguage, "Korean");
    EXPECT_FALSE (panel->confirmDestructive);
    EXPECT_FLOAT_EQ (panel->chatFontSize, 13.0f);

    // The legacy phrase notation persists once the one-time reset has happened.
    panel->noteFormatBox.setSelectedId (6, juce::dontSendNotification);
    panel->setActivePage (0);
    panel->setActivePage (5);
    EXPECT_EQ (panel->noteFormatBox.getSelectedId(), 1);
    EXPECT_EQ (panel->noteFormatBox.getText(), "Phrase notation (legacy)");
}

TEST_F (PanelSettingsTest, ComposeFormatIsResetOnTheFirstStart)
{
    writeSettings ({ { "ai.composeFormat", "lane_score" } });
    build();
    EXPECT_EQ (stored ("ai.composeFormat"), "midi_csv");
    EXPECT_EQ (stored ("ai.midiCsvDefaultRestored"), "1");
    panel->setActivePage (5);
    EXPECT_EQ (panel->noteFormatBox.getSelectedId(), 6);

    writeSettings ({ { "ai.composeFormat", "compact_pitch" } });
    panel->setActivePage (0);
    panel->setActivePage (5);
    EXPECT_EQ (panel->noteFormatBox.getText(), "MIDI CSV (default)");
    EXPECT_EQ (stored ("ai.composeFormat"), "compact_pitch");
}

TEST_F (PanelSettingsTest, AFolderThatCannotBeWrittenIsReported)
{
    build();
    panel->setActivePage (5);
    panel->customPromptEditor.setText ("keep me", false);

    // A settings folder below a plain file cannot be created, whoever runs the test.
    const auto blocker = appData.folder().getChildFile ("not-a-folder");
    blocker.replaceWithText ("x");
    ScopedEnv unwritable ("VELMORA_APPDATA", blocker.getChildFile ("data").getFullPathName().toRawUTF8());
    panel->savePanelSettings();
    EXPECT_EQ (panel->settingsStatusLabel.getText(), "Settings could not be saved.");
    EXPECT_EQ (panel->customPrompt, "keep me") << "the members still change";
}

TEST_F (PanelSettingsTest, PageSwitchingAndDestructiveAnswers)
{
    build();
    panel->setActivePage (5);
    EXPECT_EQ (panel->getActivePage(), 5);
    panel->customPrompt = "changed";
    panel->setActivePage (5);
    EXPECT_NE (panel->customPromptEditor.getText(), "changed") << "the same page is not refreshed";
    panel->setActivePage (0);
    panel->setActivePage (5);
    EXPECT_EQ (panel->customPromptEditor.getText(), "changed");

    int runs = 0;
    juce::WeakReference<juce::Component> weak (panel);
    AIPanelComponent::handleDestructiveConfirmation (weak, 1, [&runs] { ++runs; });
    EXPECT_EQ (runs, 1);
    const auto before = panel->transcriptRevision;
    AIPanelComponent::handleDestructiveConfirmation (weak, 0, [&runs] { ++runs; });
    EXPECT_EQ (runs, 1);
    EXPECT_NE (panel->transcriptRevision, before);
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("AI destructive action was cancelled."));

    editor.reset();
    AIPanelComponent::handleDestructiveConfirmation (weak, 1, [&runs] { ++runs; });
    EXPECT_EQ (runs, 1) << "nothing once the panel is gone";
}

TEST_F (PanelSettingsTest, SettingsPageSnapshot)
{
    writeSettings ({ { "ai.customPrompt", "Keep answers short." }, { "ai.responseLanguage", "Japanese" } });
    build();
    panel->setActivePage (5);
    panel->resized();
    pump (30);
    savePng (panel->createComponentSnapshot (panel->getLocalBounds()), "ai-panel-settings-page.png");
}
} // namespace
} // namespace velmora::test
