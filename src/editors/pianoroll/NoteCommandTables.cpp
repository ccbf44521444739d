#include "editors/pianoroll/NoteCommandTables.h"

#include "core/Localisation.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
const std::array<ChordHelperRow, 7> majorChordRows { {
    { "I   Maj", 0, 4, 7, "maj" },
    { "II  min", 2, 5, 9, "min" },
    { "III min", 4, 7, 11, "min" },
    { "IV  Maj", 5, 9, 12, "maj" },
    { "V   Maj", 7, 11, 14, "maj" },
    { "VI  min", 9, 12, 16, "min" },
    { "VII dim", 11, 14, 17, "dim" },
} };

const std::array<ChordHelperRow, 7> minorChordRows { {
    { "I   min", 0, 3, 7, "min" },
    { "II  dim", 2, 5, 8, "dim" },
    { "III Maj", 3, 7, 10, "maj" },
    { "IV  min", 5, 8, 12, "min" },
    { "V   min", 7, 10, 14, "min" },
    { "VI  Maj", 8, 12, 15, "maj" },
    { "VII Maj", 10, 14, 17, "maj" },
} };

struct NamedGridLength
{
    const char* english;
    const char* japanese;
    int divisor;
    bool triplet;
};

const NamedGridLength namedGridLengthTable[] = {
    { "1/4 note", "4分音符", 4, false },      { "1/4 triplet", "4分3連", 4, true },
    { "1/8 note", "8分音符", 8, false },      { "1/8 triplet", "8分3連", 8, true },
    { "1/16 note", "16分音符", 16, false },   { "1/16 triplet", "16分3連", 16, true },
    { "1/32 note", "32分音符", 32, false },
};

int namedGridLengthTicks (int ppq, const NamedGridLength& entry)
{
    const double w = (double) std::max (1, ppq) * 4.0;
    double length = w / entry.divisor;
    if (entry.triplet)
        length = length * 2.0 / 3.0;
    return std::max (1, (int) std::round (length)); // std::round: halves away from zero
}
} // namespace

const std::array<ChordHelperRow, 7>& chordTableForScale (const juce::String& scale)
{
    return scale == "minor" || scale == "dorian" ? minorChordRows : majorChordRows;
}

std::array<bool, 12> scalePitchClasses (int root, const juce::String& scale)
{
    static const std::pair<const char*, std::vector<int>> scales[] = {
        { "major", { 0, 2, 4, 5, 7, 9, 11 } },
        { "minor", { 0, 2, 3, 5, 7, 8, 10 } },
        { "dorian", { 0, 2, 3, 5, 7, 9, 10 } },
        { "phrygian", { 0, 1, 3, 5, 7, 8, 10 } },
        { "lydian", { 0, 2, 4, 6, 7, 9, 11 } },
        { "mixolydian", { 0, 2, 4, 5, 7, 9, 10 } },
        { "harmonic_minor", { 0, 2, 3, 5, 7, 8, 11 } },
        { "pentatonic_major", { 0, 2, 4, 7, 9 } },
        { "pentatonic_minor", { 0, 3, 5, 7, 10 } },
    };
    std::array<bool, 12> result {};
    for (const auto& [name, intervals] : scales)
        if (scale == name)
        {
            for (int interval : intervals)
                result[(size_t) (((root + interval) % 12 + 12) % 12)] = true;
            return result;
        }
    result.fill (true);
    return result;
}

juce::String noteNameForPitchClass (int pitchClass)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names[((pitchClass % 12) + 12) % 12];
}

std::array<int, 7> namedGridLengths (int ppq)
{
    std::array<int, 7> lengths {};
    for (size_t i = 0; i < lengths.size(); ++i)
        lengths[i] = namedGridLengthTicks (ppq, namedGridLengthTable[i]);
    return lengths;
}

juce::String gridNameForTicks (int ppq, int ticks)
{
    for (const auto& entry : namedGridLengthTable)
        if (namedGridLengthTicks (ppq, entry) == ticks)
            return uiText (entry.english, entry.japanese);
    return juce::String (ticks) + " ticks";
}
