#include "core/ControllerLaneName.h"
#include "model/MusicProject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

namespace
{
struct Ev
{
    int tick, value, order;
    bool operator== (const Ev& o) const { return tick == o.tick && value == o.value && order == o.order; }
};

std::ostream& operator<< (std::ostream& out, const Ev& e) { return out << "(" << e.tick << ", " << e.value << ", " << e.order << ")"; }

MidiClip clipOfLength (int length, std::vector<MidiClipEvent> events = {})
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.lengthTick = length;
    for (auto& e : events)
        clip.midiEvents.push_back (e);
    return clip;
}

// The lane's events as (tick, value, order), in stored order.
std::vector<Ev> laneEvents (const MidiClip& clip, int lane)
{
    std::vector<Ev> result;
    for (const auto& e : std::as_const (clip.midiEvents))
    {
        if (e.data.getSize() != 3)
            continue;
        const int kind = e.data[0] & 0xf0;
        if (lane == 128 && kind == 0xe0)
            result.push_back ({ e.tick, ((int) e.data[2] << 7) | e.data[1], e.order });
        else if (lane < 128 && kind == 0xb0 && e.data[1] == lane)
            result.push_back ({ e.tick, (int) e.data[2], e.order });
    }
    return result;
}

ControllerCurvePoints curve (std::vector<std::pair<int, int>> points, bool stepped, int offset = 0)
{
    return { offset, std::move (points), stepped };
}
} // namespace

TEST (ControllerCurve, WritesCurvesAndRestoresTheEarlierValue)
{
    struct Case
    {
        const char* name;
        int lane, length;
        std::vector<MidiClipEvent> before;
        int from, to, step;
        ControllerCurvePoints points;
        std::vector<Ev> expected;
    };
    const int half = 0x1000000;
    const Case cases[] = {
        { "stepped ramp writes changes only", 1, 1000, {}, 0, 250, 50,
          curve ({ { 0, 0 }, { 100, 64 }, { 200, 127 } }, true), { { 0, 0, 0 }, { 100, 64, 0 }, { 200, 127, 0 } } },
        { "linear ramp rounds halves to even", 1, 1000, {}, 0, 6, 1,
          curve ({ { 0, 0 }, { 4, 2 } }, false), { { 0, 0, 0 }, { 2, 1, 0 }, { 3, 2, 0 } } },
        { "points in absolute ticks through the offset", 7, 1000, {}, 0, 100, 50,
          curve ({ { 1050, 30 } }, true, 1000), { { 0, 30, 0 } } },
        { "pedal span ends one tick before the clip end and releases", 64, 480, {}, 0, 1000, 120,
          curve ({ { 0, 127 } }, true), { { 0, 127, half }, { 480, 0, -1 } } },
        { "pitch bend restores the centre only after a value in force", 128, 1000,
          { makeControllerEvent (0, 128, 1000, 1), makeControllerEvent (500, 128, 9000, 1) }, 100, 200, 100,
          curve ({ { 0, 16383 } }, true), { { 0, 1000, 0 }, { 100, 16383, 0 }, { 201, 1000, 0 }, { 500, 9000, 0 } } },
        { "no restore without later events", 1, 1000, { makeControllerEvent (50, 1, 10, 1) }, 100, 200, 100,
          curve ({ { 0, 90 } }, true), { { 50, 10, 0 }, { 100, 90, 0 } } },
        { "restore when later events exist", 1, 1000,
          { makeControllerEvent (50, 1, 10, 1), makeControllerEvent (150, 1, 99, 1), makeControllerEvent (300, 1, 20, 1) },
          100, 200, 100, curve ({ { 0, 90 } }, true), { { 50, 10, 0 }, { 100, 90, 0 }, { 201, 99, 0 }, { 300, 20, 0 } } },
        { "no restore when an event stands right after the span", 1, 1000,
          { makeControllerEvent (50, 1, 10, 1), makeControllerEvent (201, 1, 20, 1) }, 100, 200, 100,
          curve ({ { 0, 90 } }, true), { { 50, 10, 0 }, { 100, 90, 0 }, { 201, 20, 0 } } },
        { "an empty span writes nothing", 1, 100, { makeControllerEvent (5, 1, 10, 1) }, 200, 300, 10,
          curve ({ { 0, 90 } }, true), { { 5, 10, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto clip = clipOfLength (c.length, c.before);
        clip.writeControllerCurve (c.lane, c.from, c.to, c.step, 3, c.points);
        EXPECT_EQ (laneEvents (clip, c.lane), c.expected);
        for (const auto& e : std::as_const (clip.midiEvents))
            if (e.tick >= c.from && e.tick <= c.to)
                EXPECT_EQ (e.data[0] & 0x0f, 2) << "written on channel 3";
    }
}

TEST (ControllerCurve, OtherLanesAndEventsKeepTheirPlaceAndOrder)
{
    auto clip = clipOfLength (1000, { makeControllerEvent (100, 7, 50, 1), makeControllerEvent (100, 1, 5, 1),
                                      makeControllerEvent (100, 64, 0, 1) });
    clip.writeControllerCurve (1, 100, 100, 10, 1, curve ({ { 0, 60 } }, true));
    const auto& events = std::as_const (clip.midiEvents);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].data[1], 64) << "a pedal release sorts first at its tick";
    EXPECT_EQ (events[1].data[1], 7);
    EXPECT_EQ (events[2].data[1], 1);
    EXPECT_EQ (events[2].data[2], 60);

    EXPECT_EQ (clip.controllerValueAt (7, 100, -1), 50);
    EXPECT_EQ (clip.controllerValueAt (7, 99, -1), -1);
    EXPECT_EQ (clip.controllerValueAt (128, 500, 8192), 8192);
}

TEST (ControllerCurve, SavedAndLoadedProjectKeepsTheLaneEventsInOrder)
{
    MusicProject project;
    project.clear();
    Track track;
    track.id = createProjectId();
    track.name = "Piano";
    auto clip = clipOfLength (1920);
    clip.writeControllerCurve (64, 0, 1920, 60, 1, curve ({ { 0, 127 }, { 240, 0 }, { 480, 127 } }, true));
    clip.writeControllerCurve (1, 0, 480, 60, 1, curve ({ { 0, 0 }, { 480, 127 } }, false));
    track.clips.push_back (clip);
    project.tracks.push_back (track);

    project.normaliseTabs();
    MusicProject reloaded;
    ASSERT_TRUE (reloaded.loadFromJsonText (project.toJsonText()));
    ASSERT_EQ (reloaded.tracks.size(), 1u);
    ASSERT_EQ (reloaded.tracks[0].clips.size(), 1u);
    const auto& loaded = std::as_const (reloaded.tracks[0].clips[0]);
    EXPECT_EQ (laneEvents (loaded, 64), laneEvents (clip, 64));
    EXPECT_EQ (laneEvents (loaded, 1), laneEvents (clip, 1));
    EXPECT_EQ (loaded.midiEvents.size(), std::as_const (clip.midiEvents).size());
}

TEST (ControllerLaneName, EnglishJapaneseAndNumbers)
{
    EXPECT_EQ (controllerLaneName (-1, false), "Velocity");
    EXPECT_EQ (controllerLaneName (64, false), "CC64 Sustain Pedal");
    EXPECT_EQ (controllerLaneName (128, true), juce::String::fromUTF8 ("ピッチベンド"));
    EXPECT_EQ (controllerLaneName (3, true), "CC3");
    EXPECT_EQ (controllerLaneName (69, false), "CC69");
}
