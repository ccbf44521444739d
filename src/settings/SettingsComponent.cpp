#include "settings/SettingsComponent.h"

#include "core/Localisation.h"
#include "settings/AccountSettingsPage.h"
#include "settings/AiAssistSettingsPage.h"
#include "settings/AudioSettingsPage.h"
#include "settings/DisplaySettingsPage.h"
#include "settings/PluginSettingsPage.h"
#include "settings/ShortcutsSettingsPage.h"
#include "settings/SettingsUi.h"
#include "ui/Theme.h"

namespace
{
const juce::Colour tabColour { 0xff151517 };

} // namespace

//==============================================================================
SettingsComponent::CaptionCloseButton::CaptionCloseButton() : juce::Button ("close")
{
    setComponentID ("settingsCloseButton");
    setTooltip (uiText ("Close (Esc)", "閉じる (Esc)"));
    onClick = [this]
    {
        if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
            dialog->exitModalState (0);
    };
}

void SettingsComponent::CaptionCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    if (highlighted || down)
    {
        juce::Path shape;
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 8.0f, 8.0f,
                                   false, true, false, false);
        g.setColour (juce::Colour (down ? 0xff9b2217 : 0xffc42b1c));
        g.fillPath (shape);
    }

    const auto cx = bounds.getCentreX(), cy = bounds.getCentreY();
    g.setColour (juce::Colour (highlighted || down ? 0xffffffff : 0xfff2f2f3));
    g.drawLine (cx - 5.5f, cy - 5.5f, cx + 5.5f, cy + 5.5f, 1.2f);
    g.drawLine (cx - 5.5f, cy + 5.5f, cx + 5.5f, cy - 5.5f, 1.2f);
}

//==============================================================================
int SettingsComponent::tabForInitialPage (int initialPage) noexcept
{
    if (initialPage == 5)
        return 4;
    return juce::jlimit (0, 5, initialPage + 1);
}

SettingsComponent::SettingsComponent (MainComponent* ownerToUse, int initialPage, bool refreshOnline)
    : owner (ownerToUse)
{
    // The audio, plug-in and shortcut pages act on the editor's engine, host and key table.
    jassert (owner != nullptr);
    lookAndFeel = std::make_unique<SettingsUi::SettingsLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());

    caption.setText (uiText ("Settings", "設定"), juce::dontSendNotification);
    caption.setFont (themeFont (21.0f, juce::Font::bold));
    caption.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    caption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (caption);
    addAndMakeVisible (closeButton);

    tabs.setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0xff0e0e10));
    tabs.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colour (0x00000000));
    tabs.setColour (juce::TabbedButtonBar::frontOutlineColourId, juce::Colour (0x00000000));
    tabs.setColour (juce::TabbedButtonBar::tabTextColourId, juce::Colour (0xfff2f2f3));
    tabs.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colour (0xffffffff));
    tabs.setTabBarDepth (tabDepth);
    tabs.setOutline (0);

    auto addTab = [this] (const juce::String& title, std::unique_ptr<juce::Component> page, int scrollHeight)
    {
        tabs.addTab (title, tabColour, new ScrollableSettingsPage (std::move (page), scrollHeight), true);
    };
    addTab (uiText ("General", "一般"), std::make_unique<DisplaySettingsPage> (owner), 900);
    addTab (uiText ("Audio", "オーディオ"), makeAudioMidiSettingsPage (*owner), 1630);
    addTab (uiText ("Plugins", "プラグイン"), std::make_unique<PluginSettingsPage> (*owner), 690);
    addTab (uiText ("Account", "アカウント"), std::make_unique<AccountSettingsPage> (owner), 1200);
    auto aiAssist = std::make_unique<GeneralSettingsPage> (owner, refreshOnline);
    if (initialPage == 5)
    {
        if (auto* provider = dynamic_cast<juce::ComboBox*> (aiAssist->findChildWithID ("apiProvider")))
            provider->setSelectedId (3, juce::sendNotificationSync);
        aiAssist->selectConnection (2);
        aiAssist->resized();
    }
    addTab (uiText ("AI Assist", "AIアシスト"), std::move (aiAssist), 1800);
    addTab (uiText ("Shortcuts", "ショートカット"), std::make_unique<ShortcutsSettingsPage> (*owner), 860);

    tabs.setCurrentTabIndex (tabForInitialPage (initialPage), false);
    addAndMakeVisible (tabs);
    setSize (1180, 780);
}

SettingsComponent::~SettingsComponent()
{
    setLookAndFeel (nullptr);
}

void SettingsComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff0e0e10));

    const int strip = juce::jmin (w, tabDepth + 10);
    g.setColour (juce::Colour (0xff151517));
    g.fillRect (0, captionHeight, strip, juce::jmax (0, h - captionHeight));

    g.setColour (juce::Colour (0xff2b2b2f));
    g.drawVerticalLine (strip, (float) captionHeight, (float) h);
    g.drawHorizontalLine (captionHeight - 1, 0.0f, (float) w);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 8.0f, 1.0f);
}

void SettingsComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    const int bar = juce::jmin (captionHeight, h);
    const int closeWidth = juce::jmin (56, w);
    closeButton.setBounds (w - closeWidth, 0, closeWidth, juce::jmin (bar, 55));
    caption.setBounds (22, 0, juce::jmax (0, w - 56 - 22), bar);
    tabs.setBounds (10, 66, juce::jmax (0, w - 20), juce::jmax (0, h - 56 - 18));
}

void SettingsComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.getEventRelativeTo (this).y <= captionHeight - 1)
        dragger.startDraggingComponent (getTopLevelComponent(), event);
}

void SettingsComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Only a drag that was pressed in the caption bar: a press further down started no drag,
    // and the dragger would move the window by a stale offset.
    const auto relative = event.getEventRelativeTo (this);
    if (relative.getMouseDownY() <= captionHeight - 1 && relative.y <= captionHeight - 1)
        dragger.dragComponent (getTopLevelComponent(), event, nullptr);
}
