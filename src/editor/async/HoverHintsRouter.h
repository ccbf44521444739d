#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Moves the main window's one tooltip window into whichever top-level window the mouse is over,
// so that hover hints also work in floating windows. A window with a tooltip window of its own
// sends the shared one back to the main window. Registered with the desktop while it exists.
class HoverHintsRouter final : public juce::MouseListener
{
public:
    HoverHintsRouter (juce::TooltipWindow& tooltipWindow, juce::Component& home);
    ~HoverHintsRouter() override;

    void mouseMove (const juce::MouseEvent&) override { route(); }
    void mouseEnter (const juce::MouseEvent&) override { route(); }

    // Routing for the component under the mouse now (public for tests).
    void route();
    void routeFor (juce::Component* underMouse);

    // Routes the tooltip window to the component's top-level component T: nothing when T was
    // routed last and the tooltip window has a parent; otherwise T is remembered and the target is
    // T, or the home component when T holds a tooltip window of its own. A tooltip window whose
    // parent is not the target hides its tip and becomes the target's child (never a desktop
    // window).
    void routeToTopLevel (juce::Component& component);

    // True when component is a tooltip window other than the router's own, or has such a
    // descendant (searched depth first, in child order).
    bool containsTooltipWindow (juce::Component& component) const;

private:
    juce::TooltipWindow& tooltipWindow;
    juce::Component::SafePointer<juce::Component> home, lastTopLevel;
};
