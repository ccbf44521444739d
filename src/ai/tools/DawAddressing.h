#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include "model/SharedArray.h"

class MusicProject;
struct MidiClip;

// How models name tracks and clips: only the active song tab's tracks are reachable. Reads only;
// the thread that owns the project.

// The project track indices the active tab shows, in the tab's order, without invalid or repeated
// entries (the first occurrence counts). Without tabs every track in order; with an active tab
// index outside the tab list, none.
std::vector<int> activeTabTrackIndices (const MusicProject& project);

// The track index a model's reference names, or -1: the first active-tab track whose id equals it
// exactly; else, for a text of digits only, that 1-based position in the active tab (never tried
// as a name); else the one active-tab track whose name equals it ignoring case. Empty names nothing.
int findActiveTabTrack (const MusicProject& project, const juce::String& reference);

namespace DawOperations
{
// The 1-based position a text of digits names (0 for anything else or past the int range).
int digitsReferencePosition (const juce::String& reference);

// A clip reference over one kind's clip list: the first clip whose id equals it exactly, else a
// digits-only 1-based index into that list; -1 when nothing matches.
template <typename Clip>
int findClipIn (const SharedArray<Clip>& clips, const juce::String& reference)
{
    const int count = (int) clips.size();
    for (int i = 0; i < count; ++i)
        if (clips[(size_t) i].id == reference)
            return i;
    const int position = digitsReferencePosition (reference);
    return position >= 1 && position <= count ? position - 1 : -1;
}

// The 0-based index of the MIDI clip the reference names among the track's MIDI clips, or -1.
int findMidiClip (const SharedArray<MidiClip>& clips, const juce::String& reference);
} // namespace DawOperations
