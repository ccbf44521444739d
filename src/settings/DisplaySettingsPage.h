#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class AIPanelComponent;
class MainComponent;

// The settings window's "General" tab: interface language and chat text sizes, start-up and
// saving (reopen, autosave, history copies), and what happens at the end of the song. Every
// change is stored at once; building the page writes nothing. Message thread.
class DisplaySettingsPage final : public juce::Component
{
public:
    explicit DisplaySettingsPage (MainComponent* owner);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Makes one AI panel read its settings again after the display settings were written.
    std::function<void (AIPanelComponent&)> reloadAiPanel;

private:
    void saveDisplaySettings (bool languageChanged);
    void saveReopenChoice();
    void storeAutosaveInterval();
    void storeHistoryCopies();
    void storeEndBehaviour();

    MainComponent* owner;
    std::array<juce::Rectangle<int>, 3> cardBounds;
    juce::Label displayTitle, startupTitle, playbackTitle;
    juce::Label languageLabel, chatSizeLabel, promptSizeLabel;
    juce::Label languageNote;
    juce::Label startupLabel, autosaveLabel, historyLabel;
    juce::Label savingNote;
    juce::Label historyFolderLabel;
    juce::Label endLabel;
    juce::ComboBox languageBox, chatSizeBox, promptSizeBox, autosaveBox, historyBox, endBehaviourBox;
    juce::ToggleButton reopenToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplaySettingsPage)
};
