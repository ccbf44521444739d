#include "editor/ShortcutBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool ShortcutBindings::matches (Index index, const juce::KeyPress& key) const
{
    const auto& b = bindings[(size_t) index];
    const auto mods = key.getModifiers();
    const int bits = (mods.isShiftDown() ? 1 : 0) | (mods.isCtrlDown() ? 2 : 0) | (mods.isAltDown() ? 4 : 0);
    // Letters arrive in lower case on some platforms; the bindings hold the upper-case code.
    int code = key.getKeyCode();
    if (code >= 'a' && code <= 'z')
        code += 'A' - 'a';
    return code == b.keyCode && bits == b.modifiers;
}

void readShortcutBindings (ShortcutBindings& shortcuts, juce::PropertiesFile& settings)
{
    for (auto& b : shortcuts.bindings)
    {
        const auto name = juce::String (b.name);
        const int code = settings.getIntValue (name + ".keyCode", -1);
        if (code >= 0)
        {
            b.keyCode = code;
            b.modifiers = settings.getIntValue (name + ".modifiers", 0);
        }
    }
}

void writeShortcutBindings (const ShortcutBindings& shortcuts, juce::PropertiesFile& settings)
{
    for (const auto& b : shortcuts.bindings)
    {
        settings.setValue (juce::String (b.name) + ".keyCode", b.keyCode);
        settings.setValue (juce::String (b.name) + ".modifiers", b.modifiers);
    }
}
