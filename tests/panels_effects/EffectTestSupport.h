#pragma once

#include "../editor/EditorTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "panels/effects/EffectWindowSlots.h"

namespace velmora::test
{
// A windowless editor on the template song (three built-in synth tracks) with its real track
// processors, an empty undo history and track 0 selected.
class EffectEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        ASSERT_GE (song().tracks.size(), 2u);
        ASSERT_NE (engine().getTrackProcessor (0), nullptr);
        editor->selectTrack (0);
        song().clearUndoHistory();
        slots = std::make_unique<EffectWindowSlots> (*editor, false);
    }

    void TearDown() override { slots.reset(); }

    AudioEngine& engine() { return editor->getAudioEngine(); }
    const TrackEffects& liveEffects (int track) { return engine().getTrackProcessor (track)->getEffects(); }

    // Undo step names, newest first.
    juce::StringArray steps() const { return editor->getProject().undoManager->history.getUndoDescriptions(); }
    // trackEffectsChanged and projectChanged each count one edit generation.
    juce::int64 generation() const { return editor->projectGeneration; }

    // A slider gesture as the slider reports it: drag start, the values, drag end.
    static void drag (juce::Slider& slider, std::initializer_list<double> values, bool withDragCallbacks = true)
    {
        if (withDragCallbacks && slider.onDragStart)
            slider.onDragStart();
        for (const auto v : values)
            slider.setValue (v, juce::sendNotificationSync);
        if (withDragCallbacks && slider.onDragEnd)
            slider.onDragEnd();
    }

    std::unique_ptr<EffectWindowSlots> slots;
};
} // namespace velmora::test
