#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <utility>
#include <vector>

class MusicProject;
struct Track;

// The song as the Quor model sees it. Pure functions of their arguments; any thread that owns
// the project copy.
namespace QuorCommands
{
juce::var encodeCurrentSong (const MusicProject& project);

// Tuples [trackId, absoluteStart, duration, pitch, velocity] of the notes overlapping
// [fromTick, toTick), in clip order then note order.
juce::var encodeTrackNotes (const Track& track, int fromTick, int toTick);

// "latestPrompt", then each "recentConversation" text from the last to the first, one per line.
juce::String promptWithHistory (const juce::var& state);

// Up to 32 distinct finite numbers written in the text, in order of first appearance.
juce::Array<double> extractNumbers (const juce::String& text);

// Successive matches of [-+]?[0-9]+(?:\.[0-9]+)? (leftmost, greedy, as std::regex_search would
// find them) as (offset, length) pairs, in linear time and constant stack. Stops after
// maxMatches matches when that is above 0.
std::vector<std::pair<size_t, size_t>> scanNumberTokens (std::string_view text, size_t maxMatches = 0);
} // namespace QuorCommands
