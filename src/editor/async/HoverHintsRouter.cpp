#include "editor/async/HoverHintsRouter.h"

HoverHintsRouter::HoverHintsRouter (juce::TooltipWindow& tip, juce::Component& homeComponent)
    : tooltipWindow (tip), home (&homeComponent)
{
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

HoverHintsRouter::~HoverHintsRouter()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void HoverHintsRouter::route()
{
    routeFor (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
}

void HoverHintsRouter::routeFor (juce::Component* underMouse)
{
    if (underMouse == nullptr)
        lastTopLevel = nullptr;
    else
        routeToTopLevel (*underMouse);
}

void HoverHintsRouter::routeToTopLevel (juce::Component& component)
{
    auto* top = component.getTopLevelComponent();
    // The tooltip window is always someone's child; it never hosts itself.
    if (top == &tooltipWindow)
        return;
    if (top == lastTopLevel.getComponent() && tooltipWindow.getParentComponent() != nullptr)
        return;
    lastTopLevel = top;

    juce::Component* target = containsTooltipWindow (*top) ? home.getComponent() : top;
    if (target == nullptr)
        return;

    if (tooltipWindow.getParentComponent() != target)
    {
        tooltipWindow.hideTip();
        target->addChildComponent (tooltipWindow, -1);
    }
}

bool HoverHintsRouter::containsTooltipWindow (juce::Component& component) const
{
    if (auto* tip = dynamic_cast<juce::TooltipWindow*> (&component); tip != nullptr && tip != &tooltipWindow)
        return true;
    for (auto* child : component.getChildren())
        if (containsTooltipWindow (*child))
            return true;
    return false;
}
