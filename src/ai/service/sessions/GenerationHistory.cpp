#include "ai/service/sessions/GenerationHistory.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "model/AtomicFile.h"

#include <algorithm>

namespace GenerationHistory
{
juce::File historyFile() { return appDataDirectory().getChildFile ("ai-generation-history.json"); }
juce::File responsesFolder() { return appDataDirectory().getChildFile ("ai-responses"); }
juce::File suggestionsFolder() { return appDataDirectory().getChildFile ("ai-history-suggestions"); }

juce::String truncateWithMarker (const juce::String& text, int maxChars)
{
    if (text.length() <= maxChars)
        return text;
    return text.substring (0, maxChars) + "\n...[truncated]...";
}

juce::String timestampText (juce::int64 msSince1970)
{
    return juce::Time (msSince1970).toISO8601 (true);
}

juce::File resolveResponseFile (const juce::String& name)
{
    if (name.isEmpty() || name.length() > 80 || ! name.endsWith (".txt")
        || ! name.containsOnly ("0123456789abcdefABCDEF-.tx"))
        return {};
    return responsesFolder().getChildFile (name);
}

bool isLegalSideFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && juce::File::createLegalFileName (name) == name;
}

juce::var suggestionToJson (const AISuggestion& suggestion)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", suggestion.action);
    if (suggestion.trackId.isNotEmpty())
        object->setProperty ("trackId", suggestion.trackId);
    if (suggestion.clipId.isNotEmpty())
        object->setProperty ("clipId", suggestion.clipId);
    object->setProperty ("details", suggestion.details.getDynamicObject() != nullptr ? suggestion.details : juce::var (new juce::DynamicObject()));
    return juce::var (object);
}

juce::var suggestionsToJson (const std::vector<AISuggestion>& suggestions)
{
    juce::Array<juce::var> list;
    for (const auto& s : suggestions)
        list.add (suggestionToJson (s));
    return list;
}

std::vector<AISuggestion> loadHistorySuggestions (const juce::var& entry)
{
    std::vector<AISuggestion> result;
    if (entry.getDynamicObject() == nullptr)
        return result;

    juce::var list = entry.getProperty ("suggestions", {});
    if (! list.isArray())
    {
        list = juce::var();
        const auto name = entry.getProperty ("suggestionsFile", {}).toString();
        if (isLegalSideFileName (name))
        {
            const auto file = suggestionsFolder().getChildFile (name);
            if (file.existsAsFile())
                list = JsonReader::parseFile (file, maxHistoryFileBytes).value;
        }
    }
    if (auto* array = list.getArray())
    {
        for (const auto& item : *array)
        {
            if (item.getDynamicObject() == nullptr)
                continue;
            AISuggestion s;
            s.action = item.getProperty ("action", {}).toString().trim();
            s.trackId = item.getProperty ("trackId", {}).toString();
            s.clipId = item.getProperty ("clipId", {}).toString();
            s.details = item.hasProperty ("details") ? item.getProperty ("details", {}) : juce::var (new juce::DynamicObject());
            if (s.action.isNotEmpty())
                result.push_back (std::move (s));
        }
    }
    return result;
}

bool moveInlineSuggestionsToFile (juce::var& entry)
{
    auto* object = entry.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("suggestions"))
        return false;
    const auto folder = suggestionsFolder();
    if (! folder.createDirectory())
        return false;

    auto file = folder.getChildFile ("suggestions.json");
    for (int n = 2; file.exists(); ++n)
        file = folder.getChildFile ("suggestions" + juce::String (n) + ".json");

    const auto text = juce::JSON::toString (object->getProperty ("suggestions"), true, 15);
    if (! writeTextFileAtomically (file, text))
        return false;
    object->setProperty ("suggestionsFile", file.getFileName());
    object->removeProperty ("suggestions");
    return true;
}

juce::String historyFileText (const juce::Array<juce::var>& entries, juce::int64 nowMs)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("entries", entries);
    root->setProperty ("updatedAt", timestampText (nowMs));
    return juce::JSON::toString (juce::var (root), true, 15);
}
} // namespace GenerationHistory

//==============================================================================
GenerationHistoryStore& GenerationHistoryStore::instance()
{
    static GenerationHistoryStore store;
    return store;
}

bool GenerationHistoryStore::load()
{
    entries.clear();
    const auto file = GenerationHistory::historyFile();
    // Whatever stands there is read or set aside (existsAsFile denies a socket).
    if (! file.exists() && ! file.isSymbolicLink())
        return false;
    const auto parsed = JsonReader::parseStoreFile (file, GenerationHistory::maxHistoryFileBytes, "[AIHistory]");
    const auto list = parsed.value.getDynamicObject() != nullptr ? parsed.value.getProperty ("entries", {}) : parsed.value;
    if (! parsed.ok())
        return true;
    if (! list.isArray())
    {
        // The next save would replace what it held: keep it under a free name.
        if (setAsideUnreadableStore (file) == juce::File())
            juce::Logger::writeToLog ("[AIHistory] could not set the unreadable history file aside");
        return true;
    }
    for (const auto& item : *list.getArray())
        if (item.getDynamicObject() != nullptr)
            entries.add (item);
    return true;
}

bool GenerationHistoryStore::save (juce::int64 nowMs) const
{
    return writeTextFileAtomically (GenerationHistory::historyFile(), GenerationHistory::historyFileText (entries, nowMs));
}

void GenerationHistoryStore::migrateInlineSuggestions (juce::int64 nowMs)
{
    bool changed = false;
    for (auto& entry : entries)
        changed = GenerationHistory::moveInlineSuggestionsToFile (entry) || changed;
    if (changed)
        save (nowMs);
}

void GenerationHistoryStore::insertFront (const juce::var& entry)
{
    entries.insert (0, entry);
    while (entries.size() > GenerationHistory::maxEntries)
    {
        const auto removed = entries.getLast();
        entries.removeLast();
        const auto name = removed.getProperty ("suggestionsFile", {}).toString();
        if (GenerationHistory::isLegalSideFileName (name))
            GenerationHistory::suggestionsFolder().getChildFile (name).deleteFile();
    }
}

juce::DynamicObject* GenerationHistoryStore::findEntry (const juce::String& id) const
{
    if (id.isEmpty())
        return nullptr;
    for (const auto& entry : entries)
        if (entry.getProperty ("id", {}).toString() == id)
            return entry.getDynamicObject();
    return nullptr;
}

int GenerationHistoryStore::subscribe (std::function<void()> onChange)
{
    const int token = nextToken++;
    subscribers[token] = std::move (onChange);
    return token;
}

void GenerationHistoryStore::unsubscribe (int token) { subscribers.erase (token); }

void GenerationHistoryStore::notifyChanged()
{
    // A copy: a subscriber may subscribe or leave while it is told.
    const auto current = subscribers;
    for (const auto& [token, callback] : current)
        if (subscribers.count (token) != 0 && callback)
            callback();
}

//==============================================================================
juce::String formatSessionAge (juce::int64 updatedMs, juce::int64 nowMs)
{
    const auto s = std::max<juce::int64> (0, (nowMs - updatedMs) / 1000);
    if (s < 60)
        return "Just now";
    if (s < 3600)
        return juce::String (s / 60) + " min ago";
    if (s < 86400)
        return juce::String (s / 3600) + " hr ago";
    if (s < 172800)
        return "Yesterday";
    return juce::String (s / 86400) + " days ago";
}

juce::String formatSessionAge (juce::int64 updatedMs)
{
    return formatSessionAge (updatedMs, juce::Time::currentTimeMillis());
}

juce::String formatHistoryAge (const juce::String& isoTime, juce::int64 nowMs)
{
    const auto time = juce::Time::fromISO8601 (isoTime);
    if (time.toMilliseconds() <= 0)
        return isoTime;
    const auto s = std::max<juce::int64> (0, (nowMs - time.toMilliseconds()) / 1000);
    if (s < 60)
        return juce::String (s) + " sec ago";
    if (s < 3600)
        return juce::String (s / 60) + " min ago";
    if (s < 86400)
        return juce::String (s / 3600) + " hours ago";
    if (s < 2592000)
        return juce::String (s / 86400) + " days ago";
    return time.toString (true, true, false, true);
}

juce::String formatHistoryAge (const juce::String& isoTime)
{
    return formatHistoryAge (isoTime, juce::Time::currentTimeMillis());
}
