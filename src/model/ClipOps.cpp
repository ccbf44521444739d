#include "model/ClipOps.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
int addSaturating (int a, int b) noexcept
{
    const auto sum = (long long) a + (long long) b;
    return (int) std::clamp (sum, (long long) std::numeric_limits<int>::min(), (long long) std::numeric_limits<int>::max());
}

void sortEvents (std::vector<MidiClipEvent>& events)
{
    std::stable_sort (events.begin(), events.end(), [] (const MidiClipEvent& a, const MidiClipEvent& b)
    {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
}

bool isChannelState (const MidiClipEvent& e) noexcept
{
    if (e.data.getSize() == 0)
        return false;
    const int status = e.data[0];
    return status >= 0xA0 && status <= 0xEF;
}
} // namespace

std::vector<MidiClipEvent> sliceClipEvents (const std::vector<MidiClipEvent>& events, int from, int to)
{
    auto sorted = events;
    sortEvents (sorted);

    std::vector<MidiClipEvent> result;
    int carried = 0;
    for (const auto& e : sorted)
    {
        if (e.tick >= to)
            break;
        if (e.tick < from)
        {
            if (! isChannelState (e))
                continue;
            auto copy = e;
            copy.tick = 0;
            copy.order = std::numeric_limits<int>::min() + carried++;
            result.push_back (std::move (copy));
            continue;
        }
        auto copy = e;
        copy.tick = addSaturating (e.tick, -from);
        result.push_back (std::move (copy));
    }
    return result;
}

MidiClip splitMidiClip (MidiClip& clip, int splitTick)
{
    const int a = addSaturating (splitTick, -clip.startTick);

    MidiClip right;
    right.id = createProjectId();
    right.name = clip.name + " (R)";
    right.startTick = splitTick;
    right.lengthTick = addSaturating (addSaturating (clip.lengthTick, clip.startTick), -splitTick);
    right.clipMuted = clip.clipMuted;
    right.sourceMidi = clip.sourceMidi;

    const std::vector<MidiClipEvent>& events = std::as_const (clip).midiEvents;
    right.midiEvents = sliceClipEvents (events, a, std::numeric_limits<int>::max());
    auto leftEvents = sliceClipEvents (events, 0, a);

    std::vector<Note> leftNotes, rightNotes;
    for (const auto& note : std::as_const (clip).notes)
    {
        const int end = addSaturating (note.startTick, note.durationTick);
        if (note.startTick >= a)
        {
            auto moved = note;
            moved.startTick = note.startTick - a;
            rightNotes.push_back (std::move (moved));
        }
        else if (a < end)
        {
            auto left = note;
            left.durationTick = a - note.startTick;
            leftNotes.push_back (std::move (left));
            auto rightPart = note;
            rightPart.id = createProjectId();
            rightPart.startTick = 0;
            rightPart.durationTick = end - a;
            rightNotes.push_back (std::move (rightPart));
        }
        else
        {
            leftNotes.push_back (note);
        }
    }

    right.notes = std::move (rightNotes);
    clip.lengthTick = a;
    clip.notes = std::move (leftNotes);
    clip.midiEvents = std::move (leftEvents);
    return right;
}

void glueMidiClips (MidiClip& first, const MidiClip& second)
{
    const int offset = addSaturating (second.startTick, -first.startTick);

    auto notes = std::vector<Note> (std::as_const (first).notes.begin(), std::as_const (first).notes.end());
    for (const auto& note : second.notes)
    {
        auto moved = note;
        moved.id = createProjectId();
        moved.startTick = addSaturating (note.startTick, offset);
        notes.push_back (std::move (moved));
    }

    auto events = std::vector<MidiClipEvent> (std::as_const (first).midiEvents.items());
    for (const auto& e : second.midiEvents)
    {
        auto moved = e;
        moved.tick = addSaturating (e.tick, offset);
        events.push_back (std::move (moved));
    }
    sortEvents (events);

    first.notes = std::move (notes);
    first.midiEvents = std::move (events);
    first.sourceMidi = first.sourceMidi || second.sourceMidi;

    const auto endOf = [] (const MidiClip& c) { return addSaturating (c.startTick, std::max (c.lengthTick, 1)); };
    first.lengthTick = addSaturating (std::max (endOf (first), endOf (second)), -first.startTick);
}

void cropMidiClip (MidiClip& clip, const std::vector<Note>& savedNotes, const std::vector<MidiClipEvent>& savedEvents,
                   int offset, int newLength)
{
    clip.lengthTick = newLength;
    clip.midiEvents = sliceClipEvents (savedEvents, offset, addSaturating (offset, newLength));

    std::vector<Note> notes;
    for (const auto& saved : savedNotes)
    {
        int start = addSaturating (saved.startTick, -offset);
        int duration = saved.durationTick;
        if (addSaturating (start, duration) <= 0 || start >= newLength)
            continue;
        auto note = saved;
        if (start < 0)
        {
            duration = start + duration;
            start = 0;
        }
        // Limited against the note's final start, so nothing runs past the new end.
        duration = std::min (duration, newLength - start);
        note.startTick = start;
        note.durationTick = duration;
        notes.push_back (std::move (note));
    }
    clip.notes = std::move (notes);
}
