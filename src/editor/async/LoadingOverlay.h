#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Covers the main window while a project is read or the engine rebuilt: takes every click at
// once, stays transparent for 250 ms, then fades in a veil with the progress text and dots; once
// faded in, it draws a picture of the window beneath and is opaque, so the views beneath (being
// refreshed by the load) are not painted while it stays.
// Files dropped on the window while it is up are handed to the view beneath the drop, which holds
// them until the read ends. When it goes, an active window whose frame took the focus meanwhile
// hands it to the owner, so that keys reach the owner's commands.
// Message thread only.
class LoadingOverlay final : public juce::Component,
                             public juce::FileDragAndDropTarget,
                             private juce::Timer
{
public:
    LoadingOverlay();

    // Covers the owner (above its other children) and enters the modal state without focus.
    void show (juce::Component* owner);
    // Stores the text and, unless that was done in the last 50 ms, paints it before returning
    // (called from inside rebuild steps, one of which may hold the message loop for long).
    void setText (const juce::String& text);
    void hide();
    // Takes the window beneath in this area (the owner's coordinates) into the picture again, so
    // that a view there that changed while the overlay is up (the status line) shows the change.
    void refreshBeneath (juce::Rectangle<int> areaInOwner);

    const juce::String& getText() const noexcept { return text; }
    // Moves the shown time back, so that the veil is drawn at full strength at once.
    void setShownAtMs (double ms) noexcept { shownAtMs = ms; }

    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int x, int y) override;

    static constexpr double delayMs = 250.0, fadeMs = 150.0;

private:
    void timerCallback() override;
    // After the overlay went: the keyboard focus to the owner when the window's frame holds it.
    void giveKeysBackToTheOwner();
    juce::Rectangle<int> textBand() const;
    void dropBackdrop();

    int tick = 0;
    double shownAtMs = 0.0;
    double lastImmediatePaintMs = 0.0;
    juce::Image backdrop; // the window beneath, once faded in
    bool capturingBackdrop = false;
    juce::String text;
    juce::Component::SafePointer<juce::Component> shownOver; // the last owner
};
