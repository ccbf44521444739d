#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The vertical strip between the editors and the docked AI panel. Dragging it asks the owner for
// a new panel width (dragging left widens the panel, which sits at the right). Message thread only.
class AiPanelResizeHandleComponent final : public juce::Component
{
public:
    AiPanelResizeHandleComponent();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The AI panel's current width (named apart from Component::getWidth, which it would hide).
    std::function<int()> getPanelWidth;
    std::function<void (int)> onWidthChanged;
    bool hovered = false;
    bool dragging = false;
    int dragStartX = 0;
    int startWidth = 380;
};
