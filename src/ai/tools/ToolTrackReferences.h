#pragma once

#include <juce_core/juce_core.h>

#include <vector>

class MusicProject;
struct AISuggestion;

// A model's track reference (an id, a signed number or a name) as a project track index, -1 when
// nothing matches. An exact id wins anywhere in the project; a number counts active-tab tracks
// first and then project tracks; a name (equal or contained, any case) prefers the active tab.
// May find a track outside the active tab; checkToolTrackReference refuses to act on one.
int resolveTrackReference (const MusicProject& project, const juce::String& reference);

// The common first check of a chat tool that names a track by `trackId`. Empty when the call may
// go on, with trackIndex set; otherwise the refusal text (the tool name, then the reason, in the
// interface language). trackIndex is set once a trackId was given (-1 when not found).
juce::String checkToolTrackReference (const MusicProject& project, const juce::var& arguments,
                                      const juce::String& toolName, bool forDelete, int& trackIndex);

// The track reference an applied suggestion list selects or arms (the last one wins), or empty.
juce::String findSuggestedTrackReference (const std::vector<AISuggestion>& suggestions);
