#include "editor/async/LoadingOverlay.h"

#include "core/Localisation.h"

LoadingOverlay::LoadingOverlay()
{
    setName ("LoadingOverlay");
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
}

void LoadingOverlay::show (juce::Component* owner)
{
    if (owner == nullptr)
        return;
    setBounds (owner->getLocalBounds());
    owner->addAndMakeVisible (this, -1);
    toFront (false);
    tick = 0;
    shownAtMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (100);
    if (juce::Component::getCurrentlyModalComponent() != this)
        enterModalState (false, nullptr, false);
}

void LoadingOverlay::setText (const juce::String& newText)
{
    text = newText;
    repaint();
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();
}

void LoadingOverlay::hide()
{
    stopTimer();
    if (isCurrentlyModal (false))
        exitModalState (0);
    text.clear();
    setVisible (false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);
}

void LoadingOverlay::timerCallback()
{
    ++tick;
    if (auto* parent = getParentComponent())
        if (parent->getLocalBounds() != getBounds())
            setBounds (parent->getLocalBounds());
    repaint();
}

void LoadingOverlay::paint (juce::Graphics& g)
{
    const double elapsed = juce::Time::getMillisecondCounterHiRes() - shownAtMs - delayMs;
    if (elapsed <= 0.0)
        return;
    const float fade = (float) juce::jlimit (0.0, 1.0, elapsed / fadeMs);
    g.fillAll (juce::Colours::black.withAlpha (0.55f * fade));
    g.setColour (juce::Colours::white.withAlpha (fade));
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    const auto shown = (text.isNotEmpty() ? text : uiText ("Loading", "読み込み中")) + juce::String::repeatedString (".", (tick / 3) % 4);
    auto area = getLocalBounds().reduced (24);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    g.drawText (shown, area, juce::Justification::centred, true);
}
