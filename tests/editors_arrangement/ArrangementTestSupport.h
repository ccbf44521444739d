#pragma once

#include "../editor/EditorTestSupport.h"

#include "audio/TransportState.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TrackColours.h"

namespace velmora::test
{
// A windowless editor whose timeline starts from the program's initial zoom.
class ArrangementTest : public EditorTest
{
protected:
    void SetUp() override
    {
        timelinePixelsPerTick = 0.03f;
        timelineTrackHeight = 64;
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        timeline = editor->getTimeline();
    }

    void TearDown() override
    {
        timelinePixelsPerTick = 0.03f;
        timelineTrackHeight = 64;
    }

    ArrangementComponent& arrangement() { return timeline->getArrangement(); }
    TransportState& transport() { return editor->getTransport(); }

    void changed()
    {
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }

    // An empty song with `count` tracks of default colour, all in the one tab.
    void makeTracks (int count)
    {
        song().clear();
        for (int i = 0; i < count; ++i)
        {
            Track track;
            track.id = createProjectId();
            track.name = "Track " + juce::String (i + 1);
            song().tracks.push_back (track);
        }
        changed();
    }

    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                                 &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
    }

    static juce::MouseWheelDetails wheel (float dx, float dy)
    {
        juce::MouseWheelDetails w {};
        w.deltaX = dx;
        w.deltaY = dy;
        return w;
    }

    TimelineComponent* timeline = nullptr;
};
} // namespace velmora::test
