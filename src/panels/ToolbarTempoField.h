#pragma once

#include "panels/ToolbarComponent.h"

#include <functional>

// The toolbar's tempo label: a vertical drag (3 px per step, Shift 0.1), one step per wheel event,
// or a typed value. It only turns gestures into values; the toolbar's callbacks apply them.
class ToolbarComponent::TempoField final : public juce::Label
{
public:
    TempoField();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    // The value a drag of dy pixels (positive downwards) gives from a start value.
    static float dragValue (float startValue, int dy, bool fine);

    std::function<float()> getValue;
    std::function<void (float bpm, bool final)> setValue;
    std::function<void()> onDragStart;
    float dragStartValue = 120.0f;
    bool dragging = false;
};
