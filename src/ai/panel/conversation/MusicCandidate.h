#pragma once

#include "ai/service/AISuggestion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

struct ChatSession;

// A generated song or edit offered for review before it changes the song.
struct MusicCandidate
{
    juce::String id;
    juce::String title;
    juce::String metaLine;
    juce::String prompt;
    std::vector<AISuggestion> suggestions;
    juce::String previewTabId;
    std::function<void()> onApplied;
    bool arrangeEdit = false;
    juce::String quorEditBaseline;
    bool notationPreview = false;
    bool newSongFork = true;
    juce::String markerText;
    std::vector<float> waveAmps;
    int markerEnd = -1;
    int markerRevision = -1;
};

// The chat-session artifact of type "music_candidate" (prompt cut at 500 characters).
juce::var musicCandidateToArtifact (const MusicCandidate& candidate, int afterTurnIndex);
// Reads an artifact into a default-constructed candidate; true when it is a usable candidate.
bool musicCandidateFromArtifact (const juce::var& artifact, MusicCandidate& candidate, int& afterTurnIndex);

// Candidates for a session that has no artifacts yet, taken from history entries (newest first)
// whose prompt starts one of the session's user turns: at most 4, returned oldest first with the
// turn count after which each is shown.
std::vector<std::pair<MusicCandidate, int>> collectLegacyCandidates (const ChatSession& session,
                                                                     const juce::Array<juce::var>& historyEntries);
