#include "ai/quor/QuorEditMusic.h"

#include "ai/quor/QuorCommandPlan.h"
#include "ai/quor/QuorOrders.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace QuorCommands
{
namespace
{
using Intervals = std::array<int, 5>;

constexpr std::array<int, 8> borrowedPalette { 0, 5, 8, 7, 9, 2, 7, 0 };
constexpr std::array<int, 8> circlePalette { 4, 9, 2, 7, 0, 5, 2, 7 };
constexpr std::array<int, 8> secondaryPalette { 0, 9, 2, 7, 4, 4, 9, 7 };

constexpr Intervals dominantChord { 0, 4, 7, 10, 14 };
constexpr Intervals minorChord { 0, 3, 7, 10, 14 };
constexpr Intervals majorChord { 0, 4, 7, 11, 14 };

struct OrchestralPart
{
    int program;
    const char* name;
    int lowest, highest;
};

bool isDrumLike (const Track& track)
{
    return track.role == "drums" || track.role == "percussion" || track.instrument.midiChannel == 10;
}

OrchestralPart orchestralPart (const Track& track)
{
    if (isDrumLike (track)) return { 0, "Orchestral Percussion", 48, 84 };
    if (track.role == "bass") return { 43, "Contrabass", 28, 55 };
    if (track.role == "melody") return { 73, "Flute", 48, 84 };
    if (track.role == "counter_melody") return { 68, "Oboe", 48, 84 };
    if (track.role == "arpeggio") return { 46, "Harp", 60, 96 };
    if (track.role == "pad") return { 60, "French Horns", 48, 77 };
    return { 48, "Strings", 48, 84 };
}

const std::array<int, 8>& paletteOffsets (const juce::String& id)
{
    if (id == "borrowed") return borrowedPalette;
    if (id == "circle") return circlePalette;
    return secondaryPalette;
}

const Intervals& chordIntervals (const juce::String& palette, int position, int offset, bool minorKey)
{
    if (offset == 7 || (palette == "secondary" && (position == 1 || position == 5)))
        return dominantChord;
    if ((minorKey && offset == 0) || offset == 2 || offset == 4 || offset == 9 || (palette == "borrowed" && position == 1))
        return minorChord;
    return majorChord;
}

// The pitch of the given class nearest to pitch: -6 to +5 semitones away, within 0..127.
int nearestPitchOfClass (int pitch, int pitchClass)
{
    const int moved = pitch + ((pitchClass - pitch % 12 + 18) % 12) - 6;
    return std::clamp (moved, 0, 127);
}

struct EditContext
{
    const MusicProject& project;
    const QuorCommandPlan& plan;
    int ticksPerBar;
    bool minorKey;

    int barOf (const MidiClip& clip, int noteStart) const
    {
        return (int) (((juce::int64) clip.startTick + noteStart) / ticksPerBar);
    }

    juce::String paletteForBar (int bar) const
    {
        if (plan.progressions.isEmpty())
            return plan.progression;
        return plan.progressions[std::min (bar / 8, plan.progressions.size() - 1)];
    }
};

bool rewritesHarmony (const Track& track)
{
    return ! isDrumLike (track)
        && (track.role == "chords" || track.role == "pad" || track.role == "bass" || track.role == "arpeggio");
}

// Re-pitches every group of notes sharing a start tick onto the bar's chord; chords and pads of
// three or four notes are filled up to five.
void rewriteProgression (const EditContext& context, const Track& track, MidiClip& clip)
{
    auto& notes = clip.notes.edit();
    std::map<int, std::vector<int>> groups;
    for (size_t i = 0; i < notes.size(); ++i)
        groups[notes[i].startTick].push_back ((int) i);

    const bool fills = track.role == "chords" || track.role == "pad";
    std::vector<Note> added;
    for (auto& [start, group] : groups)
    {
        const int bar = std::max (0, context.barOf (clip, start));
        const auto palette = context.paletteForBar (bar);
        const int position = bar % 8;
        const int offset = paletteOffsets (palette)[(size_t) position];
        const int root = ((context.project.keyRootNote + offset) % 12 + 12) % 12;
        const auto& intervals = chordIntervals (palette, position, offset, context.minorKey);

        QuorOrders::sortNotesByPitch (group, clip.notes);
        for (size_t k = 0; k < group.size(); ++k)
        {
            const int interval = track.role == "bass" ? intervals[0] : intervals[k % 5];
            auto& note = notes[(size_t) group[k]];
            note.pitch = nearestPitchOfClass (note.pitch, (root + interval) % 12);
        }

        if (fills && (group.size() == 3 || group.size() == 4))
        {
            const auto& last = notes[(size_t) group.back()];
            for (size_t k = group.size(); k <= 4; ++k)
            {
                auto extra = last;
                extra.id = createProjectId();
                extra.pitch = nearestPitchOfClass (last.pitch + 3, (root + intervals[k]) % 12);
                added.push_back (extra);
            }
        }
    }
    notes.insert (notes.end(), added.begin(), added.end());
}

void reorchestrate (const EditContext& context, Track& track, MidiClip& clip)
{
    const int ppq = context.project.ppq;
    const auto part = orchestralPart (track);
    const bool keepsRegister = isDrumLike (track) || track.role == "melody";

    std::set<int> starts;
    for (const auto& note : std::as_const (clip.notes))
        starts.insert (note.startTick);

    for (auto& note : clip.notes.edit())
    {
        const int bar = std::max (0, context.barOf (clip, note.startTick));
        note.velocity = std::clamp (note.velocity + 2 * (bar % 8) - 6, 1, 127);
        if (keepsRegister)
            continue;

        while (note.pitch < part.lowest)
            note.pitch += 12;
        while (note.pitch > part.highest)
            note.pitch -= 12;

        const auto next = starts.upper_bound (note.startTick);
        const int gap = (next != starts.end() ? *next : clip.lengthTick) - note.startTick;
        if (gap <= 0)
            continue;
        const int h = std::max (1, ppq / 16);
        int length = note.durationTick;
        if (track.role == "chords" || track.role == "pad")
            length = std::min (length + ppq / 4, gap) - h;
        else if (track.role == "arpeggio")
            length = std::min (ppq / 2, length);
        else
            length = std::min (gap - h, length);
        note.durationTick = std::max (1, length);
    }
}

bool hasNotes (const MidiClip& clip) { return ! clip.notes.empty(); }
} // namespace

int applyEditMusic (MusicProject& project, const QuorCommandPlan& plan)
{
    const auto& tracks = std::as_const (project.tracks);
    const int trackCount = (int) tracks.size();

    // A track another tab also shows is left alone, and with it the whole edit.
    if (! project.tabs.empty())
    {
        const int active = std::clamp (project.activeTabIndex, 0, (int) project.tabs.size() - 1);
        for (int t = 0; t < (int) project.tabs.size(); ++t)
            if (t != active)
                for (const int index : project.tabs[(size_t) t].trackIndices)
                    if (index >= 0 && index < trackCount && plan.targets.contains (tracks[(size_t) index].id))
                        return 0;
    }

    const int denominator = project.denominator < 2 ? 1 : project.denominator;
    int ticksPerBar = (int) ((juce::int64) project.numerator * project.ppq * 4 / denominator);
    if (ticksPerBar < 2)
        ticksPerBar = 1;
    const EditContext context { project, plan, ticksPerBar, project.scale.containsIgnoreCase ("minor") };

    int edited = 0;
    for (const int index : project.getActiveTabTrackIndices())
    {
        if (! plan.targets.contains (tracks[(size_t) index].id))
            continue;

        auto& track = project.tracks[(size_t) index];
        bool touched = false;
        if (plan.harmony && rewritesHarmony (track))
            for (auto& clip : track.clips)
                if (hasNotes (clip))
                {
                    rewriteProgression (context, track, clip);
                    touched = true;
                }

        if (plan.orchestral)
        {
            if (track.instrument.kind == "builtin_synth")
            {
                const auto part = orchestralPart (track);
                track.instrument.gmProgram = part.program;
                track.name = part.name;
            }
            for (auto& clip : track.clips)
                if (hasNotes (clip))
                {
                    reorchestrate (context, track, clip);
                    touched = true;
                }
        }
        edited += touched ? 1 : 0;
    }
    return edited;
}
} // namespace QuorCommands
