#include "ai/panel/AIPanelComponent.h"
#include "core/NumberText.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

float limitPromptFontSize (double size)
{
    return size <= 0.0 ? 16.0f : (float) juce::jlimit (14.0, 28.0, size);
}

float readPromptFontSize (const juce::PropertySet& settings)
{
    return limitPromptFontSize (NumberText::leadingDouble (settings.getValue ("ui.promptFontSize5"), 16.0));
}

void applyPromptEditorFontSize (juce::TextEditor& editor, float fontSize)
{
    // The UI face of the current language, as the transcript's (its Latin faces fall back to CJK).
    editor.applyFontToAllText (localizedUiFont (limitPromptFontSize (fontSize)), true);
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
