#include "editor/MainComponent.h"
#include "editor/MainComponentParts.h"

void MainComponent::loadShortcutBindings()
{
    SettingsFile settings;
    if (settings.isValidFile())
        readShortcutBindings (*shortcuts, settings);
}

void MainComponent::saveShortcutBindings()
{
    SettingsFile settings;
    if (! settings.isValidFile())
        return;
    writeShortcutBindings (*shortcuts, settings);
    settings.saveIfNeeded();
}

void MainComponent::setShortcutBindings (const ShortcutBindings& bindings)
{
    *shortcuts = bindings;
    keyRepeatGuard = 0;
}

