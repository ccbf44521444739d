#pragma once

#include "ai/quor/SoundChoice.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The fixed list orders of the Quor client and the AI panel. None changes the items; each has one
// key, direction and tie rule, and a sort function that applies it with the right algorithm
// (stable where equal keys must keep their incoming order).
namespace QuorOrders
{
// Sound-name length (characters): longest first. Stable.
struct LongerSoundNameFirst
{
    bool operator() (const SoundChoice& a, const SoundChoice& b) const { return a.soundName().length() > b.soundName().length(); }
};
void sortBySoundNameLength (std::vector<SoundChoice>& choices);

// Track importance: track indices by their score, highest first. Stable. scores[i] is the role
// importance of track i and must cover every index sorted.
struct MoreImportantTrackFirst
{
    const std::vector<int>& scores;
    bool operator() (int a, int b) const { return scores[(size_t) a] > scores[(size_t) b]; }
};
void sortTracksByImportance (std::vector<int>& trackIndices, const std::vector<int>& scores);

// Pitch-class weight: (pitch class, summed duration in ticks), largest duration first. Stable,
// so equal weights stay in the ascending pitch-class order they arrive in.
using PitchClassWeight = std::pair<int, juce::int64>;
struct HeavierPitchClassFirst
{
    bool operator() (const PitchClassWeight& a, const PitchClassWeight& b) const { return a.second > b.second; }
};
void sortPitchClassWeights (std::vector<PitchClassWeight>& weights);

// Chord-note pitch: indices into one clip's notes, lowest pitch first. Equal pitches in any order.
struct LowerNoteFirst
{
    const SharedChunks<Note>& notes; // a clip's notes
    bool operator() (int a, int b) const { return notes[(size_t) a].pitch < notes[(size_t) b].pitch; }
};
void sortNotesByPitch (std::vector<int>& noteIndices, const SharedChunks<Note>& notes);

// Response-file age: newest modification time first. Equal times in any order. The time is read
// once per file (ResponseFile::of) so that a file touched while sorting cannot break the order.
struct ResponseFile
{
    juce::File file;
    juce::Time modified;

    static ResponseFile of (const juce::File& f) { return { f, f.getLastModificationTime() }; }
};
struct NewerResponseFileFirst
{
    bool operator() (const ResponseFile& a, const ResponseFile& b) const { return a.modified > b.modified; }
};
void sortResponseFilesNewestFirst (std::vector<ResponseFile>& files);
} // namespace QuorOrders

// Appends the groups' choices to output (whose entries stay in front): first the choices whose
// soundName the text contains, ignoring case, longest name first (ties in group order); then the
// others interleaved across the groups (every group's first, then every group's second, ...).
// Choices with an empty soundName are left out.
void appendSoundChoicesForText (std::vector<SoundChoice>& output, const std::vector<std::vector<SoundChoice>>& groups,
                                const juce::String& text);

// The other spelling of appendSoundChoicesForText.
inline void appendPromptRankedSoundChoices (std::vector<SoundChoice>& output, const std::vector<std::vector<SoundChoice>>& groups,
                                            const juce::String& text)
{
    appendSoundChoicesForText (output, groups, text);
}
