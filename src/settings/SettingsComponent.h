#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;
namespace SettingsUi { class SettingsLookAndFeel; }

// The settings window's content: its own caption bar with a close cross, and six tabs at the left
// (General, Audio, Plugins, Account, AI Assist, Shortcuts), each page in a scrolling frame.
// initialPage: -1 General, 0 Audio, 1 Plugins, 2 Account, 3 AI Assist, 4 Shortcuts, 5 AI Assist
// with the "Opencode go" direct connection chosen; other values show tab initialPage + 1 clamped
// to 0..5. refreshOnline lets the AI Assist page refresh the hosted model list. Message thread.
// owner is the main editor and never null.
class SettingsComponent final : public juce::Component
{
public:
    SettingsComponent (MainComponent* owner, int initialPage, bool refreshOnline);
    ~SettingsComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    // The tab that initialPage selects first.
    static int tabForInitialPage (int initialPage) noexcept;

    static constexpr int captionHeight = 56;
    static constexpr int tabDepth = 212;

    // The close cross of the caption bar; leaves the enclosing dialog's modal state with 0.
    class CaptionCloseButton final : public juce::Button
    {
    public:
        CaptionCloseButton();
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

private:
    MainComponent* owner;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtLeft };
    std::unique_ptr<SettingsUi::SettingsLookAndFeel> lookAndFeel;
    juce::Label caption;
    CaptionCloseButton closeButton;
    juce::ComponentDragger dragger;
    juce::TooltipWindow tooltipWindow { this, 450 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsComponent)
};
