#pragma once

#include "../editor/EditorTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/MidiEngine.h"
#include "panels/InspectorComponent.h"
#include "panels/InspectorVolumeFaders.h"
#include "panels/MixerWorkspaceComponent.h"
#include "panels/effects/EffectWindowSlots.h"

namespace velmora::test
{
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
}


// A windowless editor on the template song (three tracks, one tab), track 0 selected, no history.
class MixerTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        editor->selectTrack (0);
        song().clearUndoHistory();
    }

    // Adds template tracks until the song has `count`, all shown in the one tab.
    void growSongTo (int count)
    {
        for (int i = (int) song().tracks.size(); i < count; ++i)
            song().addTemplateTrack ("Extra " + juce::String (i), "pad", {}, 0xff4a90d9, 1.0f, 60, i);
        song().normaliseTabs();
        ASSERT_EQ ((int) song().getActiveTabTrackIndices().size(), count);
    }

    AudioEngine& engine() { return editor->getAudioEngine(); }
    juce::StringArray steps() const { return editor->getProject().undoManager->history.getUndoDescriptions(); }

    static juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }
};
} // namespace velmora::test
