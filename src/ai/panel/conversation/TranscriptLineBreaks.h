#pragma once

#include <juce_graphics/juce_graphics.h>

// Line breaking of conversation turns for a given font and line width: Latin words stay whole
// (breaks at spaces; a word longer than a line is cut by character), CJK text may break
// between any two characters except before closing marks and small kana or after opening
// brackets. Returns the text with "\r" at each line end that is not at blanks (blanks stay, and
// the editor breaks there by itself); every line is narrower than `width`. The text's own "\n"
// end paragraphs; it must hold no "\r" (removing the "\r" gives the text back). A width <= 0
// returns the text unchanged.
juce::String wrapTranscriptText (const juce::String& text, const juce::Font& font, float width);

// True for Han, kana, CJK punctuation and fullwidth forms: characters between which a line may break.
bool isCjkBreakChar (juce::juce_wchar c) noexcept;
