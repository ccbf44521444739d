#include "panels/AiPanelResizeHandleComponent.h"

AiPanelResizeHandleComponent::AiPanelResizeHandleComponent()
{
    setName ("AiPanelResizeHandleComponent");
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void AiPanelResizeHandleComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e0e10));
    g.setColour (juce::Colours::white.withAlpha (isMouseOverOrDragging() ? 0.25f : 0.08f));
    g.fillRect (getLocalBounds().withSizeKeepingCentre (2, juce::jmax (0, getHeight() - 16)));
}

void AiPanelResizeHandleComponent::mouseDown (const juce::MouseEvent&)
{
    widthAtDragStart = widthSource ? widthSource() : 0;
}

void AiPanelResizeHandleComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The panel lies right of the handle: dragging left widens it.
    if (onResize)
        onResize (widthAtDragStart - e.getDistanceFromDragStartX());
}
