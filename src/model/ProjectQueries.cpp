#include "model/MusicProject.h"

#include <utility>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Time queries on the project and its records. Sums are done in 64 bits and saturate.

namespace
{
constexpr juce::int64 intMax = std::numeric_limits<int>::max();

int saturate (juce::int64 value)
{
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), intMax, value);
}
} // namespace

namespace
{
juce::int64 furthestNoteEnd (const SharedChunks<Note>& notes)
{
    juce::int64 end = 0;
    for (const auto& note : notes)
        end = juce::jmax (end, juce::jmax<juce::int64> ((juce::int64) note.startTick + juce::jmax (note.durationTick, 1), 1));
    return end;
}
} // namespace

juce::int64 NoteEndCache::endOf (const SharedChunks<Note>& notes)
{
    if (notes.bufferId() == nullptr)
        return 0;
    if (! walking)
        return furthestNoteEnd (notes);
    const auto at = position++;
    if (at < previous.size() && previous[at].notes.sharesBufferWith (notes))
        current.push_back (std::move (previous[at]));
    else
        current.push_back ({ notes, furthestNoteEnd (notes) });
    return current.back().end;
}

void NoteEndCache::beginWalk()
{
    walking = true;
    position = 0;
    current.clear();
    current.reserve (previous.size());
}

void NoteEndCache::endWalk()
{
    walking = false;
    previous.swap (current);
    current.clear();
}

int MidiClip::getEndTick (NoteEndCache* noteEnds) const
{
    const juce::int64 start = startTick;
    juce::int64 end = start + juce::jmax (lengthTick, 1);

    if (! notes.empty())
        end = juce::jmax (end, start + (noteEnds != nullptr ? noteEnds->endOf (notes) : furthestNoteEnd (notes)));

    for (const auto& event : midiEvents)
        end = juce::jmax (end, start + juce::jmax<juce::int64> ((juce::int64) event.tick + 1, 1));

    return saturate (end);
}

void MidiClip::growLengthToNotes()
{
    // Reads through const access: a clip that needs no growth copies no shared note list.
    juce::int64 length = juce::jmax (1, lengthTick);
    for (const auto& note : std::as_const (notes))
        length = juce::jmax (length, (juce::int64) note.startTick + note.durationTick);
    lengthTick = saturate (length);
}

int Track::getContentEndTick (NoteEndCache* noteEnds) const
{
    int end = 0;

    for (const auto& clip : clips)
        end = juce::jmax (end, clip.getEndTick (noteEnds));

    for (const auto& clip : audioClips)
        end = juce::jmax (end, saturate ((juce::int64) clip.startTick + juce::jmax (clip.lengthTick, 1)));

    return end;
}

bool Track::hasClipOverlap (int start, int length, int skipIndex) const
{
    const juce::int64 s = juce::jlimit (0, maxProjectTick, start);
    const juce::int64 e = s + juce::jlimit (1, maxProjectTick, length);

    for (size_t i = 0; i < clips.size(); ++i)
    {
        if ((int) i == skipIndex)
            continue;

        if (s < clips[i].getEndTick() && clips[i].startTick < e)
            return true;
    }

    return false;
}

int Track::findFreeClipStart (int start, int length) const
{
    juce::int64 candidate = juce::jlimit (0, maxProjectTick, start);
    const juce::int64 len = juce::jlimit (1, maxProjectTick, length);

    // A free start at or after the candidate lies at or after the end of every clip overlapping
    // the candidate, so jumping to the furthest such end never passes a free start. One sweep in
    // start order gives the first free start, as rescanning the list after each move would, in
    // n log n rather than n squared (a reply adding thousands of clips must not stall the edit).
    std::vector<std::pair<juce::int64, juce::int64>> ranges; // start, content end
    ranges.reserve (clips.size());
    for (const auto& clip : clips)
        ranges.emplace_back (clip.startTick, clip.getEndTick());
    std::sort (ranges.begin(), ranges.end());

    size_t next = 0;
    auto furthestEnd = std::numeric_limits<juce::int64>::min();

    for (;;)
    {
        for (; next < ranges.size() && ranges[next].first < candidate + len; ++next)
            furthestEnd = juce::jmax (furthestEnd, ranges[next].second);

        if (furthestEnd <= candidate)
            break;

        candidate = furthestEnd;
    }

    return saturate (candidate);
}

float AutomationLane::valueAt (int tick, float defaultValue) const
{
    if (points.empty())
        return defaultValue;

    if (tick <= points.front().tick)
        return points.front().value;

    if (tick >= points.back().tick)
        return points.back().value;

    size_t next = 1;
    while (next < points.size() && points[next].tick < tick)
        ++next;

    if (next >= points.size())
        return points.back().value;

    const auto& a = points[next - 1];
    const auto& b = points[next];

    if (a.tick == b.tick)
        return a.value;

    const float t = (float) ((juce::int64) tick - a.tick) / (float) ((juce::int64) b.tick - a.tick);
    return a.value + (b.value - a.value) * t;
}

int MusicProject::getContentEndTick (NoteEndCache* noteEnds) const
{
    juce::int64 end = 4 * (juce::int64) ppq;

    if (noteEnds != nullptr)
        noteEnds->beginWalk();
    for (const auto& track : tracks)
        end = juce::jmax (end, (juce::int64) track.getContentEndTick (noteEnds));
    if (noteEnds != nullptr)
        noteEnds->endWalk();

    return saturate (end);
}

int MusicProject::getArrangementLengthTicks (NoteEndCache* noteEnds) const
{
    const juce::int64 q = juce::jlimit (24, 9600, ppq);
    const juce::int64 num = juce::jlimit (1, 32, numerator);
    const juce::int64 den = juce::jlimit (1, 32, denominator);

    const juce::int64 bar = juce::jmax (q, q * num * 4 / den);
    const juce::int64 content = juce::jmax<juce::int64> (0, getContentEndTick (noteEnds));

    const juce::int64 bars = (content + bar - 1) / bar;
    return (int) juce::jmin (intMax, bar * (bars + 4));
}

void MusicProject::refreshAudioClipLengths()
{
    const double ticksPerSecond = (double) juce::jlimit (24, 9600, ppq)
                                * ((double) juce::jlimit (20.0f, 300.0f, tempoBpm) / 60.0);

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        // Read through const access: a track or clip list shared with a snapshot is copied only
        // when a length changes.
        const auto& clips = std::as_const (tracks)[t].audioClips;

        for (size_t i = 0; i < clips.size(); ++i)
        {
            const auto& clip = clips[i];
            if (clip.sourceLengthSamples <= 0 || ! (clip.sourceSampleRate > 1000.0))
                continue;

            const double ticks = std::round ((double) clip.sourceLengthSamples / clip.sourceSampleRate * ticksPerSecond);
            const auto length = (int) juce::jlimit (1.0, (double) intMax, ticks);

            if (length != clip.lengthTick)
                tracks[t].audioClips[i].lengthTick = length;
        }
    }
}
