#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MainComponent;

// The toolbar's popup menus as plain data, built anew each time a menu opens, so that the
// enabling and ticks reflect that moment; toPopupMenu turns them into a juce::PopupMenu.
struct ToolbarMenuEntry
{
    enum class Kind { item, separator, header, submenu };

    Kind kind = Kind::item;
    int id = 0;
    juce::String text;
    juce::String shortcut; // the key hint shown in the menu's right-hand column ("Ctrl+O")
    bool enabled = true;
    bool ticked = false;
    std::vector<ToolbarMenuEntry> subMenu;

    static ToolbarMenuEntry item (int id, const juce::String& text, bool enabled = true, bool ticked = false);
    static ToolbarMenuEntry separator();
    static ToolbarMenuEntry header (const juce::String& text);
    static ToolbarMenuEntry submenu (const juce::String& text, std::vector<ToolbarMenuEntry> entries);
    // The same item with a key hint, drawn in the menu's own right-aligned column.
    ToolbarMenuEntry withShortcut (const juce::String& hint) const;
};

using ToolbarMenu = std::vector<ToolbarMenuEntry>;

namespace ToolbarMenus
{
ToolbarMenu fileMenu();
ToolbarMenu editMenu (MainComponent& editor);
ToolbarMenu viewMenu (MainComponent& editor);
ToolbarMenu helpMenu();
ToolbarMenu recordModeMenu (bool overdub);
ToolbarMenu timeSignatureMenu (int numerator, int denominator);

// The language stored under "ui.language" (0 Auto .. 10), as the Language submenu ticks it.
int storedLanguageIndex();

// The About box's text.
juce::String aboutText();

juce::PopupMenu toPopupMenu (const ToolbarMenu& menu);
}
