#pragma once

namespace juce { class TextEditor; }

// Line breaks to append beneath a transcript message block: one more than the whole lines of the
// editor's line pitch that fit in 195 px plus one caret height, measured on a scratch editor with
// the source's font and line spacing (at least 1.0). The source editor is not changed; its size,
// text and scroll position do not matter. Message thread.
int transcriptPaddingLineCount (const juce::TextEditor& source);

namespace juce { class String; }

// The text broken into lines that fit the editor's text width, by the transcript's one
// line-breaking rule (wrapTranscriptText) in the editor's font. Message thread.
juce::String wrapForTranscriptEditor (const juce::String& text, const juce::TextEditor& editor);
