#include "editor/MainComponent.h"

#include "core/Localisation.h"
#include "editor/MainWindowUtilities.h"
#include "settings/ShortcutListComponent.h"

void MainComponent::showShortcutList()
{
    // The dialog owns its content and deletes itself when closed; nothing here keeps it.
    if (auto* window = launchResizableDialog (uiText ("Keyboard Shortcuts", "キーボードショートカット"), new ShortcutListComponent(),
                                              juce::Colour (0xff1a1a1c), this))
        window->setResizeLimits (400, 300, 800, 900);
}
