#include "editor/MainComponent.h"

#include "core/Localisation.h"
#include "settings/ShortcutListComponent.h"

void MainComponent::showShortcutList()
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = uiText ("Keyboard Shortcuts", "キーボードショートカット");
    options.dialogBackgroundColour = juce::Colour (0xff1a1a1c);
    options.content.setOwned (new ShortcutListComponent());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;

    // The dialog owns its content and deletes itself when closed; nothing here keeps it.
    if (auto* window = options.launchAsync())
        window->setResizeLimits (400, 300, 800, 900);
}
