#include "panels/ToolbarTempoField.h"
#include "core/NumberText.h"

#include <cmath>
#include <cstdlib>

ToolbarComponent::TempoField::TempoField()
{
    setName ("TempoField");
}

float ToolbarComponent::TempoField::dragValue (float startValue, int dy, bool fine)
{
    const float step = fine ? 0.1f : 1.0f;
    const float v = startValue - (float) (dy / 3) * step; // integer division truncates toward zero
    return fine ? v : std::round (v);                     // std::round: halves away from zero
}

void ToolbarComponent::TempoField::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = getValue ? getValue() : (float) NumberText::leadingDouble (getText());
    dragging = false;
}

void ToolbarComponent::TempoField::mouseDrag (const juce::MouseEvent& e)
{
    const int dy = e.getDistanceFromDragStartY();
    if (! dragging && std::abs (dy) < 3)
        return;

    if (! dragging && onDragStart)
        onDragStart();
    dragging = true;
    if (setValue)
        setValue (dragValue (dragStartValue, dy, e.mods.isShiftDown()), false);
}

void ToolbarComponent::TempoField::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
    {
        showEditor();
        return;
    }
    dragging = false;
    if (getValue && setValue)
        setValue (getValue(), true);
}

void ToolbarComponent::TempoField::mouseDoubleClick (const juce::MouseEvent&)
{
    showEditor();
}

void ToolbarComponent::TempoField::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const float delta = wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX;
    if (delta == 0.0f || isBeingEdited() || ! getValue || ! setValue)
        return;
    float step = e.mods.isShiftDown() ? 0.1f : 1.0f;
    if (delta <= 0.0f)
        step = -step;
    setValue (getValue() + step, true);
}
