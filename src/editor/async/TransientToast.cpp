#include "editor/async/TransientToast.h"

#include "ui/Theme.h"

TransientToast::TransientToast()
{
    setName ("TransientToast");
    setInterceptsMouseClicks (true, false);
}

TransientToast::~TransientToast()
{
    if (listeningGlobally)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void TransientToast::showText (const juce::String& newText, bool isSuccess)
{
    text = newText;
    success = isSuccess;
    shownAtMs = juce::Time::currentTimeMillis();
    setVisible (true);
    toFront (false);
    startTimer (lifetimeMs);
    if (! listeningGlobally)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
        listeningGlobally = true;
    }
    repaint();
}

void TransientToast::dismiss()
{
    stopTimer();
    if (listeningGlobally)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningGlobally = false;
    }
    setVisible (false);
}

void TransientToast::mouseDown (const juce::MouseEvent&)
{
    // The click that made the toast must not take it away again.
    if (juce::Time::currentTimeMillis() - shownAtMs < clickGraceMs)
        return;
    dismiss();
}

void TransientToast::timerCallback()
{
    // JUCE may fire a restarted timer early (it counts from its thread's last pass), so the
    // toast checks its own clock and waits out the rest.
    const auto left = lifetimeMs - (juce::Time::currentTimeMillis() - shownAtMs);
    if (left > 0)
    {
        startTimer ((int) left);
        return;
    }
    dismiss();
}

void TransientToast::paint (juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat().translated (0.5f, 0.5f);
    r.setSize (juce::jmax (0.0f, r.getWidth() - 1.0f), juce::jmax (0.0f, r.getHeight() - 1.0f));
    g.setColour (juce::Colour (0xff1c1c20).withAlpha (0.97f));
    g.fillRoundedRectangle (r, 12.0f);
    g.setColour (juce::Colour (0xffdfb47b));
    g.drawRoundedRectangle (r, 12.0f, 1.0f);

    g.setFont (themeFont (20.0f, juce::Font::bold));
    if (! success)
        g.setColour (juce::Colour (0xfff87171));
    g.drawText (success ? juce::String::charToString ((juce::juce_wchar) 0x2713) : juce::String ("!"), 0, 0,
                juce::jmin (getWidth(), 54), getHeight(), juce::Justification::centred, false);

    g.setColour (juce::Colour (0xfff2f2f4));
    g.setFont (themeFont (17.0f, juce::Font::bold));
    g.drawFittedText (text, 54, 0, juce::jmax (0, getWidth() - 54 - 24), getHeight(),
                      juce::Justification::centredLeft, 2, 0.0f);
}
