#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MainComponent;

// The AI workspace view of the main window: a launch pad for the AI panel. Four tabs (Chat,
// Templates, History, Settings), a genre list and four action cards per tab; a card prepares the
// shown AI panel (mode and prompt text), switches its page, opens the MIDI reference generator
// or the AI settings. It never sends a request. Columns of 761 px and more also show a
// decorative preview card. Everything is painted; there are no child components.
class AiWorkspaceComponent final : public juce::Component
{
public:
    explicit AiWorkspaceComponent (MainComponent& main);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The action of card 0..3 of the current tab; nothing for other cards or the Settings tab.
    void runCardAction (int card);

    static constexpr int numTabs = 4, numGenres = 7, numCards = 4;
    static constexpr int previewMinColumnWidth = 761;

    // Geometry of the current bounds and tab, shared by painting and hit testing.
    struct Layout
    {
        juce::Rectangle<int> tabBar;
        std::array<juce::Rectangle<int>, numTabs> tabs;
        juce::Rectangle<int> settingsCard;    // Settings tab only
        juce::Rectangle<int> genreList, header, cardsArea, preview; // other tabs; preview may be empty
        std::array<juce::Rectangle<int>, numCards> cards;          // as drawn
        std::array<juce::Rectangle<int>, numGenres> genreRows;     // click rows
    };
    Layout computeLayout() const;

    MainComponent& main;
    int tab = 0;           // 0 Chat, 1 Templates, 2 History, 3 Settings
    int selectedGenre = 0; // highlight only

private:
    void drawTabBar (juce::Graphics&, const Layout&) const;
    void drawGenreList (juce::Graphics&, juce::Rectangle<int> area) const;
    void drawActionCards (juce::Graphics&, const Layout&) const;
    void drawActionCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title,
                         const juce::String& description, juce::Colour colour) const;
    void drawPreviewCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, juce::Colour colour) const;
    void drawModelSettingsCard (juce::Graphics&, juce::Rectangle<int> cardBounds) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiWorkspaceComponent)
};
