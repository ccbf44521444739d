#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;
struct FxSlot;

// The effect chain of the selected track, or of the master bus, as a row of cards: the built-in
// effects, then one card per insert plug-in, and an "Add Effect" card at the right; a column at
// the left picks "Master" or a track of the shown tab. Everything is drawn here; the component
// owns only its two scroll bars and keeps no track index (it follows the main window's
// selection). Card actions go through the main window's inspector. Message thread only.
class EffectsWorkspaceComponent final : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit EffectsWorkspaceComponent (MainComponent& main);
    ~EffectsWorkspaceComponent() override;

    struct EffectsLayout
    {
        juce::Rectangle<int> listArea, viewport, content, addCardArea, horizontalBarArea, verticalBarArea;
    };

    // Card pitch and size, and the hit parts of a card (0 none, 1 switch, 2 remove, 3 body).
    static constexpr int cardPitch = 120, cardWidth = 112, cardHeight = 74;
    static int hitTestCardPart (juce::Rectangle<int> card, juce::Point<int> p, bool isInsert);
    // An insert card's title: the plug-in's name, or its id when the name is empty.
    static juce::String getInsertCardTitle (const FxSlot& slot);
    // Whether insert `slot` of the shown page has a live instance; while a rebuild is pending
    // there is no verdict yet and the slot counts as loaded.
    bool isInsertLoaded (int slot) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    EffectsLayout getLayout() const;
    int getCardCount() const;
    // Card i of the page, in component coordinates (scroll offsets applied).
    juce::Rectangle<int> getCardBounds (int index) const;
    void updateScrollBars();
    // Scrolls the card area the least that shows card `index` whole (a card just added is out of
    // sight past the row's end otherwise).
    void revealCard (int index);
    // Card `slot` of the track page for track `trackIndex`, or of the master page: revealed when
    // this instance shows that page.
    void revealInsertCard (bool master, int trackIndex, int slot);

    void handleBuiltInCardClick (const juce::String& id, juce::Rectangle<int> cardArea, juce::Point<int> point);
    void handleMasterBuiltInCardClick (const juce::String& id, juce::Rectangle<int> cardArea, juce::Point<int> point);
    void handleInsertCardClick (int slot, juce::Rectangle<int> cardArea, juce::Point<int> point);
    void handleMasterInsertCardClick (int slot, juce::Rectangle<int> cardArea, juce::Point<int> point);

    MainComponent* main;
    juce::ScrollBar horizontalBar { false };
    juce::ScrollBar verticalBar { true };
    bool showMaster = false;
    int scrollX = 0, scrollY = 0;
    int hoveredCard = -1;
    int hoveredPart = 0;
    bool addCardHovered = false;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    bool hasValidTrack() const;
    std::vector<int> getShownTracks() const;
    // The card under a component point and its part; -1 / 0 when none.
    int findCard (juce::Point<int> p, int* part = nullptr) const;

    void drawTrackList (juce::Graphics&, juce::Rectangle<int> area);
    void drawCards (juce::Graphics&, juce::Rectangle<int> content);
    void drawMasterCards (juce::Graphics&, juce::Rectangle<int> content);
    void drawBuiltInCard (juce::Graphics&, juce::Rectangle<int> area, const juce::String& title, bool on, int index);
    void drawInsertCard (juce::Graphics&, juce::Rectangle<int> area, const FxSlot& slot, int index);
    void drawAddEffectCard (juce::Graphics&, juce::Rectangle<int> area);
    void drawOnOffSwitch (juce::Graphics&, juce::Rectangle<int> area, bool on, bool hovered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsWorkspaceComponent)
};
