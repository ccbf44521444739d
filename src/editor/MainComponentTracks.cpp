// MainComponent: commands for tracks and clips.

#include "editor/MainComponentParts.h"

int MainComponent::addClipToTrack (int trackIndex, int startTick, int lengthTicks, const juce::String& name)
{
    if (trackIndex < 0 || (size_t) trackIndex >= song->tracks.size())
        return -1;

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = name.isNotEmpty() ? name : juce::String ("Clip");
    clip.startTick = juce::jmax (0, startTick);
    clip.lengthTick = juce::jmax (lengthTicks, song->ppq);
    const auto& track = std::as_const (song->tracks)[(size_t) trackIndex];
    if (track.hasClipOverlap (clip.startTick, clip.lengthTick))
        clip.startTick = track.findFreeClipStart (clip.startTick, clip.lengthTick);

    song->beginDefaultUndoableEdit();
    auto& clips = song->tracks[(size_t) trackIndex].clips;
    clips.push_back (std::move (clip));
    selectedTrack = trackIndex;
    selectedClip = (int) clips.size() - 1;
    const int index = selectedClip;
    projectChanged (true);
    return index;
}
