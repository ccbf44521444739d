#pragma once

#include "ai/service/AiModelInfo.h"
#include "settings/SettingsUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AuthManager;
class MainComponent;

// The settings window's "AI Assist" tab: how the assistant reaches a model (hosted service,
// a chat-completions provider or a local agent), the model, AI access and the other AI
// preferences. Reads the settings once when built; writes them when a save button is pressed,
// except the AI access choice, which is stored at once. Message thread only; the model-list
// fetch and the connection test run on their own threads and come back through weak references.
class GeneralSettingsPage final : public juce::Component,
                                  private juce::ChangeListener
{
public:
    class ConnectionLookAndFeel final : public SettingsUi::SettingsLookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override;
    };

    GeneralSettingsPage (MainComponent* owner, bool refreshOnline);
    ~GeneralSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void loadSettings();
    void saveConnectionAndSettings();
    void saveCustomPrompt();
    void agentAccessChanged();
    void refreshModelList();
    void findProviderModels();
    void testConnection();
    void signIn();
    void openOpencodeKeyPage();
    juce::String selectedAgentRoute() const;
    // Selects a connection choice (1 to 4) with a synchronous change notification.
    void selectConnection (int choice) { connectionSelector.setSelectedId (choice, juce::sendNotificationSync); }

    // State the window and its self-tests read.
    int getConnectionChoice() const { return connectionSelector.getSelectedId(); }
    int getProviderId() const { return providerSelector.getSelectedId(); }
    const juce::String& getSelectedModel() const noexcept { return selectedModel; }
    const juce::String& getSelectedEffort() const noexcept { return selectedEffort; }
    const std::vector<AiModelInfo>& getModelList() const noexcept { return modelList; }
    juce::String getConnectionStatus() const { return connectionStatus.getText(); }
    juce::String getSettingsStatus() const { return settingsStatus.getText(); }

    // Replaceable seams (tests); each defaults to the real thing.
    std::function<bool (const juce::URL&)> launchBrowser;                          // URL::launchInDefaultBrowser
    std::function<void (juce::Component& picker, juce::Component& target)> showPicker; // a pop-up menu around the picker

    // The received model ids of the last "Find models" answer still on screen (empty when none).
    const juce::StringArray& getOfferedProviderModels() const noexcept { return offeredProviderModels; }
    void chooseProviderModel (const juce::String& id); // as the picker's selection callback

private:
    struct ProviderResult;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showProviderModels (const juce::String& base, const juce::StringArray& ids,
                             const juce::StringArray& names, int statusCode);
    void showConnectionTestResult (const juce::String& answer, const juce::String& error, double seconds);
    void connectionChanged();
    void providerChanged();
    void modelChosen();
    void updateCatalogue();
    juce::String defaultEffortFor (const juce::String& modelId) const;
    AuthManager* auth() const;
    // Says once, in the connection status, that a key could not be protected and why.
    void showProtectionNotice();
    static juce::String settingsNotSavedText();

    ConnectionLookAndFeel lookAndFeel;
    MainComponent* owner;
    juce::TextButton hostedSegment, otherSegment;
    juce::Label apiKeyLabel, hintLabel, otherSettingsHeading;
    juce::TextButton openCodeKeyButton;
    int dividerY = 0;
    juce::Label title, subtitle, connectionModeLabel;
    juce::ComboBox connectionSelector;
    juce::TextEditor apiKeyField, quorKeyField, baseUrlField, modelIdField;
    WheelIgnoringComboBox providerSelector;
    juce::Label connectionLabel, baseUrlLabel, modelIdLabel, connectionStatus;
    juce::TextButton findButton, saveButton, testButton, signInButton;
    juce::Label apiNote, quorKeyLabel, instructionsHeading, instructionsHint;
    juce::TextEditor instructionsField;
    juce::TextButton saveInstructionsButton;
    juce::Label languageLabel;
    WheelIgnoringComboBox languageSelector;
    juce::Label modelLabel;
    WheelIgnoringComboBox modelSelector;
    juce::TextButton updateButton;
    std::vector<AiModelInfo> modelList;
    juce::String selectedModel, selectedEffort;
    juce::Label formatLabel;
    WheelIgnoringComboBox formatSelector;
    juce::Label applyLabel;
    WheelIgnoringComboBox applySelector;
    juce::Label accessHeading;
    WheelIgnoringComboBox accessSelector;
    juce::Label accessExplanation;
    juce::TextButton saveSettingsButton;
    juce::Label settingsStatus;
    juce::StringArray offeredProviderModels;
    juce::String offeredBase;

    friend struct AiAccessSettingsSmokeAccess; // the AI access settings self-test reads the access controls

    JUCE_DECLARE_WEAK_REFERENCEABLE (GeneralSettingsPage)
    JUCE_DECLARE_NON_COPYABLE (GeneralSettingsPage)
};
