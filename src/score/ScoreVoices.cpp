#include "score/ScoreVoices.h"

#include "score/ScoreMath.h"

#include <algorithm>
#include <map>
#include <utility>

namespace Score
{
namespace
{
constexpr int gapLookPast = 30;
constexpr int maxClosedGap = 150;
constexpr int maxTrimmedOverlap = 120;
constexpr int pedalChangeWindow = 180;

int highestPitch (const ScoreChord& chord)
{
    return chord.pitches.empty() ? -1 : chord.pitches.back();
}

// Earlier start first; at one start the chord with the higher top note first.
bool chordBefore (const ScoreChord& a, const ScoreChord& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return highestPitch (a) > highestPitch (b);
}

void sortChords (std::vector<ScoreChord>& chords)
{
    std::stable_sort (chords.begin(), chords.end(), chordBefore);
}

void addPitches (std::vector<int>& into, const std::vector<int>& more)
{
    into.insert (into.end(), more.begin(), more.end());
    std::sort (into.begin(), into.end());
    into.erase (std::unique (into.begin(), into.end()), into.end());
}

void trimSmallOverlaps (std::vector<ScoreChord>& chords)
{
    for (size_t i = 0; i < chords.size(); ++i)
    {
        auto& chord = chords[i];
        // Sorted by start: the first later chord starting after this one.
        const auto next = std::upper_bound (chords.begin() + (long) i + 1, chords.end(), chord.start,
                                            [] (int start, const ScoreChord& c) { return start < c.start; });
        if (next == chords.end() || next->start <= 0 || chord.end <= next->start)
            continue;
        const juce::int64 overlap = (juce::int64) chord.end - next->start;
        const juce::int64 allowed = std::min<juce::int64> (((juce::int64) chord.end - chord.start) / 4, maxTrimmedOverlap);
        if (overlap <= allowed)
            chord.end = next->start;
    }
}

std::vector<ScoreChord> mergeDuplicates (std::vector<ScoreChord>&& chords)
{
    std::vector<ScoreChord> survivors;
    std::map<std::pair<int, int>, size_t> bySpan;
    for (auto& chord : chords)
    {
        const auto key = std::make_pair (chord.start, chord.end);
        if (const auto found = bySpan.find (key); found != bySpan.end())
        {
            addPitches (survivors[found->second].pitches, chord.pitches);
            continue;
        }
        bySpan.emplace (key, survivors.size());
        survivors.push_back (std::move (chord));
    }
    sortChords (survivors);
    return survivors;
}

void distribute (std::vector<ScoreChord>&& chords, std::vector<ScoreVoice>& voices)
{
    for (auto& chord : chords)
    {
        auto freeVoice = std::find_if (voices.begin(), voices.end(), [&chord] (const ScoreVoice& voice)
        {
            return voice.empty() || voice.back().end <= chord.start;
        });
        if (freeVoice != voices.end())
        {
            freeVoice->push_back (std::move (chord));
            continue;
        }

        // Every voice is busy: the one whose last chord ends first (lowest index on a tie).
        auto earliest = voices.begin();
        for (auto it = voices.begin(); it != voices.end(); ++it)
            if (it->back().end < earliest->back().end)
                earliest = it;

        auto& last = earliest->back();
        if (last.start >= chord.start)
        {
            addPitches (last.pitches, chord.pitches);
            last.end = std::min (last.end, chord.end);
        }
        else
        {
            last.end = chord.start;
            earliest->push_back (std::move (chord));
        }
    }
}

bool isLowDrum (int pitch)
{
    return pitch == 35 || pitch == 36 || pitch == 44;
}

// One chord per distinct start of the notes (given in note order), ordered by start.
ScoreVoice drumChords (const std::vector<const ScoreNoteSpan*>& notes, const BeatGrid& grid)
{
    std::map<int, ScoreChord> byStart;
    for (const auto* note : notes)
    {
        auto [it, added] = byStart.try_emplace (note->start);
        auto& chord = it->second;
        if (added)
        {
            chord.start = note->start;
            chord.velocity = note->velocity;
        }
        addPitches (chord.pitches, { note->pitch });
    }

    ScoreVoice voice;
    for (auto& entry : byStart)
        voice.push_back (std::move (entry.second));

    for (size_t i = 0; i < voice.size(); ++i)
    {
        const juce::int64 s = voice[i].start;
        const juce::int64 next = i + 1 < voice.size() ? (juce::int64) voice[i + 1].start : s + ticksPerQuarter;
        const juce::int64 step = gridStepAt (voice[i].start, grid);
        const juce::int64 beatEnd = ((juce::int64) std::max (0, voice[i].start / ticksPerQuarter) + 1) * ticksPerQuarter;
        const juce::int64 reach = std::max (beatEnd, s + step);
        voice[i].end = clampToInt (std::max (std::min (reach, next), s + step / 2));
    }
    return voice;
}

struct PedalTransition
{
    int rawTick;
    int tick;
    bool down;
};

std::vector<PedalTransition> transitionsOf (const std::vector<PedalChange>& sorted, int pedal, const BeatGrid& grid)
{
    std::vector<PedalTransition> transitions;
    bool down = false;
    for (const auto& change : sorted)
    {
        if (change.pedal != pedal || change.down == down)
            continue;
        down = change.down;
        transitions.push_back ({ change.tick, quantizeTick (change.tick, grid), down });
    }
    return transitions;
}

void appendMark (std::vector<PedalMark>& marks, int tick, int pedal, int action)
{
    if (! marks.empty())
    {
        const auto& last = marks.back();
        if (last.pedal == pedal && last.tick == tick && last.action == PedalAction::down)
        {
            // Press and release on one grid point cancel out; a change there keeps the press.
            if (action == PedalAction::up)
                marks.pop_back();
            if (action != PedalAction::down)
                return;
        }
    }

    PedalMark mark;
    mark.tick = tick;
    mark.pedal = pedal;
    mark.action = action;
    marks.push_back (mark);
}
} // namespace

std::vector<ScoreNoteSpan> closeSmallGaps (std::vector<ScoreNoteSpan> notes)
{
    std::vector<int> onsets;
    onsets.reserve (notes.size());
    for (const auto& note : notes)
        onsets.push_back (note.start);
    std::sort (onsets.begin(), onsets.end());

    for (auto& note : notes)
    {
        const juce::int64 lookFrom = (juce::int64) note.start + gapLookPast;
        const auto next = std::upper_bound (onsets.begin(), onsets.end(), lookFrom,
                                            [] (juce::int64 value, int onset) { return value < onset; });
        if (next == onsets.end() || note.end >= *next)
            continue;
        const juce::int64 gap = (juce::int64) *next - note.end;
        const juce::int64 length = (juce::int64) note.end - note.start;
        if (gap <= maxClosedGap && length >= 2 * gap)
            note.end = *next;
    }
    return notes;
}

std::vector<ScoreChord> buildChords (const std::vector<ScoreNoteSpan>& notes)
{
    struct Group
    {
        std::vector<int> pitches;  // in taking order
        juce::int64 velocitySum = 0;
    };
    std::map<std::pair<int, int>, Group> groups;
    for (const auto& note : notes)
    {
        auto& group = groups[{ note.start, note.end }];
        if (std::find (group.pitches.begin(), group.pitches.end(), note.pitch) != group.pitches.end())
            continue;
        group.pitches.push_back (note.pitch);
        group.velocitySum += note.velocity;
    }

    std::vector<ScoreChord> chords;
    chords.reserve (groups.size());
    for (auto& [span, group] : groups)
    {
        ScoreChord chord;
        chord.start = span.first;
        chord.end = span.second;
        chord.velocity = (int) (group.velocitySum / (juce::int64) group.pitches.size());
        chord.pitches = std::move (group.pitches);
        std::sort (chord.pitches.begin(), chord.pitches.end());
        chords.push_back (std::move (chord));
    }
    return chords;
}

std::vector<ScoreVoice> assignVoices (std::vector<ScoreChord> chords, int voiceCount)
{
    std::vector<ScoreVoice> voices ((size_t) std::max (1, voiceCount));
    sortChords (chords);
    trimSmallOverlaps (chords);
    distribute (mergeDuplicates (std::move (chords)), voices);
    return voices;
}

std::vector<ScoreVoice> splitDrumVoices (const std::vector<ScoreNoteSpan>& notes, const BeatGrid& grid)
{
    std::vector<const ScoreNoteSpan*> upper, lower;
    for (const auto& note : notes)
        (isLowDrum (note.pitch) ? lower : upper).push_back (&note);
    return { drumChords (upper, grid), drumChords (lower, grid) };
}

std::vector<PedalMark> buildPedalMarks (const std::vector<PedalChange>& changes, const BeatGrid& grid)
{
    auto sorted = changes;
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (const PedalChange& a, const PedalChange& b) { return a.tick < b.tick; });

    std::vector<PedalMark> marks;
    for (const int pedal : { PedalType::damper, PedalType::sostenuto, PedalType::soft })
    {
        const auto transitions = transitionsOf (sorted, pedal, grid);
        for (size_t i = 0; i < transitions.size(); ++i)
        {
            const auto& t = transitions[i];
            if (t.down)
            {
                appendMark (marks, t.tick, pedal, PedalAction::down);
                continue;
            }
            const bool pressedAgain = i + 1 < transitions.size()
                                      && (juce::int64) transitions[i + 1].rawTick - t.rawTick <= pedalChangeWindow;
            appendMark (marks, t.tick, pedal, pressedAgain ? PedalAction::change : PedalAction::up);
            if (pressedAgain)
                ++i;
        }
    }

    std::stable_sort (marks.begin(), marks.end(),
                      [] (const PedalMark& a, const PedalMark& b) { return a.tick < b.tick; });
    return marks;
}
} // namespace Score
