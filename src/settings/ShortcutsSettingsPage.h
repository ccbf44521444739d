#pragma once

#include "editor/ShortcutBindings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class MainComponent;

// The key text shown for a binding: "(none)" for key code 0, else "Ctrl+", "Shift+", "Alt+" as
// set, then "Space", "Escape", "Enter", the upper-case character of a code 33..126, or "#" and
// the code in decimal.
juce::String describeShortcut (const ShortcutBindings::Binding& binding);

// The key code a capture stores: X11 reports Ctrl+letter with the lower-case code, the binding
// table holds letters upper-case, so a..z become A..Z; every other code is kept as given.
int capturedKeyCode (int keyCode) noexcept;

// The settings window's "Shortcuts" tab: the thirteen editable bindings, each with a button that
// opens the "Enter Shortcut" dialog. Works on a copy of the main window's bindings and hands every
// change to it at once, then stores all thirteen. Message thread.
class ShortcutsSettingsPage final : public juce::Component
{
public:
    explicit ShortcutsSettingsPage (MainComponent& owner);
    ~ShortcutsSettingsPage() override;

    void resized() override;

    void rebuildShortcutRows();
    static void showCaptureDialog (ShortcutsSettingsPage* page, int index);

    // Sets the binding of one action from a captured key (Escape changes nothing), applies and
    // stores the bindings and rebuilds the rows. The capture dialog's handler.
    void applyCapturedKey (int index, const juce::KeyPress& key);
    void resetToDefaults();

    const ShortcutBindings& getBindings() const noexcept { return bindings; }
    juce::TextButton* getKeyButton (int index) const;

private:
    struct ShortcutRow
    {
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::TextButton> keyButton;
        int index = 0;
    };

    void applyAndSave();

    MainComponent& owner;
    ShortcutBindings bindings;
    std::vector<ShortcutRow> shortcutRows;
    juce::Label titleLabel, descriptionLabel, actionHeaderLabel, keyHeaderLabel;
    juce::TextButton resetButton;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ShortcutsSettingsPage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShortcutsSettingsPage)
};
