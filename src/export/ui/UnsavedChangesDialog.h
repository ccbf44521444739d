#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct UnsavedChangesTexts
{
    juce::String title, message, question, destinationLabel, destinationPath, cancelText, discardText, saveText;
};

// Texts for a project file: its full path as the destination when it exists, else the folder
// where a new project is first saved.
UnsavedChangesTexts makeUnsavedChangesTexts (const juce::File& projectFile);

// "Save before continuing?": a dimmed overlay over its parent with a centred card and three
// buttons. Results: 0 cancel (Cancel, Escape), 1 save then go on (Save, Return), 2 discard and go
// on (Discard). It only reports the choice. Message thread.
class UnsavedChangesDialog final : public juce::Component
{
public:
    class DialogButton final : public juce::Button
    {
    public:
        enum Style { styleSecondary = 0, styleDestructive = 1, stylePrimary = 2 };

        DialogButton (const juce::String& text, int style);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        const int style;
    };

    explicit UnsavedChangesDialog (const UnsavedChangesTexts& texts);

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // Blocks in a modal loop over the parent's bounds and returns the result.
    static int runModal (juce::Component& parent, UnsavedChangesTexts texts);
    // Returns at once; onResult (when set) gets the result when the dialog closes.
    static void showAsync (juce::Component& parent, UnsavedChangesTexts texts, std::function<void (int)> onResult);

    // The card's bounds within the dialog (it may overhang a small parent).
    juce::Rectangle<int> cardBounds() const;

    DialogButton& getCancelButton() noexcept { return cancelButton; }
    DialogButton& getDiscardButton() noexcept { return discardButton; }
    DialogButton& getSaveButton() noexcept { return saveButton; }
    const UnsavedChangesTexts& getTexts() const noexcept { return texts; }
    bool hasIcon() const noexcept { return icon.isValid(); }

private:
    static UnsavedChangesDialog* open (juce::Component& parent, UnsavedChangesTexts texts);

    UnsavedChangesTexts texts;
    DialogButton cancelButton, discardButton, saveButton;
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnsavedChangesDialog)
};
