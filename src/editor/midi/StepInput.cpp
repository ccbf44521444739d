#include "editor/midi/StepInput.h"

#include "model/MusicProject.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
int barLength (const MusicProject& project)
{
    return juce::jmax (1, project.ppq * juce::jmax (1, project.numerator) * 4 / juce::jmax (1, project.denominator));
}

// The start of the first clip after startTick (INT_MAX without one).
int nextClipStart (const Track& track, int startTick)
{
    int limit = INT_MAX;
    for (const auto& clip : track.clips)
        if (clip.startTick > startTick)
            limit = std::min (limit, clip.startTick);
    return limit;
}
} // namespace

int roundToStep (int position, int stepLength)
{
    if (stepLength <= 0)
        return std::max (0, position);
    const auto steps = std::nearbyint ((double) position / (double) stepLength); // FE_TONEAREST: halves to even
    return std::max (0, (int) steps * stepLength);
}

MidiClip& findOrCreateStepClip (MusicProject& project, Track& track, int startTick, int endTick)
{
    const int limit = nextClipStart (track, startTick);
    int preceding = -1;
    {
        const auto& clips = track.clips.items();
        for (size_t i = 0; i < clips.size(); ++i)
        {
            const auto& clip = clips[i];
            if (clip.startTick <= startTick && startTick < clip.startTick + clip.lengthTick)
                return track.clips.edit()[i];
            if (clip.startTick <= startTick && (preceding < 0 || clip.startTick > clips[(size_t) preceding].startTick))
                preceding = (int) i;
        }
    }

    const int bar = barLength (project);

    if (preceding >= 0)
    {
        auto& clip = track.clips.edit()[(size_t) preceding];
        const int clipEnd = clip.startTick + clip.lengthTick;
        if (startTick - clipEnd <= bar)
        {
            const int onGrid = (int) (((juce::int64) endTick + bar - 1) / bar * bar);
            const int newEnd = std::min (std::max (endTick, onGrid), limit);
            clip.lengthTick = std::max (clip.lengthTick, newEnd - clip.startTick);
            return clip;
        }
    }

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Step Input";
    const int precedingEnd = preceding >= 0 ? track.clips[(size_t) preceding].startTick + track.clips[(size_t) preceding].lengthTick : 0;
    clip.startTick = std::max (precedingEnd, startTick - startTick % bar);
    // One bar (cut at the next clip), at least up to the end tick, yet never past the next clip.
    int end = (int) std::min<juce::int64> (limit, (juce::int64) clip.startTick + bar);
    end = std::min (std::max (end, endTick), limit);
    clip.lengthTick = std::max (1, end - clip.startTick);
    auto& list = track.clips.edit();
    list.push_back (std::move (clip));
    return list.back();
}

bool addStepNote (StepInputState& state, MusicProject& project, int trackIndex, int position, int key, int velocity)
{
    if (trackIndex < 0 || trackIndex >= (int) project.tracks.size())
        return false;

    auto& track = project.tracks[(size_t) trackIndex];
    if (state.heldKeys.empty())
    {
        state.inputPosition = std::max (0, position);
        state.history.push_back ({ state.inputPosition, track.id, {} });
    }
    state.heldKeys.insert (key);

    const int start = state.inputPosition;
    int length = state.noteLength();
    const int limit = nextClipStart (track, start);
    auto& clip = findOrCreateStepClip (project, track, start, start + length);

    // A note never runs into the next clip: it is shortened to fit, keeping at least one tick.
    length = std::max (1, std::min (length, limit - start));
    const int relative = start - clip.startTick;

    auto& notes = clip.notes;
    notes.erase (std::remove_if (notes.begin(), notes.end(),
                                 [&] (const Note& n) { return n.pitch == key && n.startTick == relative; }),
                 notes.end());

    Note note;
    note.id = createProjectId();
    note.pitch = juce::jlimit (0, 127, key);
    note.startTick = relative;
    note.durationTick = length;
    note.velocity = juce::jlimit (1, 127, velocity);
    notes.push_back (note);

    clip.lengthTick = std::max (clip.lengthTick, relative + length);
    state.history.back().noteIds.add (note.id);
    return true;
}

int stepBack (StepInputState& state, MusicProject& project)
{
    state.heldKeys.clear();
    state.inputPosition = -1;

    while (! state.history.empty())
    {
        const auto record = state.history.back();
        state.history.pop_back();

        int removed = 0;
        for (auto& track : project.tracks)
        {
            if (track.id != record.trackId)
                continue;
            for (size_t c = 0; c < track.clips.size(); ++c)
            {
                const auto& notes = std::as_const (track.clips)[c].notes;
                const bool any = std::any_of (notes.begin(), notes.end(), [&] (const Note& n) { return record.noteIds.contains (n.id); });
                if (! any)
                    continue;
                auto& editable = track.clips.edit()[c].notes;
                const auto before = editable.size();
                editable.erase (std::remove_if (editable.begin(), editable.end(),
                                                [&] (const Note& n) { return record.noteIds.contains (n.id); }),
                                editable.end());
                removed += (int) (before - editable.size());
            }
        }

        if (removed > 0)
            return record.position;
    }
    return -1;
}
