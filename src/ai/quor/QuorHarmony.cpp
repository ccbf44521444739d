#include "ai/quor/QuorHarmony.h"

#include "core/RoundHalfEven.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>

namespace QuorCommands
{
namespace
{
constexpr int harmonyTicksPerQuarter = 480;

constexpr std::array<std::array<int, 4>, 6> harmonyProgressions { {
    { 0, 5, 3, 4 }, { 0, 3, 4, 0 }, { 5, 3, 0, 4 }, { 1, 4, 0, 5 }, { 0, 0, 3, 0 }, { 3, 1, 4, 0 },
} };

constexpr std::array<std::array<int, 8>, 6> harmonyContours { {
    { 0, 1, 2, 4, 3, 2, 1, 0 },
    { 4, 3, 2, 1, 0, 1, 2, 0 },
    { 0, 2, 4, 2, 1, 3, 2, 0 },
    { 0, 0, 2, 0, 3, 2, 1, 0 },
    { 0, 4, 1, 5, 2, 4, 1, 0 },
    { 0, 2, 4, 5, 4, 2, 1, 0 },
} };


int harmonyClampTicks (juce::int64 value)
{
    return (int) std::clamp<juce::int64> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

juce::var harmonyTriad (const std::vector<int>& intervals, int keyRoot, int degree)
{
    juce::Array<juce::var> chord;
    for (const int step : { 0, 2, 4 })
        chord.add (degreePitch (intervals, keyRoot, degree + step, 4));
    return chord;
}

// Pitch i (taken modulo the chord's size) of a chord; -1 for an empty chord.
int harmonyChordPitch (const juce::var& chord, int i)
{
    const auto* pitches = chord.getArray();
    if (pitches == nullptr || pitches->isEmpty())
        return -1;
    return (int) (*pitches)[i % pitches->size()];
}

juce::String harmonyNewId (const UuidSource& newId)
{
    return newId ? newId() : createProjectId();
}

struct PhraseBuilder
{
    const PhraseWindow& window;
    const UuidSource& newId;
    std::vector<Note>& notes;

    // Adds a note when it starts before the window end; at least one tick long, cut at the end.
    void add (int pitch, int start, int duration, int velocity)
    {
        if (start >= window.windowEnd)
            return;
        Note note;
        note.id = harmonyNewId (newId);
        note.pitch = std::clamp (pitch, 0, 127);
        note.startTick = start;
        note.durationTick = std::max (1, std::min (duration, window.windowEnd - start));
        note.velocity = velocity;
        note.releaseVelocity = 0;
        notes.push_back (std::move (note));
    }
};

void harmonyBassBar (PhraseBuilder& out, const juce::var& chord, int candidate, int barStart, int barTicks)
{
    const int m = (candidate % 3) + 1;
    for (int k = 0; k < m; ++k)
    {
        const int tone = harmonyChordPitch (chord, (k % 2) == 0 ? 0 : 2);
        if (tone < 0)
            return;
        out.add (tone - 24, barStart + (k * barTicks) / m, barTicks / m - 12, 85);
    }
}

void harmonyDrumBar (PhraseBuilder& out, const juce::String& role, int candidate, int barStart, int barTicks, int numerator)
{
    const int steps = std::max (1, numerator) * ((candidate % 2) != 0 ? 2 : 1);
    for (int i = 0; i < steps; ++i)
    {
        const int t = barStart + (int) (((juce::int64) i * barTicks) / steps);
        out.add (role == "drums" ? 42 : 54, t, 60, 65);
        if (i == 0 || (candidate >= 3 && (i % 2) == 0))
            out.add (36, t, 90, 96);
        if (i == steps / 2)
            out.add (38, t, 90, 90);
    }
}

void harmonyPitchedBar (PhraseBuilder& out, const juce::String& role, const juce::var& chord, int candidate, int bar,
                        int barStart, int barTicks, const std::vector<int>& intervals, int keyRoot)
{
    if (harmonyChordPitch (chord, 0) < 0)
        return;

    if (role == "pad" || role == "chords" || role == "solo")
        for (int i = 0; i < 3; ++i)
            out.add (harmonyChordPitch (chord, i), barStart, barTicks - 12, role == "solo" ? 52 : 65);

    const bool contourLine = role == "melody" || role == "solo" || role == "counter_melody";
    if (! contourLine && role != "arpeggio")
        return;

    const int steps = candidate == 6 ? 4 : 8;
    const int octave = role == "counter_melody" ? 4 : 5;
    const int shift = 12 * (octave - 4);
    const auto& contour = harmonyContours[(size_t) (candidate % 6)];
    for (int k = 0; k < steps; ++k)
    {
        int pitch = 0;
        if (! contourLine)
            pitch = harmonyChordPitch (chord, k % 3) + shift;
        else if (k == 0)
            pitch = harmonyChordPitch (chord, 0) + shift;
        else if (k == steps / 2)
            pitch = harmonyChordPitch (chord, 1) + shift;
        else
            pitch = degreePitch (intervals, keyRoot, contour[(size_t) ((k + 4 * bar) % 8)], octave);
        out.add (pitch, barStart + (k * barTicks) / steps, barTicks / steps - 12, (k % 2) == 0 ? 83 : 73);
    }
}
} // namespace

std::vector<int> scaleIntervals (const juce::String& scale)
{
    if (scale == "minor")
        return { 0, 2, 3, 5, 7, 8, 10 };
    if (scale == "dorian")
        return { 0, 2, 3, 5, 7, 9, 10 };
    if (scale == "mixolydian")
        return { 0, 2, 4, 5, 7, 9, 10 };
    if (scale == "pentatonic")
        return { 0, 2, 4, 7, 9 };
    return { 0, 2, 4, 5, 7, 9, 11 };
}

int degreePitch (const std::vector<int>& intervals, int keyRoot, int degree, int octave)
{
    if (intervals.empty())
        return std::clamp (12 * octave + keyRoot, 0, 127);
    const int n = (int) intervals.size();
    if (degree < 0)
    {
        // As many whole scale lengths as needed to reach 0 or above, one octave down for each.
        const int turns = (-degree + n - 1) / n;
        degree += turns * n;
        octave -= turns;
    }
    const juce::int64 pitch = intervals[(size_t) (degree % n)] + 12 * ((juce::int64) octave + degree / n) + keyRoot;
    return (int) std::clamp<juce::int64> (pitch, 0, 127);
}

juce::var buildHarmonyOptions (const std::vector<int>& intervals, int keyRoot)
{
    auto* options = new juce::DynamicObject();
    juce::var result (options);
    for (size_t row = 0; row < harmonyProgressions.size(); ++row)
    {
        juce::Array<juce::var> chords;
        for (const int degree : harmonyProgressions[row])
            chords.add (harmonyTriad (intervals, keyRoot, degree));
        options->setProperty ("h" + juce::String ((int) row), chords);
    }
    return result;
}

juce::var songNotesInRange (const juce::var& songState, int fromTick, int toTick)
{
    return songNotesInRange (songState, fromTick, toTick, harmonyTicksPerQuarter);
}

juce::var songNotesInRange (const juce::var& songState, int fromTick, int toTick, int ticksPerQuarter)
{
    const auto ppqValue = songState.getProperty ("ppq", juce::var());
    int ppq = ppqValue.isVoid() ? harmonyTicksPerQuarter : (int) ppqValue;
    if (ppq < 2)
        ppq = 1;

    juce::Array<juce::var> found;
    const auto noteList = songState.getProperty ("notes", juce::var());
    if (const auto* notes = noteList.getArray())
        for (const auto& tuple : *notes)
        {
            const auto* fields = tuple.getArray();
            if (fields == nullptr || fields->size() < 5)
                continue;
            const auto start = roundHalfEven ((double) (*fields)[1] * ticksPerQuarter / ppq);
            const auto duration = roundHalfEven ((double) (*fields)[2] * ticksPerQuarter / ppq);
            if (start < toTick && start + duration > fromTick)
                found.add (juce::Array<juce::var> { (*fields)[0], harmonyClampTicks (start), harmonyClampTicks (duration),
                                                     (int) (*fields)[3], (int) (*fields)[4] });
        }
    return found;
}

juce::var existingHarmony (const juce::var& songState, int sectionStartBar, int barTicks,
                           const std::vector<int>& intervals, int keyRoot)
{
    std::map<juce::String, bool> drumTracks;
    const auto trackList = songState.getProperty ("tracks", juce::var());
    if (const auto* tracks = trackList.getArray())
        for (const auto& track : *tracks)
            drumTracks[track.getProperty ("id", {}).toString()] = (int) track.getProperty ("midiChannel", 0) == 10;

    juce::Array<juce::var> chords;
    for (int b = 0; b < 8; ++b)
    {
        const auto from = (juce::int64) (sectionStartBar + b) * barTicks;
        const auto to = from + barTicks;
        const auto notes = songNotesInRange (songState, harmonyClampTicks (from), harmonyClampTicks (to));

        std::array<juce::int64, 12> totals {};
        std::array<bool, 12> sounded {};
        for (const auto& tuple : *notes.getArray())
        {
            const auto found = drumTracks.find (tuple[0].toString());
            if (found != drumTracks.end() && found->second)
                continue;
            const int pitchClass = (((int) tuple[3] % 12) + 12) % 12;
            totals[(size_t) pitchClass] += (int) tuple[2];
            sounded[(size_t) pitchClass] = true;
        }

        std::vector<int> classes;
        for (int pc = 0; pc < 12; ++pc)
            if (sounded[(size_t) pc])
                classes.push_back (pc);
        std::stable_sort (classes.begin(), classes.end(),
                          [&totals] (int a, int c) { return totals[(size_t) a] > totals[(size_t) c]; });

        if (classes.empty())
        {
            chords.add (harmonyTriad (intervals, keyRoot, 0));
            continue;
        }
        juce::Array<juce::var> chord;
        for (size_t i = 0; i < classes.size() && i < 3; ++i)
            chord.add (classes[i] + 48);
        chords.add (chord);
    }
    return chords;
}

std::vector<std::vector<Note>> buildPhraseCandidates (const Track& track, const PhraseWindow& window, const juce::var& chords,
                                                      const std::vector<Note>& theme, int timeSigNumerator,
                                                      const std::vector<int>& intervals, int keyRoot, const UuidSource& newId)
{
    std::vector<std::vector<Note>> candidates (9);
    const auto& role = track.role;
    const auto* chordList = chords.getArray();
    const int chordCount = chordList != nullptr ? chordList->size() : 0;

    for (int c = 0; c <= 6; ++c)
    {
        PhraseBuilder out { window, newId, candidates[(size_t) c] };
        for (int b = 0; b < 2 && window.firstBar + b < window.totalBars; ++b)
        {
            const int barStart = window.windowStart + b * window.barTicks;
            juce::var chord;
            if (chordCount > 0)
            {
                const int index = (((window.firstBar - window.sectionStartBar + b) % chordCount) + chordCount) % chordCount;
                chord = (*chordList)[index];
            }

            if (role == "bass")
                harmonyBassBar (out, chord, c, barStart, window.barTicks);
            else if (role == "drums" || role == "percussion")
                harmonyDrumBar (out, role, c, barStart, window.barTicks, timeSigNumerator);
            else
                harmonyPitchedBar (out, role, chord, c, b, barStart, window.barTicks, intervals, keyRoot);
        }
    }

    // Reprise: the theme again from the window start.
    PhraseBuilder reprise { window, newId, candidates[7] };
    for (const auto& themeNote : theme)
    {
        const int start = themeNote.startTick + window.windowStart;
        if (start < window.windowEnd)
            reprise.add (themeNote.pitch, start, themeNote.durationTick, themeNote.velocity);
    }
    return candidates;
}
} // namespace QuorCommands
