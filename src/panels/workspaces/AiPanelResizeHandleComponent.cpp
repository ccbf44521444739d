#include "panels/workspaces/AiPanelResizeHandleComponent.h"

AiPanelResizeHandleComponent::AiPanelResizeHandleComponent()
{
    setName ("AiPanelResizeHandleComponent");
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
}

void AiPanelResizeHandleComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff151517));
    g.setColour (dragging  ? juce::Colour (0xffc9c9cd).withAlpha (0.85f)
                 : hovered ? juce::Colour (0xffe4e4e7).withAlpha (0.85f)
                           : juce::Colour (0xff2b2b2f).withAlpha (0.45f));
    g.fillRect (juce::Component::getWidth() / 2, 0, 1, juce::Component::getHeight());
}

void AiPanelResizeHandleComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void AiPanelResizeHandleComponent::mouseExit (const juce::MouseEvent&)
{
    if (dragging)
        return;
    hovered = false;
    repaint();
}

void AiPanelResizeHandleComponent::mouseDown (const juce::MouseEvent& e)
{
    hovered = dragging = true;
    dragStartX = e.getScreenX();
    startWidth = getPanelWidth ? getPanelWidth() : 380;
    repaint();
}

void AiPanelResizeHandleComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (onWidthChanged)
        onWidthChanged (startWidth + dragStartX - e.getScreenX());
}

void AiPanelResizeHandleComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}
