#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/VstTargetLines.h"

#include "model/MusicProject.h"
#include "ui/Theme.h"

void styleAiComboBox (juce::Component& panel, juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff1a1a1c));
    box.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colours::white.withAlpha (0.08f));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffe4e4e7));
    panel.addAndMakeVisible (box);
}

void styleAiButton (juce::Component& panel, juce::TextButton& button, bool primary)
{
    button.getProperties().set ("aiButtonStyle", primary ? "primary" : "secondary");
    button.setLookAndFeel (&aiPanelLookAndFeel());
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (primary ? 0xff96969b : 0xff1a1a1d));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (primary ? 0xffffffff : 0xfff2f2f3));
    panel.addAndMakeVisible (button);
}

void styleAiToggleButton (juce::Component& panel, juce::TextButton& button)
{
    button.getProperties().set ("aiButtonStyle", "secondary");
    button.setLookAndFeel (&aiPanelLookAndFeel());
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1a1d));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff28282c));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    panel.addAndMakeVisible (button);
}

void styleAiLabel (juce::Component& panel, juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (localizedUiFont (14.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    panel.addAndMakeVisible (label);
}

void setSettingsViewVisible (AIPanelComponent& p, bool visible)
{
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &p.responseLanguageLabel, &p.responseLanguageBox, &p.noteFormatLabel, &p.noteFormatBox, &p.applyModeLabel,
             &p.applyModeBox, &p.chatFontLabel, &p.chatFontSlider, &p.promptFontLabel, &p.promptFontSlider,
             &p.customPromptLabel, &p.customPromptEditor, &p.settingsStatusLabel, &p.saveSettingsButton, &p.fullSettingsButton })
        c->setVisible (visible);
}

juce::String normalizeSingleLineText (const juce::String& text)
{
    auto s = text.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').replaceCharacter ('\t', ' ').trim();
    while (s.contains ("  "))
        s = s.replace ("  ", " ");
    return s;
}

void appendVstTargetLines (juce::String& out, const juce::String& trackId, const std::vector<FxSlot>& chain)
{
    for (size_t i = 0; i < chain.size(); ++i)
        out << "  VST target: trackId=" << trackId << " target=fx fxSlot=" << juce::String ((int) i + 1)
            << " plugin=" << chain[i].pluginName << " bypass=" << (chain[i].bypass ? "true" : "false") << "\n";
}
