#pragma once

#include "ai/service/AIComposeResult.h"

#include <vector>

struct RecentInstrument;

// The readers that turn a model's reply into suggestions. Replies are untrusted text: every reader
// is linear in the reply, reads a reply over 8,000,000 characters as empty, never throws and keeps
// no state between calls (any thread, several at once). Readers that compute ticks write them
// within 0..maxProjectTick; one reply expands into at most 1,000,000 notes and 20,000 clips, a
// lane phrase holds at most 65,536 events and one reply makes at most 1,000,000 of them (copies of
// derived phrases included), a Markdown notes table reads 64 columns and a Markdown reply names at
// most 256 distinct detail and column properties, a JSON reply 4,096 distinct keys. What lies beyond those limits is dropped like
// unreadable input.

// Trimmed; a fence that opens the text loses its first line and a closing fence.
juce::String stripCodeFence (const juce::String& text);
// CR LF, then any lone CR, become LF.
juce::String normalizeLineEndings (const juce::String& text);
// "edit_in_place", "append_continuation", "add_accompaniment", "new_song" or empty.
juce::String readDeclaredIntent (const juce::String& reply);

// The JSON suggestion list: the reply, else its first "{" to last "}", else its first "[" to last "]".
std::vector<AISuggestion> parseJsonSuggestions (const juce::String& reply);

// True when some ADD_NOTES or REPLACE_NOTES carries notes; error is always rewritten (empty on true).
bool suggestionsContainPlayableNotes (const std::vector<AISuggestion>& suggestions, juce::String& error);

// Trimmed, one pair of matching surrounding double or single quotes removed, trimmed again.
juce::String trimUnquote (const juce::String& text);
// One of "drums", "melody", "chords", "pad", "bass", "other".
juce::String normalizeTrackRole (const juce::String& word);

// "# VLMX_SUGGESTIONS" / "# VLMX_BLUEPRINT" documents of "## Suggestion" blocks; ticks as written.
std::vector<AISuggestion> parseMarkdownSuggestions (const juce::String& reply);
juce::StringArray splitMarkdownTableRow (const juce::String& line);
juce::var parseScalarValue (const juce::String& text);

namespace CompactPitch
{
std::vector<AISuggestion> parse (const juce::String& reply, int projectPpq);
}

// The lane score; favourites' display labels are recognised as instrument specs.
std::vector<AISuggestion> parseLaneScore (const juce::String& reply, int projectPpq,
                                          const std::vector<RecentInstrument>& recentInstruments);

struct MidiCsvRepairResult
{
    std::vector<AISuggestion> suggestions;
    bool incomplete = false;   // part of the reply had to be dropped
};

// Strict reading of a MIDICSV song; on failure an empty list and, when asked for,
// "Invalid or incomplete MIDICSV at line <n>." in diagnostic.
std::vector<AISuggestion> parseMidiCsv (const juce::String& text, int projectPpq, juce::String* diagnostic = nullptr);
// The longest leading run of complete tracks, renumbered and put in time order, that reads cleanly.
MidiCsvRepairResult repairMidiCsv (const juce::String& text, int projectPpq);

// The readers of the format's row, in order, until one gives a list (midiCsv: MIDICSV only).
std::vector<AISuggestion> parseComposeReply (const juce::String& reply, ComposeFormat format, int ppq,
                                             const std::vector<RecentInstrument>& recentInstruments);
// The reply as a compose result: suggestions, intent, local MIDICSV repair, warning or error.
AIComposeResult recoverComposeReply (const juce::String& reply, ComposeFormat format, int ppq,
                                     const std::vector<RecentInstrument>& recentInstruments);
