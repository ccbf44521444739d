#include "ai/panel/AIPanelComponent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

namespace
{
float promptFontHeight (float size)
{
    if (size <= 0.0f)
        return 16.0f;
    return juce::jlimit (14.0f, 28.0f, size);
}
} // namespace

void applyPromptEditorFontSize (juce::TextEditor& editor, float fontSize)
{
    // The UI face of the current language, as the transcript's (its Latin faces fall back to CJK).
    editor.applyFontToAllText (localizedUiFont (promptFontHeight (fontSize)), true);
}

void configurePromptEditor (AIPanelComponent::PromptEditor& editor, float fontSize)
{
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (false);
    editor.setScrollbarsShown (true);
    applyPromptEditorFontSize (editor, fontSize);
    editor.setLineSpacing (1.2f);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0e10));
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40bfbfc6));
    editor.getProperties().set ("flatPromptEditor", true);
    editor.setTextToShowWhenEmpty (uiText ("Describe a song, edit, or arrangement...", "曲、編集、アレンジを入力..."),
                                   juce::Colour (0xffcfcfd5));
    editor.setBorder (juce::BorderSize<int> (0, 0, 8, 10));
    editor.setIndents (10, 8);
}
