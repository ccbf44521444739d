#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip at the AI panel's left edge; dragging it asks for a new panel width.
class AiPanelResizeHandleComponent final : public juce::Component
{
public:
    AiPanelResizeHandleComponent();

    std::function<int()> widthSource;
    std::function<void (int requestedWidth)> onResize;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    int widthAtDragStart = 0;
};
