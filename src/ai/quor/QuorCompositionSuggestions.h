#pragma once

#include "ai/service/AIComposeResult.h"
#include "model/MusicProject.h"

#include <vector>

namespace QuorCommands
{
// The song as suggestion actions: SET_TEMPO, SET_TIME_SIGNATURE, then per track ADD_TRACK and per
// MIDI clip ADD_CLIP and, for a clip with notes, ADD_NOTES. soundArgs[i] carries track i's
// "favoriteLabel" or "collectionLabel". intent "new_song"; summary and assistantContent = summary.
// Pure; any thread.
AIComposeResult compositionToSuggestions (const MusicProject& song, const juce::String& summary,
                                          const std::vector<juce::var>& soundArgs);
} // namespace QuorCommands

// {"success": success}, with "reason" when the reason is not empty.
juce::var makeApplyOutcome (bool success, const juce::String& reason);

// The label of the song tab at 0-based position index: its own name unless that is empty or the
// default "Song <index + 1>", else the localised "Tab <index + 1>".
juce::String songTabLabel (const ProjectTab& tab, int index);
