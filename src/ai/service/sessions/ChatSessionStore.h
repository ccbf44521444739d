#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// One turn of a chat: role as the caller gives it ("user", "assistant", ...) and its text.
struct ChatTurn
{
    juce::String role;
    juce::String text;
};

// The turns as a JSON array of {"role", "text"} objects, oldest first: "reasoning" turns are left
// out and every other turn is kept whole.
juce::var turnsToJsonArray (const std::vector<ChatTurn>& turns);

struct ChatSession
{
    juce::String id;                  // 32 lower-case hex digits for sessions created here
    juce::String title;
    bool autoTitle = true;            // still automatic: a derived title may replace it
    juce::int64 createdMs = 0;        // milliseconds since 1970-01-01 UTC
    juce::int64 updatedMs = 0;        // last change of title, turns or artifacts
    std::vector<ChatTurn> turns;      // oldest first, at most ChatSessionStore::maxTurns
    juce::Array<juce::var> artifacts; // objects with a text "id", oldest first

    // True for an empty (trimmed) query, when the title contains it, or when the first maxChars
    // characters of one of the last lastTurns turns contain it; all compared lower-cased.
    bool matchesQuery (const juce::String& query, int lastTurns, int maxChars) const;
};

// The AI panel's chat sessions, kept in "chat-sessions.json" in the application-data folder.
// Every change is saved at once (setActiveSessionId waits for the next change).
// Message thread only: there is no lock.
class ChatSessionStore
{
public:
    static constexpr int maxSessions = 50;
    static constexpr int maxTurns = 200;
    static constexpr size_t maxTurnBytes = 1024 * 1024; // longer turns are stored shortened, with a note
    static constexpr int maxArtifacts = 32;

    // The process-wide store, created empty on first use.
    static ChatSessionStore& instance();

    // Separate stores are for tests; the program uses instance().
    ChatSessionStore() = default;

    // Replaces the sessions from the file; no session is active afterwards. A file that cannot be
    // read is moved aside ("chat-sessions.json.unreadable", then ".unreadable.2", ...) so that the
    // next save cannot overwrite what it held.
    void load();
    void save() const;

    juce::String createSession (const juce::String& title);
    bool deleteSession (const juce::String& id);
    ChatSession* findSession (const juce::String& id);
    const ChatSession* findSession (const juce::String& id) const;
    void setActiveSessionId (const juce::String& id) { activeSessionId = id; }
    const juce::String& getActiveSessionId() const noexcept { return activeSessionId; }
    const std::vector<ChatSession>& getSessions() const noexcept { return sessions; }

    void appendTurn (const juce::String& id, const juce::String& role, const juce::String& text);
    bool upsertArtifact (const juce::String& id, const juce::var& artifact);
    bool applyGeneratedTitle (const juce::String& id, const juce::String& replyText);
    bool renameSession (const juce::String& id, const juce::String& title);
    int countSessionsUpdatedBefore (juce::int64 cutoffMs) const;
    int removeSessionsUpdatedBefore (juce::int64 cutoffMs);
    int clearAll();

    // appDataDirectory()/chat-sessions.json.
    static juce::File getFile();

private:
    void pruneSessions();

    std::vector<ChatSession> sessions; // creation and file order
    juce::String activeSessionId;      // empty when none

    JUCE_DECLARE_NON_COPYABLE (ChatSessionStore)
};

// Title from a user message: its first line without fillers, polite endings and (for Latin text)
// leading verbs, at most 6 words and 42 characters (24 for CJK text), "新しい会話" when empty.
juce::String titleFromPrompt (const juce::String& text);
// Title from a model's title reply: its last non-blank line without a "Title:" label, markup and
// quotes, at most 40 characters; empty when the reply holds no text.
juce::String cleanGeneratedTitle (const juce::String& replyText);
// The title form of older files: the first line, at most 28 characters then "...".
juce::String previewTitle (const juce::String& text);
ChatSession chatSessionFromVar (const juce::var& value);
juce::var chatSessionToVar (const ChatSession& session);
// "Chat " + (count + 1), in the interface language ("Chat %1" of the table).
juce::String defaultChatTitle (int count);
