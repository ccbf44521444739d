#include "settings/KeyCaptureComponent.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

KeyCaptureComponent::KeyCaptureComponent()
{
    setComponentID ("keyCapture");
    getProperties().set ("shortcutCapture", true);
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    label.setText (uiText ("Press a key combination\n(Esc to cancel)", "キーの組み合わせを押してください\n（Escでキャンセル）"),
                   juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (themeFont (18.0f));
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    setSize (320, 96);
}

KeyCaptureComponent::~KeyCaptureComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    removeKeyListener (this);
}

void KeyCaptureComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a1c));
}

void KeyCaptureComponent::resized()
{
    label.setBounds (getLocalBounds());
}

void KeyCaptureComponent::visibilityChanged() { takeFocusWhenShowing(); }
void KeyCaptureComponent::parentHierarchyChanged() { takeFocusWhenShowing(); }

void KeyCaptureComponent::takeFocusWhenShowing()
{
    // The dialog is put on the desktop after its content was added; ask once it shows.
    juce::Component::SafePointer<KeyCaptureComponent> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr && self->isShowing() && ! self->hasKeyboardFocus (false))
            self->grabKeyboardFocus();
    });
}

void KeyCaptureComponent::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && focused != this && isShowing() && focused->getTopLevelComponent() == getTopLevelComponent())
        takeFocusWhenShowing();
}

bool KeyCaptureComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (onKey)
    {
        // onKey may close the dialog that owns this component: call a copy.
        auto handler = onKey;
        handler (key);
    }
    return true;
}
