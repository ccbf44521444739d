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
    // Before the first layout the editor wraps by itself; very long runs are cut meanwhile.
    return width > 0 ? wrapTranscriptText (text, editor.getFont(), (float) width) : breakLongRuns (text);
}
