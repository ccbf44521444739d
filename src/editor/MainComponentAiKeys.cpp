#include "editor/MainComponentParts.h"

bool MainComponent::handlePlayWhileTypingKey (const juce::KeyPress& key)
{
    if (! shortcuts->matches (ShortcutBindings::playWhileTyping, key))
        return false;
    if (key.getKeyCode() == keyRepeatGuard)
        return true;
    if ((home != nullptr && home->isVisible()) || (modalScrim != nullptr && modalScrim->isVisible()))
        return true;
    keyRepeatGuard = key.getKeyCode();
    togglePlayback();
    return true;
}
