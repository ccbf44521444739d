#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A short message bubble near the top of the main window: hidden after four seconds, or by a
// mouse press anywhere that comes at least 250 ms after it was shown. Message thread only.
class TransientToast final : public juce::Component,
                             private juce::Timer
{
public:
    TransientToast();
    ~TransientToast() override;

    // Sets the text and the shown time, starts the 4000 ms timer and listens to the desktop. A
    // success shows a tick before the text; anything else (a refusal) a warning sign.
    void showText (const juce::String& text, bool success = true);

    const juce::String& getText() const noexcept { return text; }
    bool isSuccess() const noexcept { return success; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    static constexpr int lifetimeMs = 4000, clickGraceMs = 250;

private:
    void timerCallback() override;
    void dismiss();

    juce::String text;
    bool success = true;
    juce::int64 shownAtMs = 0;
    bool listeningGlobally = false;
};
