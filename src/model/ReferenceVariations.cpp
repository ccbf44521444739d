#include "model/ReferenceVariations.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// Ticks of one bar: ppq x max(1, numerator) x 4 / max(1, denominator), at least 1.
long long barTicks (const MusicProject& project)
{
    const auto bar = (long long) project.ppq * std::max (1, project.numerator) * 4 / std::max (1, project.denominator);
    return std::max (1LL, bar);
}

int clampTick (long long ticks)
{
    return (int) std::clamp (ticks, 0LL, (long long) maxProjectTick);
}

// Nearest integer, halves away from zero.
int roundedProduct (float factor, int value)
{
    return (int) std::lround (factor * (float) value);
}

bool sortsBefore (const Note& a, const Note& b)
{
    if (a.startTick != b.startTick)
        return a.startTick < b.startTick;
    if (a.pitch != b.pitch)
        return a.pitch < b.pitch;
    return a.id.compare (b.id) < 0;
}

Note makeNote (int pitch, int start, int length, int velocity)
{
    Note note;
    note.id = createProjectId();
    note.pitch = pitch;
    note.startTick = start;
    note.durationTick = length;
    note.velocity = velocity;
    note.releaseVelocity = 0;
    note.releaseAsNoteOn = false;
    return note;
}
} // namespace

const std::array<VariationStyle, 4>& variationStyles()
{
    static const std::array<VariationStyle, 4> styles { {
        { "Close Groove", "Closest match, light phrasing drift, strong resemblance to the source pocket.", 0, 2, 0, 0, 12, 1.0f, 1.02f, false, false },
        { "Warm Lift", "Softer attack, slightly brighter harmony, smoother sustained phrases.", 2, 0, 12, 0, 8, 1.18f, 0.92f, false, true },
        { "Night Drive", "Denser pulse with small anticipations and tighter durations for forward motion.", -3, 2, 0, -12, 18, 0.84f, 1.08f, true, false },
        { "Wide Air", "More open register and gentler dynamics while preserving the original shape.", 5, -2, 12, 0, 6, 1.08f, 0.88f, false, true },
    } };
    return styles;
}

std::vector<CollectedNote> collectTrackNotes (const Track& track)
{
    std::vector<CollectedNote> notes;
    for (const auto& clip : track.clips)
        for (const auto& note : clip.notes)
            notes.push_back ({ clampTick ((long long) clip.startTick + note.startTick), note.durationTick, note.pitch, note.velocity });

    std::sort (notes.begin(), notes.end(), [] (const CollectedNote& a, const CollectedNote& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.pitch != b.pitch)
            return a.pitch < b.pitch;
        return a.velocity < b.velocity;
    });
    return notes;
}

int countProjectNotes (const MusicProject& project)
{
    size_t count = 0;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.clips)
            count += clip.notes.size();
    return (int) std::min (count, (size_t) INT_MAX);
}

juce::String estimateKeyCentreName (const MusicProject& project)
{
    static const char* const names[12] { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    std::array<long long, 12> counts {};
    long long counted = 0;

    for (const auto& track : project.tracks)
    {
        if (track.role == "drums")
            continue;
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes)
            {
                const int pitchClass = note.pitch % 12;
                ++counts[(size_t) (pitchClass < 0 ? 0 : pitchClass)];
                ++counted;
            }
    }

    if (counted == 0)
        return "Unknown";

    size_t best = 0;
    for (size_t i = 1; i < counts.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    return names[best];
}

juce::String variationSecondsText (long long ticks, int ppq, double tempoBpm)
{
    const double seconds = ppq > 0 && tempoBpm > 0.0 ? (double) ticks / ppq * 60.0 / tempoBpm : 0.0;
    if (seconds < 100.0)
        return juce::String (seconds, 1);
    return juce::String ((long long) std::llround (seconds));
}

juce::String buildReferenceAnalysisText (const MusicProject& project)
{
    const auto contentEnd = (long long) project.getContentEndTick();
    const auto bar = barTicks (project);
    const auto bars = std::max (1LL, (contentEnd + bar - 1) / bar);

    int melody = 0, bass = 0, drums = 0, harmony = 0, other = 0;
    for (const auto& track : project.tracks)
    {
        if (track.role == "melody")
            ++melody;
        else if (track.role == "bass")
            ++bass;
        else if (track.role == "drums")
            ++drums;
        else if (track.role == "pad" || track.role == "chords")
            ++harmony;
        else
            ++other;
    }

    juce::String text;
    text << "Tempo: " << juce::String ((double) project.tempoBpm, 1) << " BPM\n"
         << "Time Signature: " << project.numerator << "/" << project.denominator << "\n"
         << "Estimated Key Centre: " << estimateKeyCentreName (project) << "\n"
         << "Structure: " << juce::String (bars) << " bars, " << variationSecondsText (contentEnd, project.ppq, project.tempoBpm) << "s\n"
         << "Tracks: " << (int) project.tracks.size() << " (melody " << melody << ", bass " << bass << ", drums " << drums
         << ", harmony/pad " << harmony;
    if (other > 0)
        text << ", other " << other;
    text << ")\n"
         << "Notes: " << countProjectNotes (project) << "\n"
         << "Generation focus: keep harmonic motion and groove, vary contour and phrase energy, and extend to at least 30 seconds.";
    return text;
}

juce::String variationSummary (const MusicProject& project)
{
    return juce::String ((int) project.tracks.size()) + " tracks | " + juce::String (countProjectNotes (project)) + " notes | "
           + variationSecondsText (project.getContentEndTick(), project.ppq, project.tempoBpm) + "s | "
           + juce::String ((double) project.tempoBpm, 1) + " BPM";
}

void addPatternNote (MidiClip& clip, int pitch, int start, int length, int velocity, int clipLength)
{
    if (start < 0 || start >= clipLength)
        return;

    const int noteLength = std::max (1, std::min (clipLength - start, length));
    clip.notes.push_back (makeNote (std::clamp (pitch, 0, 127), start, noteLength, std::clamp (velocity, 1, 127)));
}

void fillDefaultRolePattern (MidiClip& clip, const Track& track, int clipLength, int ppq, const VariationStyle& style)
{
    const auto role = track.role.trim().isEmpty() ? juce::String ("melody") : track.role;
    const int beat = std::max (1, ppq);
    const int half = std::max (1, beat / 2);

    if (role == "drums")
    {
        for (long long t = 0; t < clipLength; t += half)
        {
            const int tick = (int) t;
            const auto beatInBar = (tick / beat) % 4;
            if (beatInBar == 0 || beatInBar == 2)
                addPatternNote (clip, 36, tick, beat / 8, 106, clipLength);
            else
                addPatternNote (clip, 38, tick, beat / 8, 98, clipLength);
            addPatternNote (clip, 42, tick, beat / 10, (tick / half) % 2 == 0 ? 72 : 58, clipLength);
        }
        return;
    }

    static constexpr int rootMotion[4] { 0, 5, 7, 3 };
    static constexpr int contour[8] { 0, 2, 4, 7, 9, 7, 4, 2 };
    const int root = role == "bass" ? 36 : 60 + style.transpose;

    for (long long k = 0; 4LL * beat * k < clipLength; ++k)
    {
        const int barStart = (int) (4LL * beat * k);
        const int barRoot = root + rootMotion[k % 4];

        if (role == "bass")
        {
            addPatternNote (clip, barRoot, barStart, beat, 96, clipLength);
            addPatternNote (clip, barRoot + 7, barStart + 2 * beat, half, 82, clipLength);
            addPatternNote (clip, barRoot, barStart + 3 * beat, half, 88, clipLength);
        }
        else if (role == "chords" || role == "pad")
        {
            const int length = 4 * beat - beat / 8;
            addPatternNote (clip, barRoot, barStart, length, 78, clipLength);
            addPatternNote (clip, barRoot + 4, barStart, length, 72, clipLength);
            addPatternNote (clip, barRoot + 7, barStart, length, 74, clipLength);
        }
        else
        {
            static constexpr int velocities[4] { 86, 83, 80, 77 };
            for (int i = 0; i < 4; ++i)
                addPatternNote (clip, root + 12 + contour[(i + 2 * k) % 8], barStart + i * beat, beat, velocities[i], clipLength);
        }
    }
}

void renewTrackIds (Track& track)
{
    track.id = createProjectId();
    for (auto& clip : track.clips)
    {
        clip.id = createProjectId();
        for (auto& note : clip.notes)
            note.id = createProjectId();
    }
}

Track makeVariationTrack (const Track& source, int targetLength, int sourceLength, int ppq, const VariationStyle& style)
{
    Track track = source;
    track.clips.clear();

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Generated Variation";
    clip.startTick = 0;
    clip.lengthTick = targetLength;
    clip.clipMuted = false;

    const auto collected = collectTrackNotes (source);
    if (collected.empty())
    {
        fillDefaultRolePattern (clip, source, targetLength, ppq, style);
    }
    else
    {
        const bool drums = source.role == "drums";
        const bool bass = source.role == "bass";
        const bool melody = source.role == "melody";
        const long long loopLength = std::max ((long long) sourceLength, 4LL * ppq);
        const int echoStep = std::max (1, ppq / 4);
        const int shift = drums ? style.timingOffset / 2 : style.timingOffset;

        auto& notes = clip.notes.edit();
        for (long long k = 0; loopLength > 0 && k * loopLength < targetLength; ++k)
        {
            const long long offset = k * loopLength;
            for (size_t j = 0; j < collected.size(); ++j)
            {
                const auto& note = collected[j];
                const long long l = (long long) j + k;

                if (style.thin && ! drums && l % 7 == 0)
                    continue;
                if (offset + note.start >= targetLength)
                    continue;

                auto start = offset + note.start + (l % 2 != 0 ? -shift : shift);
                start = std::max (0LL, start);
                if (start >= targetLength)
                    continue;

                int pitch = note.pitch;
                if (! drums)
                {
                    pitch += style.transpose + (k % 2 != 0 ? style.oddPassTranspose : 0);
                    if (melody)
                        pitch += style.melodyShift;
                    else if (bass)
                        pitch += style.bassShift;
                    pitch = std::clamp (pitch, 24, 108);
                }

                const int length = (int) std::min ((long long) targetLength - start, (long long) std::max (1, roundedProduct (style.lengthFactor, note.length)));
                const int velocity = std::clamp (roundedProduct (style.velocityFactor, note.velocity) + 4 * (int) (l % 3) - 4, 20, 127);
                notes.push_back (makeNote (pitch, (int) start, length, velocity));

                if (style.echo && ! drums && note.length >= ppq / 2 && l % 9 == 0 && start + echoStep < targetLength)
                    notes.push_back (makeNote (pitch, (int) start + echoStep, std::max (1, length / 2), std::clamp (velocity - 18, 15, 110)));
            }
        }
    }

    // Sorted as one vector, then stored in chunks again.
    auto sorted = std::move (clip.notes.edit());
    std::sort (sorted.begin(), sorted.end(), sortsBefore);
    clip.notes = std::move (sorted);
    track.clips.push_back (std::move (clip));
    renewTrackIds (track);
    return track;
}

MusicProject makeVariationProject (const MusicProject& reference, int index, juce::String& name, juce::String& description)
{
    const auto& style = variationStyles()[(size_t) (((index % 4) + 4) % 4)];
    const auto ppq = reference.ppq;
    const auto bar = barTicks (reference);
    const auto sourceLength = std::max ((long long) reference.getContentEndTick(), 4 * bar);
    const auto thirtySeconds = (long long) std::ceil ((double) reference.tempoBpm * 30.0 / 60.0 * ppq);
    const int targetLength = clampTick (std::max ({ sourceLength, 4LL * ppq, thirtySeconds }));

    MusicProject project (reference);
    project.tracks.clear();
    project.tabs.clear();
    project.activeTabIndex = 0;
    for (const auto& track : reference.tracks)
        project.tracks.push_back (makeVariationTrack (track, targetLength, clampTick (sourceLength), ppq, style));
    project.normaliseTabs();

    name = "Var " + juce::String (index + 1) + " - " + style.name;
    const auto seconds = ppq < 1 || reference.tempoBpm <= 0.0f ? juce::String ("0.0")
                                                              : variationSecondsText (targetLength, ppq, reference.tempoBpm);
    description = juce::String (style.description) + " Target length " + seconds + "s.";
    return project;
}

VariationCandidate makeVariationCandidate (const MusicProject& reference, int index)
{
    VariationCandidate candidate;
    candidate.id = createProjectId();
    candidate.project = makeVariationProject (reference, index, candidate.name, candidate.description);
    candidate.project.normaliseTabs();
    candidate.summary = variationSummary (candidate.project);
    candidate.imported = false;
    return candidate;
}
