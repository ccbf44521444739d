#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The 28-pixel strip between the song tab bar and the ruler: the seven arrangement edit tools
// and the Quantize button. The current tool lives in the main window. Message thread only.
class ToolStripComponent final : public juce::Component,
                                 public juce::TooltipClient
{
public:
    explicit ToolStripComponent (MainComponent& owner);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    // Tool position (0 .. 6) under the point, -1 for none.
    int toolAt (juce::Point<int> p) const;
    bool isOnQuantizeButton (juce::Point<int> p) const;
    // A valid selected MIDI clip with at least one note.
    bool isQuantizeEnabled() const;
    int getHoverTool() const noexcept { return hoverTool; }

private:
    void updateHover (juce::Point<int> p);

    MainComponent& owner;
    int hoverTool = -1;
    bool hoverQuantize = false;
    juce::Point<int> lastMousePosition { -1, -1 };
};
