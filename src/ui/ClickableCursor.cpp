#include "ui/ClickableCursor.h"

#include <juce_gui_basics/juce_gui_basics.h>

void applyClickableCursor (juce::Component* component)
{
    juce::Component* button = nullptr;

    for (auto* c = component; c != nullptr; c = c->getParentComponent())
    {
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return; // text fields keep their text cursor

        if (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::ComboBox*> (c) != nullptr)
        {
            button = c;
            break;
        }
    }

    if (button == nullptr)
        return;

    const auto cursor = button->getMouseCursor();

    if (button->isEnabled() && (cursor == juce::MouseCursor::NormalCursor || cursor == juce::MouseCursor::ParentCursor))
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (! button->isEnabled() && cursor == juce::MouseCursor::PointingHandCursor)
        button->setMouseCursor (juce::MouseCursor::NormalCursor);

    // Labels and icons inside the button show the button's cursor.
    for (auto* c = component; c != nullptr && c != button; c = c->getParentComponent())
        if (c->getMouseCursor() == juce::MouseCursor::NormalCursor)
            c->setMouseCursor (juce::MouseCursor::ParentCursor);
}
