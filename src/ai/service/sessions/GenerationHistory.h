#pragma once

#include "ai/service/AISuggestion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

// The AI generation history: "ai-generation-history.json" (newest entry first, at most
// maxEntries), the full replies in "ai-responses" and the parsed edits in
// "ai-history-suggestions", all in the application-data folder. Message thread only.
namespace GenerationHistory
{
constexpr int maxEntries = 100;
constexpr int promptLimit = 500;
constexpr int replyLimit = 2000;
// The most a read of the history or of one of its suggestion files takes.
constexpr juce::int64 maxHistoryFileBytes = 64 << 20;

juce::File historyFile();
juce::File responsesFolder();
juce::File suggestionsFolder();

// The text cut to maxChars characters and "\n...[truncated]...", or unchanged when not longer.
juce::String truncateWithMarker (const juce::String& text, int maxChars);

// Local time in ISO 8601 with milliseconds and the UTC offset ("Z" when it is zero).
juce::String timestampText (juce::int64 msSince1970);

// A reply file in "ai-responses": only names ending ".txt", at most 80 characters, made of
// 0-9, a-f, A-F, '-', '.', 't' and 'x'. Anything else is no file.
juce::File resolveResponseFile (const juce::String& name);

// A side-file name taken from an entry is used only when createLegalFileName leaves it as it is.
bool isLegalSideFileName (const juce::String& name);

juce::var suggestionToJson (const AISuggestion& suggestion);
juce::var suggestionsToJson (const std::vector<AISuggestion>& suggestions);

// The entry's edits: its "suggestions" array, else its legal "suggestionsFile"; actions trimmed,
// empty ones dropped.
std::vector<AISuggestion> loadHistorySuggestions (const juce::var& entry);

// Moves an entry's inline "suggestions" into the next free "suggestions[N].json"; true when the
// entry changed. A failed write leaves it inline.
bool moveInlineSuggestionsToFile (juce::var& entry);

// The file's single-line text (at most 15 decimals).
juce::String historyFileText (const juce::Array<juce::var>& entries, juce::int64 nowMs);
}

// The one list of history entries behind every AI panel of the process, so that a save by one
// panel never drops what another recorded. Panels subscribe to hear of every change.
class GenerationHistoryStore
{
public:
    static GenerationHistoryStore& instance();

    // Reads the file: the root's "entries" or a bare array, objects only. A missing file gives no
    // entries; an unreadable one gives none and is set aside as ".unreadable[.N]". True when it existed.
    bool load();
    bool save (juce::int64 nowMs) const;
    const juce::Array<juce::var>& getEntries() const noexcept { return entries; }
    juce::Array<juce::var>& getEntries() noexcept { return entries; }
    // Moves inline edits of every entry to side files; saves when any moved.
    void migrateInlineSuggestions (juce::int64 nowMs);
    // Puts the entry in front and trims to maxEntries (deleting the removed entries' legal
    // suggestions files; reply files stay). Does not save.
    void insertFront (const juce::var& entry);
    // The entry with this "id", or null.
    juce::DynamicObject* findEntry (const juce::String& id) const;

    int subscribe (std::function<void()> onChange);
    void unsubscribe (int token);
    void notifyChanged();

private:
    juce::Array<juce::var> entries;
    std::map<int, std::function<void()>> subscribers;
    int nextToken = 1;
};

// Age texts of the session list and the history list; nowMs is the caller's clock.
juce::String formatSessionAge (juce::int64 updatedMs, juce::int64 nowMs);
juce::String formatSessionAge (juce::int64 updatedMs);
juce::String formatHistoryAge (const juce::String& isoTime, juce::int64 nowMs);
juce::String formatHistoryAge (const juce::String& isoTime);
