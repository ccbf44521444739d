#include "model/MusicProject.h"

#include "core/RoundHalfEven.h"

#include <algorithm>
#include <cstdlib>

// Controller lanes of a MIDI clip: value queries, sorting and curve writing.

namespace
{
bool isPedalLane (int lane) { return lane >= 64 && lane <= 69; }

// The event belongs to the lane: a three-byte pitch bend (lane 128) or control change.
bool eventIsOnLane (const MidiClipEvent& event, int lane)
{
    if (event.data.getSize() != 3)
        return false;
    const int kind = event.data[0] & 0xf0;
    return lane == 128 ? kind == 0xe0 : (kind == 0xb0 && (int) event.data[1] == lane);
}

int laneValueOf (const MidiClipEvent& event, int lane)
{
    if (lane == 128)
        return (((int) event.data[2] << 7) | ((int) event.data[1] & 0x7f)) & 0x3fff;
    return event.data[2] & 0x7f;
}


int curveValueAt (const ControllerCurvePoints& curve, juce::int64 key)
{
    const auto& pts = curve.points;
    const auto next = std::upper_bound (pts.begin(), pts.end(), key,
                                        [] (juce::int64 k, const std::pair<int, int>& p) { return k < p.first; });
    if (next == pts.begin())
        return pts.front().second;
    const auto& prev = *(next - 1);
    if (next == pts.end() || curve.stepped)
        return prev.second;
    const juce::int64 span = (juce::int64) next->first - prev.first; // > 0: next->first > key >= prev.first
    const juce::int64 num = (juce::int64) prev.second * span + ((juce::int64) next->second - prev.second) * (key - prev.first);
    return (int) divideRoundHalfEven (num, span);
}
} // namespace

int MidiClip::controllerValueAt (int lane, int tick, int fallback) const
{
    int best = fallback;
    bool found = false;
    int bestTick = 0;
    for (const auto& event : std::as_const (midiEvents))
        if (event.tick <= tick && eventIsOnLane (event, lane) && (! found || event.tick >= bestTick))
        {
            found = true;
            bestTick = event.tick;
            best = laneValueOf (event, lane);
        }
    return best;
}

void MidiClip::sortMidiEvents()
{
    const auto before = [] (const MidiClipEvent& a, const MidiClipEvent& b)
    {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    };
    const auto& events = std::as_const (midiEvents);
    if (std::is_sorted (events.begin(), events.end(), before))
        return; // leaves a list shared with a snapshot untouched
    auto& own = midiEvents.edit();
    std::stable_sort (own.begin(), own.end(), before);
}

void MidiClip::writeControllerCurve (int lane, int fromTick, int toTick, int step, int channel,
                                     const ControllerCurvePoints& curve)
{
    if (curve.points.empty() || lane < 0 || lane > 128)
        return;
    const bool pedal = isPedalLane (lane);
    const int start = std::max (fromTick, 0);
    const int last = std::min (toTick, pedal ? lengthTick - 1 : lengthTick);
    if (last < start)
        return;
    step = std::max (step, 1);
    const int next = last + 1;
    const int maxValue = lane == 128 ? 16383 : 127;

    const int prior = controllerValueAt (lane, next, -1);
    const int restoreValue = prior >= 0 ? prior : (lane == 128 ? 8192 : 0);
    bool laterExists = false, atNext = false;
    for (const auto& event : std::as_const (midiEvents))
        if (eventIsOnLane (event, lane))
        {
            laterExists = laterExists || event.tick > last;
            atNext = atNext || event.tick == next;
        }

    removeControllerEvents (lane, start, next);

    auto& own = midiEvents.edit();
    int lastWritten = -1;
    for (juce::int64 tick = start;; tick += step)
    {
        if (tick > last)
            tick = last; // the span end is always sampled
        const int value = std::clamp (curveValueAt (curve, (juce::int64) curve.tickOffset + tick), 0, maxValue);
        if (value != lastWritten)
        {
            own.push_back (makeControllerEvent ((int) tick, lane, value, channel));
            lastWritten = value;
        }
        if (tick >= last)
            break;
    }

    if (! atNext && (pedal || (laterExists && prior >= 0)) && lastWritten != restoreValue && lengthTick >= next)
        own.push_back (makeControllerEvent (next, lane, restoreValue, channel));

    sortMidiEvents();
}
