#include "ai/tools/DawAddressing.h"

#include "model/MusicProject.h"

std::vector<int> activeTabTrackIndices (const MusicProject& project)
{
    const int trackCount = (int) project.tracks.size();
    std::vector<int> indices;
    if (project.tabs.empty())
    {
        for (int i = 0; i < trackCount; ++i)
            indices.push_back (i);
        return indices;
    }

    if (project.activeTabIndex < 0 || project.activeTabIndex >= (int) project.tabs.size())
        return indices;

    std::vector<bool> taken ((size_t) trackCount, false);
    for (const int index : project.tabs[(size_t) project.activeTabIndex].trackIndices)
    {
        if (index < 0 || index >= trackCount || taken[(size_t) index])
            continue;
        taken[(size_t) index] = true;
        indices.push_back (index);
    }
    return indices;
}

int findActiveTabTrack (const MusicProject& project, const juce::String& reference)
{
    if (reference.isEmpty())
        return -1;

    const auto shown = activeTabTrackIndices (project);
    const auto& tracks = project.tracks;
    for (const int index : shown)
        if (tracks[(size_t) index].id == reference)
            return index;

    if (reference.containsOnly ("0123456789"))
    {
        const int position = DawOperations::digitsReferencePosition (reference);
        return position >= 1 && position <= (int) shown.size() ? shown[(size_t) position - 1] : -1;
    }

    int found = -1;
    for (const int index : shown)
    {
        if (! tracks[(size_t) index].name.equalsIgnoreCase (reference))
            continue;
        if (found >= 0)
            return -1;
        found = index;
    }
    return found;
}

namespace DawOperations
{
int digitsReferencePosition (const juce::String& reference)
{
    if (reference.isEmpty() || ! reference.containsOnly ("0123456789"))
        return 0;
    // Nine significant digits always fit an int; more name no position a list can have.
    const auto digits = reference.trimCharactersAtStart ("0");
    return digits.length() > 9 ? 0 : digits.getIntValue();
}

int findMidiClip (const SharedArray<MidiClip>& clips, const juce::String& reference)
{
    return findClipIn (clips, reference);
}
} // namespace DawOperations
