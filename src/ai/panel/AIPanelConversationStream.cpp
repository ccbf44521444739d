// The open streamed assistant turn, its activity timer and the progress card drawn over the
// turn's placeholder lines. Message thread only; workers reach it through posted texts.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/panel/TranscriptPadding.h"

#include "ai/service/AIComposeService.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
constexpr int indicatorHeaderHeight = 20, indicatorRowGap = 6, indicatorDurationWidth = 56, indicatorCheckWidth = 16;
constexpr int indicatorLeft = 18, indicatorMinHeight = 44;

bool conversationIsJapaneseUi() { return currentUiLanguage() == UiLanguage::Japanese; }

// The heading of the answer below shown reasoning.
juce::String answerHeading() { return uiText ("Answer\n", "\xe5\x9b\x9e\xe7\xad\x94\n"); }

// Visible rows of the card: the last four steps, oldest first.
size_t indicatorFirstVisibleStep (const std::vector<ProgressStep>& steps)
{
    return steps.size() > 4 ? steps.size() - 4 : 0;
}

juce::TextLayout indicatorLayoutStepText (const ProgressStep& step, const juce::Font& font, juce::Colour colour, int width)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byChar);
    text.setLineSpacing (2.0f);
    text.append (step.detail.isEmpty() ? step.label : step.label + "\n" + step.detail, font, colour);
    juce::TextLayout layout;
    layout.createLayout (text, (float) width);
    return layout;
}

juce::Font indicatorFont (float chatFontSize)
{
    return localizedUiFont (0.92f * chatFontSize);
}

int indicatorTextWidth (int cardWidth)
{
    return juce::jmax (cardWidth - 72, 24);
}

int indicatorCardWidth (const juce::TextEditor& editor)
{
    return juce::jmax (editor.getWidth() - 46, 60);
}
} // namespace

void AIPanelComponent::beginStreamingTurn (bool composing)
{
    if (streamingTurnOpen)
        finishStreamingTurn();
    streamingTurnOpen = true;
    lastRenderedText.clear();
    streamComposing = composing;
    streamBaseText = transcriptEditor.getText();
    streamedAnswer.clear();
    streamedReasoning.clear();
    streamStartMs = hiResNowMs();
    progressSteps.clear();
    midiCsv = {};
    setStreamingStatus (uiText ("Sending the request", "リクエストを送信しています"));
    renderStreamingTurn();
    transcriptEditor.moveCaretToEnd();
}

void AIPanelComponent::appendStreamedAnswer (const juce::String& text)
{
    if (! streamingTurnOpen)
        beginStreamingTurn (false);
    if (text.isEmpty())
        return;
    lastOutputMs = hiResNowMs();
    if (streamComposing)
    {
        consumeMidiCsvChunk (text);
        setStreamingStatus (uiText ("Composing", "作曲しています"));
        setStreamingStatusDetail (composeProgressText());
        return;
    }
    streamedAnswer << text;
    setStreamingStatus (uiText ("Writing the answer", "回答を書いています"));
    streamDirty = true;
}

void AIPanelComponent::appendStreamedReasoning (const juce::String& text)
{
    if (! streamingTurnOpen)
        beginStreamingTurn (false);
    if (text.isEmpty())
        return;
    streamedReasoning << text;
    lastOutputMs = hiResNowMs();
    setStreamingStatus (uiText ("Thinking", "考えています"));
    streamDirty = true;
    processingIndicator.repaint();
}

void AIPanelComponent::consumeMidiCsvChunk (const juce::String& text)
{
    midiCsv.consume (text);
}

juce::String AIPanelComponent::composeProgressText() const
{
    return midiCsv.progressText (conversationIsJapaneseUi());
}

void AIPanelComponent::renderStreamingTurn()
{
    if (! streamingTurnOpen)
        return;

    juce::String text = streamBaseText;
    if (text.isNotEmpty())
        text << "\n\n";
    streamSectionStart = text.length();
    text << juce::String::repeatedString ("\n", processingIndicatorLineCount() + 1);
    const bool reasoningShown = streamedReasoning.isNotEmpty();
    if (reasoningShown)
        text << transcriptRoleLabel ("reasoning") << wrapForTranscriptEditor (streamedReasoning, transcriptEditor) << "\n\n";
    if (! streamComposing)
    {
        // A tool call still being written stays hidden.
        const auto filtered = stripToolCallJson (streamedAnswer, true);
        if (filtered.isNotEmpty())
            text << (reasoningShown ? answerHeading() : juce::String()) << wrapForTranscriptEditor (renderIdeasJsonAsText (filtered), transcriptEditor);
    }

    const int total = transcriptEditor.getTotalNumChars();
    const int endBottom = transcriptEditor.getCaretRectangleForCharIndex (total).getBottom();
    const bool endInView = endBottom >= 0 && endBottom <= transcriptEditor.getHeight() + 4;

    transcriptEditor.setScrollToShowCursor (false);
    if (lastRenderedText.isNotEmpty() && total == lastRenderedText.length() && text.length() > lastRenderedText.length()
        && text.startsWith (lastRenderedText))
    {
        transcriptEditor.moveCaretToEnd();
        transcriptEditor.insertTextAtCaret (text.substring (lastRenderedText.length()));
        ++transcriptRevision;
    }
    else if (text != lastRenderedText)
    {
        transcriptEditor.setText (text, false);
        ++transcriptRevision;
        transcriptUnderlay.repaint();
        if (! userHighlightRanges.empty() && transcriptUnderlay.isVisible() && ! transcriptUnderlay.isTimerRunning())
            transcriptUnderlay.startTimer (125);
    }
    lastRenderedText = text;
    transcriptEditor.setScrollToShowCursor (true);

    if (endInView)
    {
        const int count = transcriptEditor.getTotalNumChars();
        transcriptEditor.setCaretPosition (count < 2 ? 0 : count - 1);
        transcriptEditor.moveCaretToEnd();
    }
    layoutProcessingIndicator();
}

void AIPanelComponent::finishStreamingTurn()
{
    if (! streamingTurnOpen)
        return;
    processingIndicator.setVisible (false);
    streamSectionStart = -1;
    const double now = hiResNowMs();
    for (auto& step : progressSteps)
        if (step.state == 0)
        {
            step.state = 1;
            step.endMs = now;
        }
    const auto seconds = (juce::int64) juce::jmax (0.0, std::round ((now - streamStartMs) / 1000.0));
    const auto completion = streamCompletionLine (midiCsv, seconds, conversationIsJapaneseUi());

    progressSteps.clear();
    if (streamComposing)
        streamedAnswer.clear();
    streamedAnswer = replaceGeneratedScoreAnswer (streamedAnswer);

    // The reasoning stays in the transcript and in the chat session, whose history leaves it out.
    juce::String text = streamBaseText;
    const bool reasoningShown = streamedReasoning.isNotEmpty();
    if (reasoningShown)
    {
        if (text.isNotEmpty())
            text << "\n\n";
        text << transcriptRoleLabel ("reasoning") << wrapForTranscriptEditor (streamedReasoning, transcriptEditor);
        if (! suppressSessionRecording)
            sessionStore.appendTurn (activeSessionId, "reasoning", streamedReasoning);
    }
    if (streamedAnswer.isNotEmpty())
    {
        if (text.isNotEmpty())
            text << "\n\n";
        text << (reasoningShown ? answerHeading() : juce::String()) << wrapForTranscriptEditor (renderIdeasJsonAsText (streamedAnswer), transcriptEditor);
    }
    if (completion.isNotEmpty() && (midiCsv.csvNoteCount > 0 || streamComposing))
    {
        if (text.isNotEmpty())
            text << "\n\n";
        text << completion;
    }
    setTranscriptText (text, true);
    if (! suppressSessionRecording && streamedAnswer.trim().isNotEmpty())
    {
        sessionStore.appendTurn (activeSessionId, "assistant", streamedAnswer);
        requestAutoTitle (activeSessionId);
    }

    streamingTurnOpen = false;
    streamDirty = false;
    streamComposing = false;
    lastRenderedText.clear();
    streamBaseText.clear();
    streamedAnswer.clear();
    streamedReasoning.clear();
    streamStatusText.clear();
    transcriptEditor.moveCaretToEnd();
}

int AIPanelComponent::visibleActivityRows() const
{
    return (int) (progressSteps.size() - indicatorFirstVisibleStep (progressSteps));
}

void AIPanelComponent::startActivityTimer()
{
    lastOutputMs = hiResNowMs();
    startTimer (50);
    // This panel's request is running: it needs no attention (which refreshes the badge).
    owner.setAiPanelNeedsAttention (this, false);
    resized();
    repaint();
}

void AIPanelComponent::timerCallback()
{
    if (! generating.load())
    {
        stopTimer();
        resized();
        repaint();
        // The request ended: a panel in the background now has a result to look at.
        owner.setAiPanelNeedsAttention (this, true);
        return;
    }
    const double now = hiResNowMs();
    if (lastOutputMs > 0 && now - lastOutputMs > 60000.0)
    {
        setStreamingStatusDetail (uiText ("no output for ", "出力なし: ") + juce::String ((juce::int64) ((now - lastOutputMs) / 1000.0))
                                  + uiText ("s - still working", "秒 - 処理を続けています"));
        layoutProcessingIndicator();
        processingIndicator.repaint();
        return;
    }
    layoutProcessingIndicator();
    processingIndicator.repaint();
    if (streamDirty)
    {
        streamDirty = false;
        renderStreamingTurn();
    }
}

//==============================================================================
int AIPanelComponent::processingIndicatorHeight() const
{
    const auto font = indicatorFont (chatFontSize);
    const int textWidth = indicatorTextWidth (indicatorCardWidth (transcriptEditor));
    int height = indicatorHeaderHeight;
    for (size_t i = indicatorFirstVisibleStep (progressSteps); i < progressSteps.size(); ++i)
        height += (int) indicatorLayoutStepText (progressSteps[i], font, juce::Colours::white, textWidth).getHeight() + indicatorRowGap;
    return juce::jmax (height, indicatorMinHeight);
}

int AIPanelComponent::processingIndicatorLineCount() const
{
    juce::TextEditor scratch;
    scratch.setMultiLine (true, true);
    scratch.setSize (200, 100);
    scratch.setFont (transcriptEditor.getFont());
    scratch.setLineSpacing (juce::jmax (1.0f, transcriptEditor.getLineSpacing()));
    scratch.setText ("M\nM", false);
    int lineHeight = scratch.getCaretRectangleForCharIndex (2).getY() - scratch.getCaretRectangleForCharIndex (0).getY();
    if (lineHeight < 2)
        lineHeight = 1;
    return (int) std::ceil ((double) processingIndicatorHeight() / lineHeight);
}

void AIPanelComponent::layoutProcessingIndicator()
{
    const int total = transcriptEditor.getTotalNumChars();
    if (! streamingTurnOpen || ! generating.load() || activePage != 0 || ! transcriptEditor.isVisible()
        || streamSectionStart < 0 || streamSectionStart > total)
    {
        processingIndicator.setVisible (false);
        return;
    }
    const int top = transcriptEditor.getCaretRectangleForCharIndex (streamSectionStart).getY();
    const int end = transcriptEditor.getCaretRectangleForCharIndex (juce::jmin (streamSectionStart + processingIndicatorLineCount() + 1, total)).getY();
    processingIndicator.setBounds (indicatorLeft, top, indicatorCardWidth (transcriptEditor), juce::jmax (processingIndicatorHeight(), end - top));
    processingIndicator.setVisible (true);
    processingIndicator.toFront (false);
}

void AIPanelComponent::ProcessingIndicator::paint (juce::Graphics& g)
{
    const auto font = indicatorFont (panel.chatFontSize);
    const juce::Colour muted (0xffb8b8c0);
    g.setFont (font);
    g.setColour (muted);
    g.drawText (uiText ("Activity", "アクティビティ"), juce::Rectangle<int> (0, 0, getWidth(), indicatorHeaderHeight),
                juce::Justification::centredLeft, false);

    const double now = panel.hiResNowMs();
    const int textWidth = indicatorTextWidth (getWidth());
    const int rowHeight = (int) font.getHeight() + 2;
    int y = indicatorHeaderHeight;
    const auto& steps = panel.progressSteps;
    for (size_t i = indicatorFirstVisibleStep (steps); i < steps.size(); ++i)
    {
        const auto& step = steps[i];
        const bool done = step.state == 1;
        const auto pulse = (float) (std::sin (now / 1000.0 * 4.2) * 0.5 + 0.5);
        const auto colour = done ? juce::Colour (0xffe4e4e7) : juce::Colour (0xffcfcfd5).interpolatedWith (juce::Colours::white, pulse);
        const auto layout = indicatorLayoutStepText (step, font, colour, textWidth);
        g.setColour (muted);
        g.drawText (progressDurationText ((done ? step.endMs : now) - step.startMs),
                    juce::Rectangle<int> (getWidth() - indicatorDurationWidth, y, indicatorDurationWidth, rowHeight),
                    juce::Justification::centredRight, false);
        if (done)
            g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93")), juce::Rectangle<int> (0, y, indicatorCheckWidth, rowHeight),
                        juce::Justification::centredLeft, false);
        layout.draw (g, juce::Rectangle<float> ((float) indicatorCheckWidth, (float) y, (float) textWidth, layout.getHeight()));
        y += (int) layout.getHeight() + indicatorRowGap;
    }
}
