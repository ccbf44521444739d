#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The window of a popped-out panel ("Editor Panel", "AI Assistant"). The panel is its content
// without ownership; the close button hides the window and calls onClose, which asks the owner
// (through a posted call) to dock the panel back and delete this window.
class PanelDockWindow final : public juce::DocumentWindow, public juce::DragAndDropContainer
{
public:
    PanelDockWindow (const juce::String& title, std::function<void()> onClose);
    void closeButtonPressed() override;

    std::function<void()> onClose;
};

// A free-standing "Mixer" or "Effects" workspace window. It owns its workspace and deletes
// itself: the close button hides it and posts the deletion, which does nothing when the window is
// gone by then. Its owner tracks it with a SafePointer.
class FloatingWorkspaceWindow final : public juce::DocumentWindow
{
public:
    // Limits 520 x 360 .. 2400 x 1600; the initial size fitted into the user area of the display.
    FloatingWorkspaceWindow (const juce::String& title, std::unique_ptr<juce::Component> workspace, int width, int height);
    void closeButtonPressed() override;
};
