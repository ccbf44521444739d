#include "panels/windows/EditorHostWindows.h"

#include "core/Localisation.h"

namespace
{
void useNativeFrame (juce::DocumentWindow& window, bool resizable, bool cornerResizer)
{
    window.setUsingNativeTitleBar (true);
    window.setResizable (resizable, cornerResizer);
}
} // namespace

void hideAndPostClose (juce::DocumentWindow& window, const std::function<void()>& onClose)
{
    window.setVisible (false);
    if (onClose)
        juce::MessageManager::callAsync ([callback = onClose] { callback(); });
}

PianoRollWindow::PianoRollWindow()
    : juce::DocumentWindow (uiText ("MIDI Editor", "MIDI エディター"), juce::Colour (0xff1d1d20), juce::DocumentWindow::allButtons, false)
{
    useNativeFrame (*this, true, true);
    setAlwaysOnTop (true);
}

void PianoRollWindow::closeButtonPressed()
{
    setVisible (false);
    // A hidden window shown again keeps the hints the toolkit last wrote (its size limits alone),
    // and a window manager then places it itself; a new peer is placed where the window was.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PianoRollWindow> (this)]
    {
        if (safe == nullptr || safe->isVisible() || ! safe->isOnDesktop())
            return;
        // The window manager places a window it maps anew by its frame: the frame goes where
        // the window's frame was.
        juce::Point<int> frameCorner;
        if (auto* peer = safe->getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                frameCorner = { frame->getLeft(), frame->getTop() };
        const auto place = safe->getPosition() - frameCorner;
        safe->removeFromDesktop();
        safe->setTopLeftPosition (place);
    });
}

DrumSequencerWindow::DrumSequencerWindow (const juce::String& trackName)
    : juce::DocumentWindow (uiText ("Drum Sequencer - ", "ドラムシーケンサー - ") + trackName, juce::Colour (0xff26262a), juce::DocumentWindow::allButtons, false)
{
    useNativeFrame (*this, true, false);
}

void DrumSequencerWindow::closeButtonPressed() { hideAndPostClose (*this, onClose); }

juce::BorderSize<int> DrumSequencerWindow::getContentComponentBorder()
{
    auto border = juce::DocumentWindow::getContentComponentBorder();
    border.setTop (border.getTop() + 16);
    border.setBottom (border.getBottom() + 16);
    border.setLeft (border.getLeft() + 10);
    border.setRight (border.getRight() + 10);
    return border;
}

ResponsivePianoRollWindow::ResponsivePianoRollWindow()
    : juce::DocumentWindow (uiText ("Responsive Piano Roll", "レスポンシブピアノロール"), juce::Colour (0xff0e0e10), juce::DocumentWindow::allButtons, false)
{
    useNativeFrame (*this, true, true);
}

bool ResponsivePianoRollWindow::keyPressed (const juce::KeyPress& key)
{
    return content != nullptr && content->keyPressed (key);
}

void ResponsivePianoRollWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow() && content != nullptr)
        content->grabKeyboardFocus();
}

void ResponsivePianoRollWindow::closeButtonPressed() { hideAndPostClose (*this, onClose); }

VideoPreviewWindow::VideoPreviewWindow()
    : juce::DocumentWindow (uiText ("Video Preview", "ビデオプレビュー"), juce::Colour (0xff141420), juce::DocumentWindow::allButtons, false)
{
    useNativeFrame (*this, true, true);
    setAlwaysOnTop (true);
}

void VideoPreviewWindow::closeButtonPressed()
{
    setVisible (false);
    if (onClose)
        onClose();
}
