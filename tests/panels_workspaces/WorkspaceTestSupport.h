#pragma once

#include "../editor/EditorTestSupport.h"

#include "model/MusicProject.h"

namespace velmora::test
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto pf = p.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pf, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), pf, juce::Time::getCurrentTime(), 1, false);
}

// A windowless editor on the template song, track 0 selected, no history.
class WorkspaceTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        editor->selectTrack (0);
        song().clearUndoHistory();
    }

    juce::StringArray steps() const { return editor->getProject().undoManager->history.getUndoDescriptions(); }

    static FxSlot slot (const juce::String& id, const juce::String& name, bool bypass = false)
    {
        FxSlot s;
        s.pluginId = id;
        s.pluginName = name;
        s.bypass = bypass;
        return s;
    }

    static juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
};
} // namespace velmora::test
