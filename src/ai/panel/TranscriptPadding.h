#pragma once

namespace juce { class TextEditor; }

// Line breaks to append beneath a transcript message block: one more than the whole lines of the
// editor's line pitch that fit in 195 px plus one caret height, measured on a scratch editor with
// the source's font and line spacing (at least 1.0). The source editor is not changed; its size,
// text and scroll position do not matter. Message thread.
int transcriptPaddingLineCount (const juce::TextEditor& source);

namespace juce { class String; }

// The text broken into lines that fit the editor's text width, by the transcript's one
// line-breaking rule (wrapTranscriptText) in the editor's font; the breaks it adds are "\r" (the
// text's own "\r" become "\n"). Message thread.
juce::String wrapForTranscriptEditor (const juce::String& text, const juce::TextEditor& editor);

// Transcript text broken anew for the editor's present width: the added breaks ("\r") go and the
// rule runs again; the text's own line ends stay. Message thread.
juce::String rewrapForTranscriptEditor (const juce::String& shown, const juce::TextEditor& editor);

// Where position index of `before` lands in `after`, two breakings of one text that differ only
// in their "\r" (clamped to the text).
int positionAcrossRewrap (const juce::String& before, const juce::String& after, int index);
