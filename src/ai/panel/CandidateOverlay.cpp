// The candidate cards over the transcript: marker positions, card geometry, hit test, mouse,
// timer and painting. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/conversation/MusicCandidate.h"
#include "editor/MainComponent.h"
#include "core/Localisation.h"
#include "ui/Theme.h"

#include <algorithm>

void AIPanelComponent::updateCandidateMarkerPositions()
{
    juce::String text;
    bool haveText = false;
    for (auto& candidate : candidates)
    {
        if (candidate.markerRevision == transcriptRevision)
            continue;
        if (! haveText)
        {
            text = transcriptEditor.getText();
            haveText = true;
        }
        const int found = candidate.markerText.isEmpty() ? -1 : text.indexOf (candidate.markerText);
        candidate.markerEnd = found < 0 ? -1 : found + candidate.markerText.length();
        candidate.markerRevision = transcriptRevision;
    }
}

juce::Rectangle<int> AIPanelComponent::getCandidateCardBounds (int index)
{
    updateCandidateMarkerPositions();
    if (! juce::isPositiveAndBelow (index, (int) candidates.size()))
        return {};
    const int end = candidates[(size_t) index].markerEnd;
    if (end < 0 || end > transcriptEditor.getTotalNumChars())
        return {};
    const auto caret = transcriptEditor.getCaretRectangleForCharIndex (end);
    return { 12, caret.getY() + caret.getHeight() + 6, std::max (transcriptEditor.getWidth() - 34, 120), 174 };
}

std::vector<AIPanelComponent::CandidateCardLayout> AIPanelComponent::getCandidateCardLayouts()
{
    std::vector<CandidateCardLayout> layouts;
    layouts.reserve (candidates.size());
    for (int i = 0; i < (int) candidates.size(); ++i)
    {
        CandidateCardLayout layout;
        layout.card = getCandidateCardBounds (i);
        const auto& c = layout.card;
        if (c.getWidth() > 0 && c.getHeight() > 0)
        {
            const int bw = std::min (132, c.getWidth() >= 21 ? c.getWidth() - 20 : 0);
            layout.playButton = { c.getX() + 12, c.getY() + 12, 42, 42 };
            layout.applyButton = { c.getRight() - 10 - bw, c.getBottom() - 44, bw, 34 };
        }
        layouts.push_back (layout);
    }
    return layouts;
}

//==============================================================================
bool AIPanelComponent::CandidateOverlay::hitTest (int x, int y)
{
    for (const auto& layout : panel.getCandidateCardLayouts())
        if (! layout.card.isEmpty() && layout.card.contains (x, y))
            return true;
    return false;
}

void AIPanelComponent::CandidateOverlay::mouseMove (const juce::MouseEvent& e)
{
    const bool overCard = hitTest (e.x, e.y);
    setMouseCursor (overCard ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint(); // the Apply button's hover state
}

void AIPanelComponent::CandidateOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto layouts = panel.getCandidateCardLayouts();
    for (size_t i = 0; i < layouts.size(); ++i)
    {
        const auto& layout = layouts[i];
        if (layout.card.isEmpty() || ! layout.card.contains (e.x, e.y))
            continue;
        if (layout.applyButton.contains (e.x, e.y))
            panel.applyCandidateAt ((int) i);
        else
            panel.toggleCandidatePreview ((int) i); // the play button and the card body alike
        repaint();
        return;
    }
}

void AIPanelComponent::CandidateOverlay::timerCallback()
{
    if (panel.candidates.empty() || panel.activePage != 0 || ! panel.conversationShown)
    {
        stopTimer();
        setVisible (false);
        return;
    }
    setVisible (true);
    const auto first = panel.getCandidateCardBounds (0);
    if (first != lastFirstCard)
    {
        lastFirstCard = first;
        repaint();
    }
}

void AIPanelComponent::CandidateOverlay::paint (juce::Graphics& g)
{
    const auto layouts = panel.getCandidateCardLayouts();
    const auto mouse = getMouseXYRelative();
    const bool mouseInside = isMouseOver();
    for (size_t i = 0; i < layouts.size() && i < panel.candidates.size(); ++i)
    {
        const auto& layout = layouts[i];
        const auto card = layout.card;
        if (card.getWidth() <= 0 || card.getHeight() <= 0 || ! card.intersects (getLocalBounds()))
            continue;
        const auto& candidate = panel.candidates[i];
        const bool playing = panel.owner.isPreviewActive (candidate.title);
        const auto x = (float) card.getX(), y = (float) card.getY();
        const auto w = (float) card.getWidth(), h = (float) card.getHeight();

        g.setColour (juce::Colour (0xff202024));
        g.fillRect (card);
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawRect (juce::Rectangle<float> (x + 0.5f, y + 0.5f, std::max (0.0f, w - 1.0f), std::max (0.0f, h - 1.0f)), 1.0f);

        g.setColour (juce::Colour (playing ? 0xff646469 : 0xff292d32).withAlpha (0.98f));
        g.fillEllipse (x + 12.0f, y + 12.0f, 42.0f, 42.0f);
        g.setColour (juce::Colours::white.withAlpha (playing ? 0.34f : 0.18f));
        g.drawEllipse (x + 12.5f, y + 12.5f, 41.0f, 41.0f, 1.0f);

        g.setColour (juce::Colours::white);
        if (playing)
        {
            g.fillRoundedRectangle (x + 26.0f, y + 24.0f, 4.0f, 18.0f, 1.0f);
            g.fillRoundedRectangle (x + 36.0f, y + 24.0f, 4.0f, 18.0f, 1.0f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle (x + 28.0f, y + 24.0f, x + 28.0f, y + 42.0f, x + 42.0f, y + 33.0f);
            g.fillPath (triangle);
        }

        g.setColour (juce::Colour (0xffffffff));
        g.setFont (localizedUiFont (15.0f, juce::Font::bold));
        g.drawText (candidate.title, juce::Rectangle<float> (x + 66.0f, y + 11.0f, w - 80.0f, 22.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (localizedUiFont (12.5f));
        g.drawText (candidate.metaLine, juce::Rectangle<float> (x + 66.0f, y + 34.0f, w - 80.0f, 16.0f),
                    juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (0xff141519));
        g.fillRect (juce::Rectangle<float> (x + 12.0f, y + 62.0f, w - 24.0f, 52.0f));
        g.setColour (juce::Colours::white.withAlpha (0.045f));
        g.drawHorizontalLine ((int) (y + 88.0f), x + 16.0f, x + w - 16.0f);

        g.setColour (juce::Colour (0xffa8a8b0).withAlpha (0.82f));
        const int n = (int) candidate.waveAmps.size();
        for (int k = 0; k < n; ++k)
        {
            const float barHeight = candidate.waveAmps[(size_t) k] * 42.0f + 4.0f;
            const float left = x + 16.0f + (float) k * (w - 32.0f) / (float) std::max (n - 1, 1) - 1.0f;
            g.fillRoundedRectangle (left, y + 88.0f - barHeight * 0.5f, 2.0f, barHeight, 1.0f);
        }

        const auto apply = layout.applyButton.toFloat();
        const bool hovered = mouseInside && layout.applyButton.contains (mouse);
        g.setColour (juce::Colour (hovered ? 0xff303038 : 0xff27272d));
        g.fillRect (apply);
        const auto outline = juce::Colour (0xff96969b);
        g.setColour ((hovered ? outline.brighter (0.18f) : outline).withAlpha (0.72f));
        g.drawRect (apply.reduced (0.5f), 1.0f);
        g.setColour (juce::Colour (0xffffffff));
        g.setFont (localizedUiFont (13.0f, juce::Font::bold));
        g.drawText (uiText ("Apply", "適用"), apply, juce::Justification::centred, true);
    }
}
