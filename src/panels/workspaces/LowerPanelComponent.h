#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class EffectsWorkspaceComponent;
class MainComponent;
class MixerWorkspaceComponent;
class PianoRollComponent;

// The panel below the arrangement: pages "MIDI Editor" (a piano roll of the selected track),
// "Mixer" and "Effects" chosen by tabs, a drag grip on its top edge that sets the main window's
// stored panel height, and a button that pops the panel out into its own window and back. The
// panel is moved between the main window and a PanelDockWindow, never recreated, so its pages
// keep their state. Message thread only.
class LowerPanelComponent final : public juce::Component
{
public:
    explicit LowerPanelComponent (MainComponent& main);
    ~LowerPanelComponent() override;

    static constexpr int tabWidths[3] = { 104, 86, 96 };
    static constexpr int gripHeight = 12;
    // Tab i's rectangle: from x 12, 2 px between tabs, y 16, 32 high.
    static juce::Rectangle<int> getTabBounds (int index);
    // The tab under a point, -1 for none.
    static int hitTestTab (juce::Point<int> p);

    // Shows page clamp(page, 0, 2): only its component is visible; refreshes the piano roll and
    // repaints the pages and the panel.
    void showPage (int page);
    int getPage() const noexcept { return page; }
    // True while the panel sits in its own window.
    bool isPoppedOut() const;

    PianoRollComponent& getPianoRoll() noexcept { return *pianoRoll; }
    MixerWorkspaceComponent& getMixer() noexcept { return *mixer; }
    EffectsWorkspaceComponent& getEffects() noexcept { return *effects; }
    juce::Component& getPageComponent (int index) noexcept;

    // The pop-out button's action; the main window toggles its editor-panel window.
    std::function<void()> onPopOut;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void drawTab (juce::Graphics&, int index, juce::Rectangle<int> area, bool selected, bool hovered);
    void setHoveredElement (int tab);

    MainComponent& main;
    std::unique_ptr<PianoRollComponent> pianoRoll;
    std::unique_ptr<MixerWorkspaceComponent> mixer;
    std::unique_ptr<EffectsWorkspaceComponent> effects;
    int page = 0;
    int hoveredTab = -1;
    juce::TextButton popOutButton;
    bool resizeDragging = false;
    bool gripHovered = false;
    int dragStartHeight = 300;

private:
    void repaintGrip() { repaint (0, 0, getWidth(), gripHeight); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowerPanelComponent)
};
