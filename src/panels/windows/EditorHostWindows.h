#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The windows that host an editor outside the main window. The main window creates, shows and
// forgets them; every one uses the native title bar and has minimise, maximise and close buttons.
// Each is made off the desktop: the toolkit would map a window on the desktop as its title bar is
// set, before it has its bounds; its first showing (velmora::platform::showToolWindow) gives it its
// peer. Message thread only.

// "MIDI Editor": the main window's second piano roll. Lives as long as the main window; its close
// button only hides it so that the piano roll keeps its state for the next opening, and then lets
// its peer go (posted): each opening is a first showing, at the window's last place.
class PianoRollWindow final : public juce::DocumentWindow
{
public:
    PianoRollWindow();
    void activeWindowStatusChanged() override {}
    void closeButtonPressed() override;
};

// "Drum Sequencer - <track>": one per request. The close button hides the window and posts
// onClose, so the owner deletes it after the handler has returned.
class DrumSequencerWindow final : public juce::DocumentWindow
{
public:
    explicit DrumSequencerWindow (const juce::String& trackName);
    void closeButtonPressed() override;
    // A margin around the sequencer: the window opens at 720 x 348 around its 700 x 316 content.
    juce::BorderSize<int> getContentComponentBorder() override;

    // The window's size at its opening.
    static constexpr int openingWidth = 720, openingHeight = 348;

    std::function<void()> onClose;
};

// "Responsive Piano Roll": forwards keys to its view and gives it the focus on activation.
class ResponsivePianoRollWindow final : public juce::DocumentWindow
{
public:
    ResponsivePianoRollWindow();
    bool keyPressed (const juce::KeyPress& key) override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    std::function<void()> onClose;
    // The falling-notes view shown as content (owned by the window as its content); null until set.
    juce::Component* content = nullptr;
};

// "Video Preview": hides on close and calls onClose at once; the owner keeps it allocated until a
// preview of another file replaces it.
class VideoPreviewWindow final : public juce::DocumentWindow
{
public:
    VideoPreviewWindow();
    void activeWindowStatusChanged() override {}
    void closeButtonPressed() override;

    std::function<void()> onClose;
};

// Hides the window, then posts a copy of onClose (when set) to the message loop.
void hideAndPostClose (juce::DocumentWindow& window, const std::function<void()>& onClose);
