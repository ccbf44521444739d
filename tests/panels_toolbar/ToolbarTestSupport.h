#pragma once

#include "../editor/EditorTestSupport.h"

#include "audio/TransportState.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarTempoField.h"

namespace velmora::test
{
// A windowless editor on the template song with an empty undo history, and its toolbar laid
// out at 1400 x 58.
class ToolbarTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        song().clearUndoHistory();
        ASSERT_NE (editor->getToolbar(), nullptr);
        toolbar().setBounds (0, 0, 1400, 58);
        toolbar().onInformation = [this] (const juce::String& title, const juce::String& message)
        {
            messages.add (title + "|" + message);
        };
    }

    ToolbarComponent& toolbar() { return *editor->getToolbar(); }
    ToolbarComponent::TempoField& tempo() { return toolbar().getTempoField(); }
    TransportState& transport() { return editor->getTransport(); }
    juce::StringArray steps() const { return editor->getProject().undoManager->history.getUndoDescriptions(); }

    juce::MouseEvent mouseAt (juce::Component& c, int dy, bool shift = false)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto down = c.getLocalBounds().getCentre().toFloat();
        const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                              | (shift ? juce::ModifierKeys::shiftModifier : 0));
        return juce::MouseEvent (source, down.translated (0.0f, (float) dy), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), down, pressTime, 1, dy != 0);
    }

    // Press, drag through the offsets (pixels, positive downwards), release at the last one.
    void dragTempo (std::initializer_list<int> offsets, bool shift = false)
    {
        tempo().mouseDown (mouseAt (tempo(), 0, shift));
        int last = 0;
        for (const int dy : offsets)
            tempo().mouseDrag (mouseAt (tempo(), last = dy, shift));
        tempo().mouseUp (mouseAt (tempo(), last, shift));
    }

    void wheel (float deltaY, bool shift = false)
    {
        juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        tempo().mouseWheelMove (mouseAt (tempo(), 0, shift), details);
    }

    juce::Time pressTime = juce::Time::getCurrentTime();
    juce::StringArray messages;
};
} // namespace velmora::test
