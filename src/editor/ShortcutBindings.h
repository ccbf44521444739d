#pragma once

#include <array>

namespace juce { class PropertiesFile; class KeyPress; }

// The user-definable key bindings of the main window, in their fixed order. Modifier bits:
// 1 Shift, 2 Ctrl, 4 Alt. Stored as "<name>.keyCode" and "<name>.modifiers" integers.
struct ShortcutBindings
{
    struct Binding
    {
        const char* name;
        int keyCode;
        int modifiers;
    };

    enum Index { play, playWhileTyping, newProject, save, open, newTrack, undo, redo,
                 loopToggle, loopSetIn, loopSetOut, record, midiEditor, count };

    std::array<Binding, count> bindings { {
        { "shortcut.play", 32, 0 },          { "shortcut.playWhileTyping", 32, 1 }, { "shortcut.newProject", 78, 2 },
        { "shortcut.save", 83, 2 },          { "shortcut.open", 79, 2 },            { "shortcut.newTrack", 84, 2 },
        { "shortcut.undo", 90, 2 },          { "shortcut.redo", 89, 2 },            { "shortcut.loopToggle", 76, 0 },
        { "shortcut.loopSetIn", 91, 0 },     { "shortcut.loopSetOut", 93, 0 },      { "shortcut.record", 82, 0 },
        { "shortcut.midiEditor", 77, 2 },
    } };

    // The key's code equals the binding's and its Shift, Ctrl and Alt flags equal the binding's.
    bool matches (Index index, const juce::KeyPress& key) const;
};

// A stored key code of 0 or more replaces the binding (with its stored modifiers, default 0).
void readShortcutBindings (ShortcutBindings& shortcuts, juce::PropertiesFile& settings);
void writeShortcutBindings (const ShortcutBindings& shortcuts, juce::PropertiesFile& settings);
