#include "ai/quor/QuorOrders.h"

#include <algorithm>

namespace QuorOrders
{
void sortBySoundNameLength (std::vector<SoundChoice>& choices)
{
    std::stable_sort (choices.begin(), choices.end(), LongerSoundNameFirst {});
}

void sortTracksByImportance (std::vector<int>& trackIndices, const std::vector<int>& scores)
{
    std::stable_sort (trackIndices.begin(), trackIndices.end(), MoreImportantTrackFirst { scores });
}

void sortPitchClassWeights (std::vector<PitchClassWeight>& weights)
{
    std::stable_sort (weights.begin(), weights.end(), HeavierPitchClassFirst {});
}

void sortNotesByPitch (std::vector<int>& noteIndices, const SharedChunks<Note>& notes)
{
    std::sort (noteIndices.begin(), noteIndices.end(), LowerNoteFirst { notes });
}

void sortResponseFilesNewestFirst (std::vector<ResponseFile>& files)
{
    std::sort (files.begin(), files.end(), NewerResponseFileFirst {});
}
} // namespace QuorOrders

void appendSoundChoicesForText (std::vector<SoundChoice>& output, const std::vector<std::vector<SoundChoice>>& groups,
                                const juce::String& text)
{
    // named[g][i]: choice i of group g is named by the text.
    std::vector<std::vector<bool>> named;
    std::vector<SoundChoice> namedChoices;
    size_t longestGroup = 0;
    for (const auto& group : groups)
    {
        auto& flags = named.emplace_back (group.size(), false);
        longestGroup = std::max (longestGroup, group.size());
        for (size_t i = 0; i < group.size(); ++i)
        {
            const auto name = group[i].soundName();
            if (name.isNotEmpty() && text.containsIgnoreCase (name))
            {
                flags[i] = true;
                namedChoices.push_back (group[i]);
            }
        }
    }

    QuorOrders::sortBySoundNameLength (namedChoices);
    output.insert (output.end(), namedChoices.begin(), namedChoices.end());

    for (size_t pass = 0; pass < longestGroup; ++pass)
        for (size_t g = 0; g < groups.size(); ++g)
            if (pass < groups[g].size() && ! named[g][pass] && groups[g][pass].soundName().isNotEmpty())
                output.push_back (groups[g][pass]);
}
