#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class MusicProject;
struct AISuggestion;

// Window-free text rules of the AI panel's conversation: turn labels, long-run breaking,
// transcript trimming, the reply display filter, stream status stages and the small request
// helpers. Any thread unless noted.

// The prefix written before a turn's text ("✕ " for errors, "[role]\n" for unknown roles, ...).
juce::String transcriptRoleLabel (const juce::String& role);

// The text with "\r" (a line end the transcript may break anew) inserted after every 64
// consecutive non-white-space characters.
juce::String breakLongRuns (const juce::String& text);

// Transcript trimming: at most 24000 characters, the older part replaced by a marker.
constexpr int transcriptTrimLimit = 24000;
juce::String trimmedTranscriptText (const juce::String& text);
// User ranges after `shift` characters were cut from the front: moved back, clamped at 0,
// ranges that end at or before 0 removed.
void shiftTranscriptRanges (std::vector<juce::Range<int>>& ranges, int shift);

// Index of the first turn a rebuilt transcript shows, from the turns' lengths (oldest first):
// at most the last 40, taken back from the newest while their cost stays below 24000.
int firstShownTurnIndex (const std::vector<int>& turnLengths);

// The reply without its tool-call JSON blocks (and their fences); the text unchanged when it
// holds none. The streaming form also hides a block or fence that has only begun to arrive.
juce::String stripToolCallJson (const juce::String& text, bool streaming);

// Stream status stages.
juce::String toolDisplayName (const juce::String& toolName);
// The wording of a stage for a request serial; a stage outside the phrase groups unchanged.
// The phrase table is built once on first use (thread-safe).
juce::String rotatingStatusPhrase (const juce::String& stageText, int serial);

struct StreamStatusClass
{
    enum Kind { none, stage, detail };
    Kind kind = none;
    juce::String text;
};
// Reduces a status text (one-line JSON event or plain phrase) to a stage text or a detail line.
StreamStatusClass classifyStreamStatus (const juce::String& statusText, bool composingTurn);

// Request helpers.
// A copy of the project holding only the given tracks, in order, in a single tab.
std::unique_ptr<MusicProject> makeSingleTabProject (const MusicProject& source, const std::vector<int>& trackIndices);
juce::String suggestionTrackReference (const AISuggestion& suggestion);
int countDrumPatternSteps (const juce::var& row);

// One stage of an open streamed turn, oldest first in the panel's list.
struct ProgressStep
{
    juce::String label;  // stage text as shown
    juce::String detail; // second line, empty for none
    int state = 0;       // 0 running, 1 done
    double startMs = 0;  // millisecond counter when the step began
    double endMs = 0;    // when it ended; 0 while running
};

// Duration of a progress step: "9.5s" below 10 s, whole seconds ("12s") from 10 s on.
juce::String progressDurationText (double elapsedMs);

// Progress counters of a MIDI-CSV answer streaming in; never shown as text itself.
struct MidiCsvCounters
{
    int csvTrackCount = 0;
    int csvNoteCount = 0;
    int csvTicksPerQuarter = 480;
    int csvLastNoteTick = 0;
    juce::String csvTrackTitle;
    juce::String csvLineBuffer; // unfinished line carried to the next chunk
    juce::int64 csvBytesReceived = 0;

    void consume (const juce::String& chunk);
    // Bars up to the last counted note (64-bit: a hostile ticks-per-quarter cannot overflow).
    juce::int64 bars() const;
    // "receiving data (1.5KB)" before any track or note, else "track 2 \"Bass\", up to bar 4".
    juce::String progressText (bool japanese) const;
};

// The closing line of a streamed turn ("✓ Composed 2 tracks, 4 bars (12s)", "✓ 5s"), or empty.
juce::String streamCompletionLine (const MidiCsvCounters& counters, juce::int64 seconds, bool japanese);

// "VLMX_" answers (generated scores) are replaced by a short note of their length.
juce::String replaceGeneratedScoreAnswer (const juce::String& answer);

// The cancel check handed to the Quor transport: reads the request's Stop flag. Any thread.
std::function<bool()> makeQuorCancelCheck (std::shared_ptr<std::atomic<bool>> cancelFlag);
