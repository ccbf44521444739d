#include "panels/windows/DockWindows.h"

PanelDockWindow::PanelDockWindow (const juce::String& title, std::function<void()> closeAction)
    : juce::DocumentWindow (title, juce::Colour (0xff131316), juce::DocumentWindow::allButtons, false),
      onClose (std::move (closeAction))
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
}

void PanelDockWindow::closeButtonPressed()
{
    setVisible (false);
    if (onClose)
        onClose();
}

FloatingWorkspaceWindow::FloatingWorkspaceWindow (const juce::String& title, std::unique_ptr<juce::Component> workspace,
                                                  int width, int height)
    : juce::DocumentWindow (title, juce::Colour (0xff131316), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (520, 360, 2400, 1600);
    setContentOwned (workspace.release(), false);

    juce::Rectangle<int> userArea (0, 0, 1280, 720);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userArea = display->userArea;
    const int w = juce::jlimit (520, juce::jmax (520, userArea.getWidth()), width);
    const int h = juce::jlimit (360, juce::jmax (360, userArea.getHeight()), height);
    setBounds (juce::Rectangle<int> (w, h).withCentre (userArea.getCentre()));
}

void FloatingWorkspaceWindow::closeButtonPressed()
{
    setVisible (false);
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (this)]
    {
        delete safe.getComponent();
    });
}
