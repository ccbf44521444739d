#include "editor/async/HoverHintsRouter.h"

namespace
{
bool hasOtherTooltipWindow (juce::Component& root, const juce::TooltipWindow& own)
{
    for (auto* child : root.getChildren())
    {
        if (auto* tip = dynamic_cast<juce::TooltipWindow*> (child); tip != nullptr && tip != &own)
            return true;
        if (hasOtherTooltipWindow (*child, own))
            return true;
    }
    return false;
}
} // namespace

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
    auto* top = underMouse != nullptr ? underMouse->getTopLevelComponent() : nullptr;
    if (top != nullptr && top == lastTopLevel.getComponent() && tooltipWindow.getParentComponent() != nullptr)
        return;
    lastTopLevel = top;

    if (top == nullptr)
        return;
    juce::Component* target = hasOtherTooltipWindow (*top, tooltipWindow) ? home.getComponent() : top;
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
