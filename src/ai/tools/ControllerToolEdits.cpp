#include "ai/tools/ControllerToolEdits.h"

#include "core/RoundHalfEven.h"

#include "audio/TrackMidiMessages.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <map>

namespace
{
bool isControllerLaneChange (const MidiClipEvent& event, int lane)
{
    return event.data.getSize() == 3 && (event.data[0] & 0xf0) == 0xb0 && (int) event.data[1] == lane;
}

// The channel (1..16) of the clip's first channel-voice event, else the track's output channel.
int controllerChannelFor (const MidiClip& clip, const Track& track)
{
    for (const auto& event : std::as_const (clip.midiEvents))
        if (event.data.getSize() > 0 && event.data[0] >= 0x80 && event.data[0] <= 0xef)
            return (event.data[0] & 0x0f) + 1;
    return juce::jlimit (1, 16, outputMidiChannel (track));
}

} // namespace

std::vector<std::pair<int, int>> buildAutoPedalPoints (const Track& track, const EditControllerRequest& request, int ppq,
                                                       int numerator, int denominator)
{
    const juce::int64 p = std::max (1, ppq);
    const juce::int64 barLength = std::max<juce::int64> (1, p * std::max (1, numerator) * 4 / std::max (1, denominator));
    const juce::int64 grid = std::max<juce::int64> (1, p / 8);

    std::map<juce::int64, int> lowestAt;
    juce::int64 latestEnd = -1;
    for (const auto& clip : std::as_const (track.clips))
        for (const auto& note : std::as_const (clip.notes))
        {
            const juce::int64 start = (juce::int64) clip.startTick + note.startTick;
            if (start < request.fromTick || start >= request.toTick)
                continue;
            const auto onset = start - ((start % grid) + grid) % grid;
            auto [entry, added] = lowestAt.emplace (onset, note.pitch);
            if (! added)
                entry->second = std::min (entry->second, note.pitch);
            latestEnd = std::max (latestEnd, start + std::max (1, note.durationTick));
        }
    if (lowestAt.empty())
        return {};

    const int depth = request.depth;
    const int gap = (int) std::max<juce::int64> (1, p / 4);
    const int shortStep = (int) std::max<juce::int64> (1, p / 16);
    const auto toTick = [] (juce::int64 tick) { return (int) juce::jlimit ((juce::int64) 0, (juce::int64) INT_MAX - 2, tick); };

    std::vector<std::pair<int, int>> points;
    int last = -1;
    bool first = true;
    int changePitch = 0;
    juce::int64 changeBar = 0;
    for (const auto& [onset, pitch] : lowestAt)
    {
        const auto bar = onset / barLength;
        if (! first && pitch == changePitch && bar == changeBar)
            continue;
        const int a = toTick (onset);
        if (first)
            points.emplace_back (a, 0);
        else
            addPedalLift (points, last, gap, depth, a);
        first = false;
        changePitch = pitch;
        changeBar = bar;

        const int t = toTick ((juce::int64) std::max (a, points.back().first) + shortStep);
        points.emplace_back (t, 0);
        points.emplace_back (t + 1, depth);
        last = t + 1;
    }

    auto end = latestEnd;
    if (request.rangeValid)
        end = std::min<juce::int64> (end, request.toTick);
    addPedalLift (points, last, gap, depth, toTick (end));
    return points;
}

bool writeControllerRequest (Track& track, const EditControllerRequest& request, int ppq)
{
    const auto& points = request.points;
    if (request.action != ControllerAction::clear && points.empty())
        return false;

    const int step = request.stepped ? 1 : std::max (1, ppq / 16);
    bool changed = false;
    const auto clipCount = track.clips.size();
    for (size_t c = 0; c < clipCount; ++c)
    {
        const auto& readClip = std::as_const (track.clips)[c];
        const juce::int64 s = readClip.startTick, length = readClip.lengthTick, e = s + length;

        if (request.action == ControllerAction::clear)
        {
            if (! (s < request.toTick && request.fromTick < e))
                continue;
            const auto from = (int) std::max<juce::int64> (0, request.fromTick - s);
            const auto to = (int) std::min<juce::int64> (length + 1, (juce::int64) request.toTick - s);
            const auto before = readClip.midiEvents.size();
            // Nothing to remove leaves the clip list shared.
            auto copy = readClip;
            copy.removeControllerEvents (request.lane, from, to);
            if (copy.midiEvents.size() != before)
            {
                track.clips[c] = std::move (copy);
                changed = true;
            }
            continue;
        }

        const juce::int64 firstTick = points.front().first, lastTick = points.back().first;
        if (! (firstTick < e && lastTick >= s))
            continue;
        const int channel = controllerChannelFor (readClip, track);
        ControllerCurvePoints curve;
        curve.tickOffset = (int) s;
        curve.points = points;
        curve.stepped = request.stepped;
        const auto from = (int) (std::max (firstTick, s) - s);
        const auto to = (int) (std::min (e, lastTick) - s);
        track.clips[c].writeControllerCurve (request.lane, from, to, step, channel, curve);
        changed = true;
    }
    return changed;
}

int findControllerDepthMaximum (const Track& track, int lane, int fromTick, int toTick)
{
    int maximum = 0;
    for (const auto& clip : std::as_const (track.clips))
        for (const auto& event : std::as_const (clip.midiEvents))
        {
            const juce::int64 tick = (juce::int64) clip.startTick + event.tick;
            if (tick >= fromTick && tick < toTick && isControllerLaneChange (event, lane))
                maximum = std::max (maximum, (int) (event.data[2] & 0x7f));
        }
    return maximum;
}

void rescaleControllerDepth (Track& track, int lane, int fromTick, int toTick, int depth, int maximum)
{
    if (maximum <= 0)
        return;
    for (size_t c = 0; c < track.clips.size(); ++c)
    {
        const auto& readClip = std::as_const (track.clips)[c];
        const auto& events = std::as_const (readClip.midiEvents);
        const auto inRange = [&] (const MidiClipEvent& event)
        {
            const juce::int64 tick = (juce::int64) readClip.startTick + event.tick;
            return tick >= fromTick && tick < toTick && isControllerLaneChange (event, lane);
        };
        if (std::none_of (events.begin(), events.end(), inRange))
            continue;

        auto& clip = track.clips[c];
        for (auto& event : clip.midiEvents.edit())
        {
            const juce::int64 tick = (juce::int64) clip.startTick + event.tick;
            if (tick < fromTick || tick >= toTick || ! isControllerLaneChange (event, lane))
                continue;
            const auto value = juce::jlimit ((juce::int64) 0, (juce::int64) 127,
                                             divideRoundHalfEven ((juce::int64) depth * (event.data[2] & 0x7f), maximum));
            const juce::uint8 bytes[3] = { event.data[0], event.data[1], (juce::uint8) value };
            event.data.replaceAll (bytes, 3);
        }
    }
}
