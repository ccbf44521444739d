#include "ai/panel/AssistantWelcomeContent.h"
#include "ai/panel/TranscriptPadding.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/panel/conversation/TranscriptLineBreaks.h"

int transcriptPaddingLineCount (const juce::TextEditor& source)
{
    juce::TextEditor scratch (juce::String(), 0);
    scratch.setMultiLine (true, true);
    scratch.setSize (200, 100);
    scratch.setFont (source.getFont());
    scratch.setLineSpacing (juce::jmax (1.0f, source.getLineSpacing()));
    scratch.setText ("M\nM", false);

    const auto top = scratch.getCaretRectangleForCharIndex (0);
    const auto next = scratch.getCaretRectangleForCharIndex (2);
    int step = next.getY() - top.getY();
    if (step < 1)
        step = 1;
    return (top.getHeight() + 195 + step) / step;
}

int AssistantWelcomeContent::cardIndexAt (juce::Point<int> p) const
{
    for (size_t i = 0; i < cardBounds.size(); ++i)
        if (cardBounds[i].contains (p))
            return (int) i;
    return -1;
}

juce::String wrapForTranscriptEditor (const juce::String& text, const juce::TextEditor& editor)
{
    // The editor's own wrap width: its width less the border, left indent and a vertical scroll bar.
    const int width = editor.getWidth() - editor.getBorder().getLeftAndRight() - editor.getLeftIndent()
                    - editor.getLookAndFeel().getDefaultScrollbarWidth();
    // A "\r" in the transcript is a break of the rule's own, which the next width may take back.
    const auto own = text.contains ("\r") ? text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n') : text;
    // Before the first layout the editor wraps by itself; very long runs are cut meanwhile.
    return width > 0 ? wrapTranscriptText (own, editor.getFont(), (float) width) : breakLongRuns (own);
}

juce::String rewrapForTranscriptEditor (const juce::String& shown, const juce::TextEditor& editor)
{
    return wrapForTranscriptEditor (shown.removeCharacters ("\r"), editor);
}

int positionAcrossRewrap (const juce::String& before, const juce::String& after, int index)
{
    // The characters other than "\r" before the position, then the place in `after` past as many.
    int kept = 0;
    auto p = before.getCharPointer();
    for (int i = 0; i < index && ! p.isEmpty(); ++i)
        kept += p.getAndAdvance() == '\r' ? 0 : 1;
    int at = 0;
    for (auto q = after.getCharPointer(); kept > 0 && ! q.isEmpty(); ++at)
        kept -= q.getAndAdvance() == '\r' ? 0 : 1;
    return at;
}
