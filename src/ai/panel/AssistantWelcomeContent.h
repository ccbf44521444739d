#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The welcome pane's scrollable column: an "AI Assistant" header and four suggestion cards. A card
// acts on mouse release: it hands its suggestion to onSuggestion. Message thread.
class AssistantWelcomeContent : public juce::Component
{
public:
    struct Suggestion
    {
        juce::String icon;      // one symbol drawn in the card's disc
        juce::String title;     // localised at construction
        juce::String subtitle;  // localised at construction
        juce::String prompt;    // English text put into the prompt editor
        int modeId = 3;         // 1 Compose, 2 Analyze, 3 Auto
        juce::uint32 accent = 0xffd99a5b;
    };

    AssistantWelcomeContent();
    ~AssistantWelcomeContent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Index of the first card containing p (left and top edges inside, right and bottom edges
    // outside), -1 when none does.
    int cardIndexAt (juce::Point<int> p) const;
    int indexAt (juce::Point<int> p) const { return cardIndexAt (p); }

    // Height the content needs for n cards: header, margins and 74 px per card.
    static int requiredHeight (int cardCount) noexcept { return 162 + 74 * cardCount; }

    std::function<void (const Suggestion&)> onSuggestion;
    std::vector<Suggestion> suggestions;
    std::vector<juce::Rectangle<int>> cardBounds;
    int hoveredIndex = -1;
};

// The welcome cards in a viewport that scrolls vertically only (10-px bar). The content is as tall
// as the pane, or as its cards need when that is more, and then narrower by the bar.
class AssistantWelcomePane : public juce::Component
{
public:
    AssistantWelcomePane();
    ~AssistantWelcomePane() override;

    void resized() override;

    std::function<void (const AssistantWelcomeContent::Suggestion&)> onSuggestion;
    AssistantWelcomeContent content;
    juce::Viewport viewport;
};
