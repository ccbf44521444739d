#include "ChatSessionStore.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "core/StoreWriteNotice.h"
#include "model/AtomicFile.h"

#include <algorithm>

namespace
{
const char* const fileName = "chat-sessions.json";

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

// A JSON object (juce::var counts arrays as objects too).
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[ChatSessionStore] " + text);
}

// Index of the first occurrence of any of the needles at or after minIndex, or -1.
int firstCut (const juce::String& text, std::initializer_list<const char*> needles, bool ignoreCase, int minIndex)
{
    int best = -1;
    for (const auto* needle : needles)
    {
        const auto n = juce::String::fromUTF8 (needle);
        const auto at = ignoreCase ? text.indexOfIgnoreCase (n) : text.indexOf (n);
        if (at >= minIndex && (best < 0 || at < best))
            best = at;
    }
    return best;
}

bool hasCharacterAbove2FFF (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p > 0x2FFF)
            return true;
    return false;
}

juce::String capWithEllipsis (const juce::String& text, int cap)
{
    if (text.length() <= cap)
        return text;
    return text.substring (0, cap).trim() + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

// A turn past the size limit keeps its first maxTurnBytes (whole characters) and says that it was
// shortened: every save writes the whole history, and one huge reply would make each take seconds.
juce::String withinTurnLimit (const juce::String& text)
{
    const auto bytes = text.getNumBytesAsUTF8();
    if (bytes <= ChatSessionStore::maxTurnBytes)
        return text;
    const auto* utf8 = text.toRawUTF8();
    size_t kept = ChatSessionStore::maxTurnBytes;
    while (kept > 0 && (static_cast<unsigned char> (utf8[kept]) & 0xc0) == 0x80)
        --kept; // not inside a character
    return juce::String::fromUTF8 (utf8, (int) kept) + "\n\n"
           + uiText ("[Shortened for the chat history: the full text had %1 bytes.]", "[チャット履歴用に短縮しました。元の長さは %1 バイトでした。]")
                 .replace ("%1", juce::String ((juce::int64) bytes));
}

// Drops the first turns beyond the limit in one cut; artifacts tied to a turn move down with it
// (not below 0).
void trimTurns (ChatSession& session)
{
    const auto excess = (int) session.turns.size() - ChatSessionStore::maxTurns;
    if (excess <= 0)
        return;
    session.turns.erase (session.turns.begin(), session.turns.begin() + excess);
    for (auto& artifact : session.artifacts)
        if (auto* object = artifact.getDynamicObject())
        {
            const auto index = (int) object->getProperty ("afterTurnIndex");
            object->setProperty ("afterTurnIndex", juce::jmax (0, index - excess));
        }
}

void trimArtifacts (ChatSession& session)
{
    if (const auto excess = session.artifacts.size() - ChatSessionStore::maxArtifacts; excess > 0)
        session.artifacts.removeRange (0, excess);
}

const ChatTurn* firstUserTurn (const ChatSession& session)
{
    for (const auto& turn : session.turns)
        if (turn.role == "user")
            return &turn;
    return nullptr;
}

// A file that cannot be read would be replaced by the next save; keep it under a free name.
void setAsideUnreadableFile (const juce::File& file)
{
    auto kept = file.getSiblingFile (juce::String (fileName) + ".unreadable");
    for (int n = 2; kept.exists(); ++n)
        kept = file.getSiblingFile (juce::String (fileName) + ".unreadable." + juce::String (n));

    if (file.moveFileTo (kept))
        log ("Kept the unreadable file as " + kept.getFileName() + ".");
    else
        log ("Could not set the unreadable file aside; it is left untouched until the next save.");
}
} // namespace

//==============================================================================
bool ChatSession::matchesQuery (const juce::String& query, int lastTurns, int maxChars) const
{
    const auto q = query.trim().toLowerCase();
    if (q.isEmpty() || title.toLowerCase().contains (q))
        return true;

    const auto count = (int) turns.size();
    const auto first = juce::jmax (0, count - juce::jmax (0, lastTurns));
    const auto chars = juce::jmax (0, maxChars);
    for (int i = first; i < count; ++i)
        if (turns[(size_t) i].text.substring (0, chars).toLowerCase().contains (q))
            return true;
    return false;
}

//==============================================================================
juce::String titleFromPrompt (const juce::String& input)
{
    auto text = input.trim().upToFirstOccurrenceOf ("\n", false, false);
    text = text.replaceCharacters ("\r\n\t", "   ").replace ("**", "").replace ("__", "").replace ("`", "").trim();
    while (text.contains ("  "))
        text = text.replace ("  ", " ");

    static const char* const fillers[] = { "なんか", "ええと", "あの", "ちょっと", "というか" };
    const auto fillerTrim = juce::String::fromUTF8 (" 、,。.-:：");
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto* filler : fillers)
        {
            const auto f = juce::String::fromUTF8 (filler);
            if (text.startsWith (f))
            {
                text = text.substring (f.length()).trimCharactersAtStart (fillerTrim);
                removed = true;
                break;
            }
        }
    }

    const auto sentenceEnd = firstCut (text, { "。", "！", "？", "\n" }, false, 8);
    if (sentenceEnd >= 0)
        text = text.substring (0, sentenceEnd);

    for (const auto* ending : { "してください", "して下さい", "してほしい", "して欲しい", "お願いします", "お願い" })
    {
        const auto e = juce::String::fromUTF8 (ending);
        if (text.endsWith (e))
            text = text.dropLastCharacters (e.length()).trim();
    }

    text = text.trimCharactersAtStart (juce::String::fromUTF8 (" #*-0123456789.)]）:："))
               .trimCharactersAtEnd (juce::String::fromUTF8 (" 、,。.!！?？:："));

    int cap = 24;
    if (! hasCharacterAbove2FFF (text))
    {
        static const char* const leads[] = { "please ", "can you ", "could you ", "would you ", "help me ", "generate ",
                                             "create ", "make ", "compose ", "write ", "build ", "design ", "fix ",
                                             "change ", "update " };
        for (bool removed = true; removed;)
        {
            removed = false;
            for (const auto* lead : leads)
                if (text.startsWithIgnoreCase (lead))
                {
                    text = text.substring ((int) std::strlen (lead)).trim();
                    removed = true;
                    break;
                }
        }

        for (const auto* article : { "a ", "an ", "the " })
            if (text.startsWithIgnoreCase (article))
            {
                text = text.substring ((int) std::strlen (article)).trim();
                break;
            }

        auto cut = firstCut (text, { ",", ";", ":" }, false, 8);
        const auto wordCut = firstCut (text, { " as ", " with ", " using ", " that ", " so that ", " and then ", " for me" }, true, 8);
        if (wordCut >= 0 && (cut < 0 || wordCut < cut))
            cut = wordCut;
        if (cut >= 0)
            text = text.substring (0, cut).trim();

        if (text.isNotEmpty())
            text = text.substring (0, 1).toUpperCase() + text.substring (1);

        auto words = juce::StringArray::fromTokens (text, " ", "");
        words.removeEmptyStrings();
        if (words.size() > 6)
        {
            words.removeRange (6, words.size() - 6);
            text = words.joinIntoString (" ");
        }
        cap = 42;
    }

    text = capWithEllipsis (text, cap);
    return text.isEmpty() ? juce::String::fromUTF8 ("新しい会話") : text;
}

juce::String cleanGeneratedTitle (const juce::String& replyText)
{
    auto lines = juce::StringArray::fromLines (replyText.trim());
    juce::String line;
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isNotEmpty())
        {
            line = lines[i].trim();
            break;
        }

    for (const auto* label : { "title:", "Title:", "タイトル:", "タイトル：", "件名:", "件名：" })
    {
        const auto l = juce::String::fromUTF8 (label);
        if (line.startsWith (l))
            line = line.substring (l.length()).trim();
    }

    line = line.replace ("**", "").replace ("`", "").trimCharactersAtStart ("#-* ").trim();

    const auto quotes = juce::String::fromUTF8 ("\"'「」『』“”‘’");
    line = line.trimCharactersAtStart (quotes).trimCharactersAtEnd (quotes + juce::String::fromUTF8 ("。.!！"));
    return capWithEllipsis (line, 40).trim();
}

juce::String previewTitle (const juce::String& text)
{
    const auto line = text.trim().upToFirstOccurrenceOf ("\n", false, false);
    return line.length() > 28 ? line.substring (0, 28) + "..." : line;
}

juce::String defaultChatTitle (int count)
{
    return uiText ("Chat %1", "チャット %1").replace ("%1", juce::String (count + 1));
}

ChatSession chatSessionFromVar (const juce::var& value)
{
    ChatSession session;
    auto* object = value.getDynamicObject();
    if (object == nullptr)
        return session;

    session.id = object->getProperty ("id").toString();
    session.title = object->getProperty ("title").toString();
    const bool hasAutoTitle = object->hasProperty ("autoTitle");
    if (hasAutoTitle)
        session.autoTitle = (bool) object->getProperty ("autoTitle");
    session.createdMs = (juce::int64) object->getProperty ("createdMs");
    session.updatedMs = (juce::int64) object->getProperty ("updatedMs");
    if (session.updatedMs <= 0)
        session.updatedMs = session.createdMs;

    if (const auto* turns = object->getProperty ("turns").getArray())
        for (const auto& turn : *turns)
        {
            ChatTurn t;
            if (isJsonObject (turn))
            {
                t.role = turn["role"].toString();
                t.text = turn["text"].toString();
            }
            session.turns.push_back (t);
        }

    if (const auto* artifacts = object->getProperty ("artifacts").getArray())
        for (const auto& artifact : *artifacts)
            if (isJsonObject (artifact))
                session.artifacts.add (artifact);

    const auto* firstUser = firstUserTurn (session);
    if (! hasAutoTitle)
    {
        if (session.title.startsWithIgnoreCase ("Chat "))
            session.autoTitle = true;
        else
            session.autoTitle = firstUser != nullptr && session.title == previewTitle (firstUser->text);
    }
    if (session.autoTitle && firstUser != nullptr)
        session.title = titleFromPrompt (firstUser->text);
    return session;
}

juce::var chatSessionToVar (const ChatSession& session)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", session.id);
    object->setProperty ("title", session.title);
    object->setProperty ("autoTitle", session.autoTitle);
    object->setProperty ("createdMs", session.createdMs);
    object->setProperty ("updatedMs", session.updatedMs);

    juce::Array<juce::var> turns;
    for (const auto& turn : session.turns)
    {
        auto* t = new juce::DynamicObject();
        t->setProperty ("role", turn.role);
        t->setProperty ("text", turn.text);
        turns.add (juce::var (t));
    }
    object->setProperty ("turns", turns);

    juce::Array<juce::var> artifacts;
    for (const auto& artifact : session.artifacts)
        if (isJsonObject (artifact))
            artifacts.add (artifact);
    object->setProperty ("artifacts", artifacts);
    return juce::var (object);
}

//==============================================================================
ChatSessionStore& ChatSessionStore::instance()
{
    static ChatSessionStore store;
    return store;
}

juce::File ChatSessionStore::getFile()
{
    return appDataDirectory().getChildFile (fileName);
}

void ChatSessionStore::load()
{
    sessions.clear();
    activeSessionId.clear();

    const auto file = getFile();
    if (! file.existsAsFile())
        return;

    juce::MemoryBlock bytes;
    size_t textSize = 0;
    JsonReader::Parsed parsed;
    if (const auto failure = JsonReader::loadFileForReading (file, bytes, textSize); failure.isNotEmpty())
    {
        log ("chat-sessions.json could not be read (" + failure + "); starting empty.");
        setAsideUnreadableFile (file);
        return;
    }
    parsed = JsonReader::readInPlace (bytes.getData(), textSize);
    if (! parsed.ok() || ! parsed.document.root())
    {
        log ("Failed to parse chat-sessions.json; starting empty.");
        setAsideUnreadableFile (file);
        return;
    }
    const auto root = parsed.document.root();
    if (! root.isObject())
    {
        log ("chat-sessions.json root is not an object; starting empty.");
        setAsideUnreadableFile (file);
        return;
    }

    // Only the sessions that survive pruning are converted: a session's id and creation time are
    // read from the parsed text, the same values its conversion would give, and the oldest past
    // maxSessions are left unread.
    struct Listed
    {
        JsonReader::Value value;
        juce::int64 createdMs = 0;
    };
    std::vector<Listed> listed;
    const auto list = root["sessions"];
    listed.reserve ((size_t) list.size());
    for (const auto element : list)
    {
        if (! element.isObject() || element["id"].toVar().toString().isEmpty())
            continue;
        listed.push_back ({ element, (juce::int64) element["createdMs"].toVar() });
    }
    std::vector<bool> dropped (listed.size(), false);
    if (listed.size() > (size_t) maxSessions)
    {
        std::vector<size_t> byAge (listed.size());
        for (size_t i = 0; i < byAge.size(); ++i)
            byAge[i] = i;
        std::stable_sort (byAge.begin(), byAge.end(), [&listed] (size_t a, size_t b) { return listed[a].createdMs < listed[b].createdMs; });
        for (size_t i = 0; i < listed.size() - (size_t) maxSessions; ++i)
            dropped[byAge[i]] = true;
    }

    for (size_t i = 0; i < listed.size(); ++i)
    {
        if (dropped[i])
            continue;
        auto session = chatSessionFromVar (listed[i].value.toVar());
        trimTurns (session);
        trimArtifacts (session);
        sessions.push_back (std::move (session));
    }

    // The file's "activeSessionId" is not read back: no session is active after loading.
    pruneSessions();
}

void ChatSessionStore::save() const
{
    const auto folder = appDataDirectory();
    if (const auto made = folder.createDirectory(); made.failed() && ! folder.isDirectory())
    {
        StoreWriteNotice::reportFailure (StoreWriteNotice::Road::chatHistory, made.getErrorMessage());
        return;
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("activeSessionId", activeSessionId);
    juce::Array<juce::var> list;
    for (const auto& session : sessions)
        list.add (chatSessionToVar (session));
    root->setProperty ("sessions", list);

    // JSON::toString breaks lines with CR LF; the bytes form keeps them as they are.
    const auto text = juce::JSON::toString (juce::var (root), false, 15);
    const auto utf8 = text.toRawUTF8();
    juce::String reason;
    if (writeBytesFileAtomically (folder.getChildFile (fileName), utf8, std::strlen (utf8), reason))
        StoreWriteNotice::reportSuccess (StoreWriteNotice::Road::chatHistory);
    else
        StoreWriteNotice::reportFailure (StoreWriteNotice::Road::chatHistory, reason);
}

juce::String ChatSessionStore::createSession (const juce::String& title)
{
    ChatSession session;
    session.id = juce::Uuid().toString();
    const auto trimmed = title.trim();
    session.title = trimmed.isNotEmpty() ? trimmed : defaultChatTitle ((int) sessions.size());
    session.autoTitle = trimmed.isEmpty();
    session.createdMs = session.updatedMs = nowMs();

    const auto id = session.id;
    sessions.push_back (std::move (session));
    pruneSessions();
    activeSessionId = id;
    save();
    return id;
}

void ChatSessionStore::pruneSessions()
{
    const auto excess = sessions.size() > (size_t) maxSessions ? sessions.size() - (size_t) maxSessions : 0;
    if (excess == 0)
        return;

    // The oldest by creation go, the earlier of equal times first: one sort of the positions and
    // one pass that keeps the order of the rest.
    std::vector<size_t> byAge (sessions.size());
    for (size_t i = 0; i < byAge.size(); ++i)
        byAge[i] = i;
    std::stable_sort (byAge.begin(), byAge.end(), [this] (size_t a, size_t b) { return sessions[a].createdMs < sessions[b].createdMs; });
    std::vector<bool> dropped (sessions.size(), false);
    for (size_t i = 0; i < excess; ++i)
    {
        dropped[byAge[i]] = true;
        if (sessions[byAge[i]].id == activeSessionId)
            activeSessionId.clear();
    }
    size_t kept = 0;
    for (size_t i = 0; i < sessions.size(); ++i)
        if (! dropped[i])
            sessions[kept++] = std::move (sessions[i]);
    sessions.erase (sessions.begin() + (std::ptrdiff_t) kept, sessions.end());
}

bool ChatSessionStore::deleteSession (const juce::String& id)
{
    const auto it = std::find_if (sessions.begin(), sessions.end(), [&] (const ChatSession& s) { return s.id == id; });
    if (it == sessions.end())
        return false;
    sessions.erase (it);
    if (activeSessionId == id)
        activeSessionId.clear();
    save();
    return true;
}

ChatSession* ChatSessionStore::findSession (const juce::String& id)
{
    for (auto& session : sessions)
        if (session.id == id)
            return &session;
    return nullptr;
}

const ChatSession* ChatSessionStore::findSession (const juce::String& id) const
{
    return const_cast<ChatSessionStore*> (this)->findSession (id);
}

void ChatSessionStore::appendTurn (const juce::String& id, const juce::String& role, const juce::String& text)
{
    auto* session = findSession (id);
    if (session == nullptr)
        return;

    if (role == "user" && session->turns.empty() && session->autoTitle)
        session->title = titleFromPrompt (text);

    session->turns.push_back ({ role, withinTurnLimit (text) });
    session->updatedMs = nowMs();
    trimTurns (*session);
    save();
}

bool ChatSessionStore::upsertArtifact (const juce::String& id, const juce::var& artifact)
{
    auto* session = findSession (id);
    if (session == nullptr || ! isJsonObject (artifact) || artifact["id"].toString().trim().isEmpty())
        return false;

    // A copy: later index shifts must not reach into the caller's object.
    const auto stored = artifact.clone();
    const auto artifactId = artifact["id"].toString();
    bool replaced = false;
    for (auto& existing : session->artifacts)
        if (isJsonObject (existing) && existing["id"].toString() == artifactId)
        {
            existing = stored;
            replaced = true;
            break;
        }
    if (! replaced)
        session->artifacts.add (stored);

    session->updatedMs = nowMs();
    trimArtifacts (*session);
    save();
    return true;
}

bool ChatSessionStore::applyGeneratedTitle (const juce::String& id, const juce::String& replyText)
{
    const auto candidate = cleanGeneratedTitle (replyText);
    auto* session = findSession (id);
    if (session == nullptr || ! session->autoTitle || candidate.isEmpty())
        return false;
    session->title = candidate;
    session->autoTitle = false;
    save();
    return true;
}

bool ChatSessionStore::renameSession (const juce::String& id, const juce::String& title)
{
    auto* session = findSession (id);
    const auto trimmed = title.trim();
    if (session == nullptr || trimmed.isEmpty())
        return false;
    session->title = trimmed;
    session->autoTitle = false;
    session->updatedMs = nowMs();
    save();
    return true;
}

int ChatSessionStore::countSessionsUpdatedBefore (juce::int64 cutoffMs) const
{
    return (int) std::count_if (sessions.begin(), sessions.end(), [cutoffMs] (const ChatSession& s) { return s.updatedMs < cutoffMs; });
}

int ChatSessionStore::removeSessionsUpdatedBefore (juce::int64 cutoffMs)
{
    const auto before = sessions.size();
    sessions.erase (std::remove_if (sessions.begin(), sessions.end(), [cutoffMs] (const ChatSession& s) { return s.updatedMs < cutoffMs; }),
                    sessions.end());
    const auto removed = (int) (before - sessions.size());
    if (removed == 0)
        return 0;
    if (findSession (activeSessionId) == nullptr)
        activeSessionId.clear();
    save();
    return removed;
}

int ChatSessionStore::clearAll()
{
    if (sessions.empty())
        return 0;
    const auto removed = (int) sessions.size();
    sessions.clear();
    activeSessionId.clear();
    save();
    return removed;
}

juce::var turnsToJsonArray (const std::vector<ChatTurn>& turns)
{
    juce::Array<juce::var> array;
    for (const auto& turn : turns)
    {
        if (turn.role == "reasoning")
            continue;
        auto* object = new juce::DynamicObject();
        object->setProperty ("role", turn.role);
        object->setProperty ("text", turn.text);
        array.add (juce::var (object));
    }
    return array;
}
