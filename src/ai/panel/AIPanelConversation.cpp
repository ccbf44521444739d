// The conversation's transcript: messages, trimming, rebuilt sessions, request history, the
// user-turn bubbles and the stream status stages. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/panel/TranscriptPadding.h"

#include "ai/service/AIComposeService.h"
#include "core/Localisation.h"

namespace
{
juce::String cutLikeTranscript (const juce::String& text)
{
    return text.length() > transcriptTrimLimit ? trimmedTranscriptText (text) : text;
}
} // namespace

void AIPanelComponent::appendMessage (const juce::String& role, const juce::String& text)
{
    if (role == "error")
        ++errorMessagesShown;
    auto all = transcriptEditor.getText();
    if (all.isNotEmpty())
        all << "\n\n";
    auto body = role == "assistant" ? renderIdeasJsonAsText (text) : text;
    // The label shares the body's first line, so both are broken together.
    const auto label = transcriptRoleLabel (role);
    const int bodyStart = all.length() + label.length();
    all << wrapForTranscriptEditor (label + body, transcriptEditor);
    if (role == "user")
        userHighlightRanges.emplace_back (bodyStart, all.length());
    setTranscriptText (all, true);
    transcriptEditor.moveCaretToEnd();

    if (! suppressSessionRecording)
    {
        if ((role == "user" || role == "assistant") && text.trim().isNotEmpty())
        {
            sessionStore.appendTurn (activeSessionId, role, text);
            refreshChatHeader();
            refreshSessionList();
            if (role == "assistant")
                requestAutoTitle (activeSessionId);
        }
        else if (role == "error" && ! agentStepActive && isQuorModelId (modelId) && text.trim().isNotEmpty())
        {
            sessionStore.appendTurn (activeSessionId, "assistant", "[Operation failed; nothing applied] " + text);
        }
    }

    if ((agentStepActive || gatherToolMessages) && (role == "system" || role == "error" || role == "warning") && text.trim().isNotEmpty())
        agentStepResults.add (role == "system" ? text : "[" + role + "] " + text);
}

void AIPanelComponent::setTranscriptText (const juce::String& text, bool trim)
{
    juce::String newText = text;
    if (trim && text.length() > transcriptTrimLimit)
    {
        newText = trimmedTranscriptText (text);
        shiftTranscriptRanges (userHighlightRanges, text.length() - newText.length());
    }
    transcriptEditor.setText (newText, false);
    ++transcriptRevision;
    transcriptUnderlay.repaint();
    if (! userHighlightRanges.empty() && transcriptUnderlay.isVisible() && ! transcriptUnderlay.isTimerRunning())
        transcriptUnderlay.startTimer (125);
    updateWelcomeVisibility();
}

void AIPanelComponent::rewrapTranscriptForWidth()
{
    if (transcriptEditor.getWidth() == transcriptWrapWidth)
        return;
    transcriptWrapWidth = transcriptEditor.getWidth();

    // While a turn streams, the turns before it are broken anew and the turn itself at its next render.
    const auto before = streamingTurnOpen ? streamBaseText : transcriptEditor.getText();
    const auto after = rewrapForTranscriptEditor (before, transcriptEditor);
    if (after == before)
        return;
    for (auto& range : userHighlightRanges)
        if (range.getEnd() <= before.length())
            range = { positionAcrossRewrap (before, after, range.getStart()), positionAcrossRewrap (before, after, range.getEnd()) };

    if (streamingTurnOpen)
    {
        streamBaseText = after;
        lastRenderedText.clear();
        streamDirty = true;
        return;
    }
    const int total = transcriptEditor.getTotalNumChars();
    const int endBottom = transcriptEditor.getCaretRectangleForCharIndex (total).getBottom();
    const bool endInView = endBottom >= 0 && endBottom <= transcriptEditor.getHeight() + 4;
    setTranscriptText (after, false);
    if (endInView)
        transcriptEditor.moveCaretToEnd();
}

void AIPanelComponent::rebuildTranscript()
{
    importLegacyCandidates();
    const auto* session = sessionStore.findSession (activeSessionId);
    userHighlightRanges.clear();
    candidates.clear();

    juce::String text;
    if (session != nullptr)
    {
        const int turnCount = (int) session->turns.size();
        std::vector<int> lengths;
        for (const auto& turn : session->turns)
            lengths.push_back (turn.text.length());
        const int firstShown = turnCount > 0 ? firstShownTurnIndex (lengths) : 0;

        // The session's candidates at their places; at most the 4 newest are kept.
        std::vector<int> places;
        for (const auto& artifact : session->artifacts)
        {
            MusicCandidate candidate;
            int afterTurnIndex = 0;
            if (! musicCandidateFromArtifact (artifact, candidate, afterTurnIndex))
                continue;
            const auto squeeze = [] (const juce::String& t)
            {
                auto r = t.replaceCharacters ("\r\n\t", "   ");
                while (r.contains ("  "))
                    r = r.replace ("  ", " ");
                r = r.trim();
                while (r.endsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"))))
                    r = r.dropLastCharacters (1);
                return r;
            };
            const auto title = squeeze (candidate.title);
            if (title.isNotEmpty() && squeeze (candidate.prompt).startsWith (title))
            {
                candidate.title = uiText ("Generated Song ", "生成曲 ") + juce::String ((int) candidates.size() + 1);
                candidate.markerText = uiText ("Music ready: ", "音楽の準備ができました: ") + candidate.title;
            }
            const int place = juce::jlimit (0, turnCount, afterTurnIndex);
            if (place < firstShown)
                continue;
            candidates.push_back (std::move (candidate));
            places.push_back (place);
            while (candidates.size() > 4)
            {
                candidates.erase (candidates.begin());
                places.erase (places.begin());
            }
        }
        candidateCounter = juce::jmax (candidateCounter, session->artifacts.size());

        const int cardLines = candidates.empty() ? 0 : transcriptPaddingLineCount (transcriptEditor);
        const auto writeCandidatesAt = [&] (int place)
        {
            for (size_t c = 0; c < candidates.size(); ++c)
            {
                if (places[c] != place)
                    continue;
                if (text.isNotEmpty())
                    text << "\n\n";
                text << wrapForTranscriptEditor (candidates[c].markerText, transcriptEditor) << juce::String::repeatedString ("\n", cardLines);
            }
        };
        for (int i = firstShown; i < turnCount; ++i)
        {
            writeCandidatesAt (i);
            const auto& turn = session->turns[(size_t) i];
            if (text.isNotEmpty())
                text << "\n\n";
            const auto label = transcriptRoleLabel (turn.role);
            const int start = text.length() + label.length();
            text << wrapForTranscriptEditor (label + cutLikeTranscript (turn.role == "assistant" ? renderIdeasJsonAsText (turn.text) : turn.text), transcriptEditor);
            if (turn.role == "user")
                userHighlightRanges.emplace_back (start, text.length());
        }
        writeCandidatesAt (turnCount);
    }
    setTranscriptText (text, true);
    transcriptEditor.moveCaretToEnd();
    if (! candidates.empty() && ! candidateOverlay.isTimerRunning())
        candidateOverlay.startTimer (125);
    updateWelcomeVisibility();
    repaint();
}

std::vector<ChatTurn> AIPanelComponent::conversationTurnsForRequest (const juce::String& prompt) const
{
    std::vector<ChatTurn> turns;
    const auto* session = sessionStore.findSession (activeSessionId);
    if (session == nullptr)
        return turns;
    for (const auto& turn : session->turns)
        if (turn.role != "reasoning")
            turns.push_back (turn);
    if (! turns.empty() && turns.back().role == "user" && turns.back().text == prompt)
        turns.pop_back();
    return turns;
}

//==============================================================================
void AIPanelComponent::TranscriptUnderlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    auto& editor = panel.transcriptEditor;
    const int total = editor.getTotalNumChars();
    for (const auto& range : panel.userHighlightRanges)
    {
        if (range.getStart() < 0 || range.getEnd() > total || range.getStart() == range.getEnd())
            continue;
        const int top = editor.getCaretRectangleForCharIndex (range.getStart()).getY();
        const auto endCaret = editor.getCaretRectangleForCharIndex (range.getEnd());
        const int bottom = endCaret.getBottom();
        if (bottom < -20 || top > getHeight() + 20)
            continue;
        const juce::Rectangle<float> bubble (6.0f, (float) (top - 6), (float) juce::jmax (getWidth() - 14, 60), (float) (bottom - top + 12));
        g.setColour (juce::Colour (0xff232327));
        g.fillRoundedRectangle (bubble, 7.0f);
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        const auto outline = bubble.translated (0.5f, 0.5f)
                                 .withSize (juce::jmax (0.0f, bubble.getWidth() - 1.0f), juce::jmax (0.0f, bubble.getHeight() - 1.0f));
        g.drawRoundedRectangle (outline, 7.0f, 1.0f);
    }
}

void AIPanelComponent::TranscriptUnderlay::timerCallback()
{
    if (panel.userHighlightRanges.empty() || ! isVisible())
    {
        stopTimer();
        return;
    }
    const auto& first = panel.userHighlightRanges.front();
    const auto caret = panel.transcriptEditor.getTotalNumChars() < first.getEnd()
                           ? juce::Rectangle<int>()
                           : panel.transcriptEditor.getCaretRectangleForCharIndex (first.getStart());
    if (caret != lastCaretRect)
    {
        lastCaretRect = caret;
        repaint();
    }
}

//==============================================================================
void AIPanelComponent::setStreamingStatus (const juce::String& stageText)
{
    const auto label = rotatingStatusPhrase (stageText, requestSerial.load());
    const double now = hiResNowMs();
    if (! progressSteps.empty() && progressSteps.back().state == 0)
    {
        if (progressSteps.back().label == label)
            return;
        progressSteps.back().state = 1;
        progressSteps.back().endMs = now;
    }
    progressSteps.push_back ({ label, {}, 0, now, 0.0 });
    // The card words the stage for this request; the status line keeps the stage itself, so it
    // reads the same for every request.
    streamStatusText = stageText;
    streamDirty = true;
    layoutProcessingIndicator();
    processingIndicator.repaint();
}

void AIPanelComponent::setStreamingStatusDetail (const juce::String& detail)
{
    if (progressSteps.empty() || progressSteps.back().state != 0 || progressSteps.back().detail == detail)
        return;
    progressSteps.back().detail = detail;
    streamDirty = true;
    processingIndicator.repaint();
}

void AIPanelComponent::handleStreamStatus (const juce::String& status)
{
    if (! streamingTurnOpen)
        return;
    const auto result = classifyStreamStatus (status, streamComposing);
    if (result.kind == StreamStatusClass::detail)
    {
        setStreamingStatusDetail (result.text);
    }
    else if (result.kind == StreamStatusClass::stage && result.text.isNotEmpty())
    {
        lastOutputMs = hiResNowMs();
        setStreamingStatus (result.text);
    }
}

double AIPanelComponent::hiResNowMs() const
{
    return highResolutionClock ? highResolutionClock() : juce::Time::getMillisecondCounterHiRes();
}

void AIPanelComponent::postTextToMessageThread (const juce::WeakReference<juce::Component>& panel, int serial,
                                                void (AIPanelComponent::*method) (const juce::String&), const juce::String& text)
{
    if (text.isEmpty())
        return;
    juce::MessageManager::callAsync ([panel, serial, method, text]
    {
        auto* target = panelFromWeakReference (panel);
        if (target == nullptr || target->requestSerial.load() != serial || ! target->generating.load() || target->stopping.load())
            return;
        (target->*method) (text);
    });
}
