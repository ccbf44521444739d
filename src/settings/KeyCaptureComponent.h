#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The field of the "Enter Shortcut" dialog: takes every key press while it has the focus and
// hands it to onKey, so no key reaches the dialog or the main window. It carries the component
// property "shortcutCapture", which the main window's key listener respects. Message thread.
class KeyCaptureComponent final : public juce::Component, public juce::KeyListener, private juce::FocusChangeListener
{
public:
    KeyCaptureComponent();
    ~KeyCaptureComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    std::function<void (const juce::KeyPress&)> onKey;

private:
    void takeFocusWhenShowing();
    // The dialog window takes the focus itself when the display activates it after the field had
    // asked for it: the field asks again.
    void globalFocusChanged (juce::Component* focused) override;

    juce::Label label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyCaptureComponent)
};
