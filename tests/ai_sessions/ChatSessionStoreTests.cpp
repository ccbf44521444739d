#include "ai/service/sessions/ChatSessionStore.h"
#include "LogCapture.h"
#include "core/Localisation.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using velmora::test::AppDataTest;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::var artifact (const juce::String& id, const juce::var& afterTurnIndex = {})
{
    auto v = object ({ { "id", id }, { "kind", "candidate" } });
    if (! afterTurnIndex.isVoid())
        v.getDynamicObject()->setProperty ("afterTurnIndex", afterTurnIndex);
    return v;
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class ChatSessionStoreTest : public AppDataTest
{
protected:
    juce::File file() const { return appData().getChildFile ("chat-sessions.json"); }

    void writeFile (const juce::String& text) const
    {
        appData().createDirectory();
        file().replaceWithText (text);
    }
};

TEST_F (ChatSessionStoreTest, CreatingTitlesActiveIdAndEviction)
{
    ChatSessionStore store;
    for (const auto* title : { "Bass ideas", "Drums", "Strings" })
        store.createSession (title);
    EXPECT_FALSE (store.getSessions()[0].autoTitle);

    const auto fourth = store.createSession ("   ");
    const auto* session = store.findSession (fourth);
    ASSERT_NE (session, nullptr);
    EXPECT_EQ (session->title, "Chat 4");
    EXPECT_TRUE (session->autoTitle);
    EXPECT_EQ (store.getActiveSessionId(), fourth);
    EXPECT_EQ (fourth.length(), 32);
    EXPECT_TRUE (fourth.containsOnly ("0123456789abcdef"));

    const auto firstId = store.getSessions().front().id;
    while (store.getSessions().size() < (size_t) ChatSessionStore::maxSessions)
        store.createSession ({});
    ASSERT_NE (store.findSession (firstId), nullptr);
    const auto last = store.createSession ({});
    EXPECT_EQ (store.getSessions().size(), (size_t) ChatSessionStore::maxSessions);
    EXPECT_EQ (store.findSession (firstId), nullptr) << "the one created first goes";
    EXPECT_EQ (store.getSessions().back().id, last);

    EXPECT_TRUE (store.deleteSession (last));
    EXPECT_EQ (store.getActiveSessionId(), "");
    EXPECT_FALSE (store.deleteSession (last));
    EXPECT_EQ (store.clearAll(), ChatSessionStore::maxSessions - 1);
    EXPECT_EQ (store.clearAll(), 0);
}

TEST_F (ChatSessionStoreTest, LoadReadsSessionsLeavesNoneActiveAndInfersAutoTitles)
{
    juce::Array<juce::var> turns250;
    for (int i = 0; i < 250; ++i)
        turns250.add (object ({ { "role", i == 0 ? "user" : "assistant" }, { "text", "turn " + juce::String (i) } }));
    juce::Array<juce::var> artifacts40;
    for (int i = 0; i < 40; ++i)
        artifacts40.add (artifact ("a" + juce::String (i)));
    artifacts40.add ("not an object");
    artifacts40.add (juce::Array<juce::var> { artifact ("in an array") });

    const juce::Array<juce::var> sessions {
        // No "autoTitle": "chat 7" counts as automatic and is retitled from its first user turn.
        object ({ { "id", "legacy-chat" }, { "title", "chat 7" }, { "createdMs", 100 },
                  { "turns", juce::Array<juce::var> { object ({ { "role", "assistant" }, { "text", "Hello" } }),
                                                      object ({ { "role", "user" }, { "text", "please write a sad waltz for strings" } }) } } }),
        // No "autoTitle": a title equal to the old preview of the first user turn is automatic.
        object ({ { "id", "legacy-preview" }, { "title", "compose a lullaby with harp ..." }, { "createdMs", 200 }, { "updatedMs", 250 },
                  { "turns", juce::Array<juce::var> { object ({ { "role", "user" }, { "text", "compose a lullaby with harp and soft flute" } }) } } }),
        // No "autoTitle" and a title of the user's own: kept.
        object ({ { "id", "renamed" }, { "title", "My song" }, { "createdMs", 300 },
                  { "turns", juce::Array<juce::var> { object ({ { "role", "user" }, { "text", "make a march" } }) } } }),
        object ({ { "id", "" }, { "title", "dropped" } }),
        object ({ { "id", "long" }, { "title", "Long" }, { "autoTitle", false }, { "createdMs", 400 }, { "turns", turns250 }, { "artifacts", artifacts40 } }),
    };
    writeFile (juce::JSON::toString (object ({ { "activeSessionId", "renamed" }, { "sessions", sessions } })));

    ChatSessionStore store;
    store.load();
    EXPECT_EQ (store.getActiveSessionId(), "") << "the file's active id is not read back";
    ASSERT_EQ (store.getSessions().size(), 4u);

    const auto& legacy = store.getSessions()[0];
    EXPECT_TRUE (legacy.autoTitle);
    EXPECT_EQ (legacy.title, "Sad waltz for strings");
    EXPECT_EQ (legacy.updatedMs, 100) << "a missing update time is the creation time";

    EXPECT_TRUE (store.getSessions()[1].autoTitle);
    EXPECT_EQ (store.getSessions()[1].title, "Lullaby with harp and soft flute");
    EXPECT_FALSE (store.getSessions()[2].autoTitle);
    EXPECT_EQ (store.getSessions()[2].title, "My song");

    const auto& longSession = store.getSessions()[3];
    ASSERT_EQ (longSession.turns.size(), 200u);
    EXPECT_EQ (longSession.turns.front().text, "turn 50");
    ASSERT_EQ (longSession.artifacts.size(), 32);
    EXPECT_EQ (longSession.artifacts.getFirst()["id"].toString(), "a8");
}

TEST_F (ChatSessionStoreTest, LoadPrunesToTheNewestSessions)
{
    juce::Array<juce::var> sessions;
    for (int i = 0; i < 60; ++i) // created in reverse order: the last ten are the oldest
        sessions.add (object ({ { "id", "s" + juce::String (i) }, { "title", "t" }, { "autoTitle", false }, { "createdMs", 1000 - i } }));
    writeFile (juce::JSON::toString (object ({ { "sessions", sessions } })));

    ChatSessionStore store;
    store.load();
    ASSERT_EQ (store.getSessions().size(), 50u);
    EXPECT_EQ (store.getSessions().front().id, "s0");
    EXPECT_EQ (store.getSessions().back().id, "s49");

    // Of sessions created at the same moment, the earlier in the file goes first.
    sessions.clear();
    for (int i = 0; i < 52; ++i)
        sessions.add (object ({ { "id", "s" + juce::String (i) }, { "title", "t" }, { "autoTitle", false }, { "createdMs", 5 } }));
    writeFile (juce::JSON::toString (object ({ { "sessions", sessions } })));
    store.load();
    ASSERT_EQ (store.getSessions().size(), 50u);
    EXPECT_EQ (store.getSessions().front().id, "s2");
    EXPECT_EQ (store.getSessions().back().id, "s51");

    // Entries without an id are neither kept nor counted, however new; the kept ones are read whole.
    sessions.clear();
    sessions.add ("not a session");
    sessions.add (object ({ { "title", "no id" }, { "createdMs", 9999 } }));
    sessions.add (object ({ { "id", "" }, { "createdMs", 9999 } }));
    for (int i = 0; i < 51; ++i)
        sessions.add (object ({ { "id", "s" + juce::String (i) }, { "title", "t" }, { "autoTitle", false }, { "createdMs", i } }));
    juce::Array<juce::var> turns;
    turns.add (object ({ { "role", "user" }, { "text", "please compose a calm piano piece with strings for a short film" } }));
    sessions.getReference (sessions.size() - 1) = object ({ { "id", 50 }, { "autoTitle", true }, { "createdMs", 50 }, { "turns", turns } });
    writeFile (juce::JSON::toString (object ({ { "sessions", sessions } })));
    store.load();
    ASSERT_EQ (store.getSessions().size(), 50u);
    EXPECT_EQ (store.getSessions().front().id, "s1");
    const auto& newest = store.getSessions().back();
    EXPECT_EQ (newest.id, "50");
    EXPECT_EQ (newest.title, "Calm piano piece");
    ASSERT_EQ (newest.turns.size(), 1u);
    EXPECT_EQ (newest.turns[0].role, "user");
}

// 100,000 sessions (the old pruning took 69 s): the 50 newest stay, in file order. Session i is
// created at (i * 7919) mod 100000, a permutation, so the newest are those created at 99950 or later.
TEST_F (ChatSessionStoreTest, LoadPrunesAHundredThousandSessionsInOneCut)
{
    juce::MemoryOutputStream text;
    text << "{\"sessions\": [";
    for (int i = 0; i < 100000; ++i)
        text << (i > 0 ? "," : "") << "{\"id\": \"s" << i << "\", \"title\": \"t\", \"autoTitle\": false, \"createdMs\": "
             << (juce::int64) i * 7919 % 100000 << "}";
    text << "]}";
    writeFile (text.toString());

    ChatSessionStore store;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    store.load();
    std::cout << "100,000 sessions loaded and pruned in " << juce::Time::getMillisecondCounterHiRes() - started << " ms" << std::endl;

    const auto& kept = store.getSessions();
    ASSERT_EQ (kept.size(), 50u);
    int previous = -1;
    for (const auto& session : kept)
    {
        EXPECT_GE (session.createdMs, 99950) << session.id;
        const int index = session.id.substring (1).getIntValue();
        EXPECT_GT (index, previous) << "file order kept";
        previous = index;
    }
}

TEST_F (ChatSessionStoreTest, TurnsTitleTheSessionAndShiftArtifacts)
{
    ChatSessionStore store;
    const auto id = store.createSession ({});
    const auto other = store.createSession ({});

    store.appendTurn (other, "assistant", "Welcome");
    store.appendTurn (other, "user", "please compose a calm piano piece");
    EXPECT_EQ (store.findSession (other)->title, "Chat 2") << "only a first turn from the user titles";

    store.appendTurn (id, "user", "please compose a calm piano piece with strings for a short film");
    EXPECT_EQ (store.findSession (id)->title, "Calm piano piece");
    EXPECT_TRUE (store.findSession (id)->autoTitle);
    store.appendTurn (id, "user", "now write a fast drum groove");
    EXPECT_EQ (store.findSession (id)->title, "Calm piano piece");
    store.appendTurn ("no-such-id", "user", "ignored");

    ASSERT_TRUE (store.upsertArtifact (id, artifact ("zero", 0)));
    ASSERT_TRUE (store.upsertArtifact (id, artifact ("five", 5)));
    ASSERT_TRUE (store.upsertArtifact (id, artifact ("missing")));
    while (store.findSession (id)->turns.size() < 200)
        store.appendTurn (id, "assistant", "reply");
    EXPECT_EQ (store.findSession (id)->artifacts[1]["afterTurnIndex"], juce::var (5));

    store.appendTurn (id, "assistant", "the 201st");
    const auto& session = *store.findSession (id);
    ASSERT_EQ (session.turns.size(), 200u);
    EXPECT_EQ (session.turns.front().text, "now write a fast drum groove");
    EXPECT_EQ (session.turns.back().text, "the 201st");
    EXPECT_EQ ((int) session.artifacts[0]["afterTurnIndex"], 0);
    EXPECT_EQ ((int) session.artifacts[1]["afterTurnIndex"], 4);
    EXPECT_TRUE (session.artifacts[2].getDynamicObject()->hasProperty ("afterTurnIndex"));
    EXPECT_EQ ((int) session.artifacts[2]["afterTurnIndex"], 0);
}

TEST_F (ChatSessionStoreTest, ArtifactsAreCheckedReplacedAndCapped)
{
    ChatSessionStore store;
    const auto id = store.createSession ("Artifacts");

    EXPECT_FALSE (store.upsertArtifact (id, artifact ("   ")));
    EXPECT_FALSE (store.upsertArtifact (id, juce::var ("text")));
    EXPECT_FALSE (store.upsertArtifact (id, juce::Array<juce::var> { artifact ("in an array") }));
    EXPECT_FALSE (store.upsertArtifact ("no-such-id", artifact ("x")));
    EXPECT_TRUE (store.findSession (id)->artifacts.isEmpty());

    auto callers = artifact ("a0", 3);
    ASSERT_TRUE (store.upsertArtifact (id, callers));
    callers.getDynamicObject()->setProperty ("afterTurnIndex", 99);
    EXPECT_EQ ((int) store.findSession (id)->artifacts[0]["afterTurnIndex"], 3) << "the store keeps its own copy";

    for (int i = 1; i < 32; ++i)
        ASSERT_TRUE (store.upsertArtifact (id, artifact ("a" + juce::String (i))));
    ASSERT_TRUE (store.upsertArtifact (id, object ({ { "id", "a5" }, { "kind", "replaced" } })));
    EXPECT_EQ (store.findSession (id)->artifacts.size(), 32);
    EXPECT_EQ (store.findSession (id)->artifacts[5]["kind"].toString(), "replaced");

    ASSERT_TRUE (store.upsertArtifact (id, artifact ("a32")));
    const auto& artifacts = store.findSession (id)->artifacts;
    ASSERT_EQ (artifacts.size(), 32);
    EXPECT_EQ (artifacts.getFirst()["id"].toString(), "a1");
    EXPECT_EQ (artifacts.getLast()["id"].toString(), "a32");
}

TEST_F (ChatSessionStoreTest, GeneratedTitlesOnlyReplaceAutomaticOnes)
{
    ChatSessionStore store;
    const auto renamed = store.createSession ({});
    EXPECT_FALSE (store.renameSession (renamed, "  "));
    EXPECT_TRUE (store.renameSession (renamed, "  Mine  "));
    EXPECT_EQ (store.findSession (renamed)->title, "Mine");
    EXPECT_FALSE (store.applyGeneratedTitle (renamed, "Title: Midnight Rain"));
    EXPECT_EQ (store.findSession (renamed)->title, "Mine");

    const auto id = store.createSession ({});
    const auto updated = store.findSession (id)->updatedMs;
    EXPECT_FALSE (store.applyGeneratedTitle (id, "\n  \n\t\n"));
    EXPECT_EQ (store.findSession (id)->title, "Chat 2");
    EXPECT_TRUE (store.applyGeneratedTitle (id, "Sure, here is one.\nTitle: Midnight Rain\n"));
    EXPECT_EQ (store.findSession (id)->title, "Midnight Rain");
    EXPECT_FALSE (store.findSession (id)->autoTitle);
    EXPECT_EQ (store.findSession (id)->updatedMs, updated);
    EXPECT_FALSE (store.applyGeneratedTitle (id, "Title: Later"));
}

TEST_F (ChatSessionStoreTest, RemovingOldSessions)
{
    writeFile (juce::JSON::toString (object ({ { "sessions", juce::Array<juce::var> {
        object ({ { "id", "old" }, { "title", "Old" }, { "autoTitle", false }, { "createdMs", 1000 }, { "updatedMs", 2000 } }),
        object ({ { "id", "new" }, { "title", "New" }, { "autoTitle", false }, { "createdMs", 1000 }, { "updatedMs", 5000 } }) } } })));
    ChatSessionStore store;
    store.load();
    store.setActiveSessionId ("old");

    // Nothing to remove: the file is not touched.
    const auto before = fileBytes (file());
    const auto modified = juce::Time (1234567000);
    ASSERT_TRUE (file().setLastModificationTime (modified));
    EXPECT_EQ (store.countSessionsUpdatedBefore (2000), 0);
    EXPECT_EQ (store.removeSessionsUpdatedBefore (2000), 0);
    EXPECT_EQ (fileBytes (file()), before);
    EXPECT_EQ (file().getLastModificationTime(), modified);

    EXPECT_EQ (store.countSessionsUpdatedBefore (3000), 1);
    EXPECT_EQ (store.removeSessionsUpdatedBefore (3000), 1);
    EXPECT_EQ (store.getActiveSessionId(), "");
    ASSERT_EQ (store.getSessions().size(), 1u);
    EXPECT_EQ (store.getSessions()[0].id, "new");
    EXPECT_NE (fileBytes (file()), before);
}

TEST (ChatSessionQuery, MatchesTitleAndRecentTurns)
{
    ChatSession session;
    session.title = "Evening Jazz";
    for (int i = 0; i < 10; ++i)
        session.turns.push_back ({ "user", i == 0 ? juce::String ("an OLD Bossa idea") : "turn " + juce::String (i) });
    session.turns.back().text = juce::String::repeatedString ("x", 50) + " Walking bass";

    struct Case { const char* query; int lastTurns, maxChars; bool match; };
    const Case cases[] {
        { "", 8, 4000, true },
        { "   ", 0, 0, true },
        { "  jAZZ ", 8, 4000, true },
        { "bossa", 8, 4000, false },   // only in the oldest turn
        { "bossa", 10, 4000, true },
        { "bossa", 50, 4000, true },
        { "walking bass", 8, 4000, true },
        { "walking bass", 8, 40, false }, // beyond the first maxChars characters
        { "turn 9", -3, 4000, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (session.matchesQuery (juce::String::fromUTF8 (c.query), c.lastTurns, c.maxChars), c.match)
            << c.query << " " << c.lastTurns << " " << c.maxChars;
}

TEST (ChatSessionTitles, FromPromptsRepliesAndPreviews)
{
    const auto u8 = [] (const char* s) { return juce::String::fromUTF8 (s); };
    const std::pair<const char*, const char*> prompts[] {
        { "please compose a calm piano piece with strings for a short film", "Calm piano piece" },
        { "ちょっと明るい曲を作曲してください", "明るい曲を作曲" },
        { "", "新しい会話" },
        { "  \n\n  ", "新しい会話" },
        { "Can you make an **upbeat** funk groove, in E minor\nand more", "Upbeat funk groove" },
        { "write one two three four five six seven eight", "One two three four five six" },
        { "1. `lofi`   beat", "Lofi beat" },
        { "Could you help me write a song", "Song" },
        { "なんか、あの 夏の夜の静かなピアノ曲。それと雨の音", "夏の夜の静かなピアノ曲" },
        { "とても長い日本語のタイトルになる予定の文章をここに書いてみますがどうでしょうか", "とても長い日本語のタイトルになる予定の文章をここ…" },
        { "Design supercalifragilisticexpialidocious-orchestral-hyperextended-soundtrack", "Supercalifragilisticexpialidocious-orchest…" },
    };
    for (const auto& [prompt, title] : prompts)
        EXPECT_EQ (titleFromPrompt (u8 (prompt)), u8 (title)) << prompt;

    const std::pair<const char*, const char*> replies[] {
        { "Here is a title.\n\nTitle: Midnight Rain\n", "Midnight Rain" },
        { "\n   \n\t\n", "" },
        { "タイトル：「夜明けの海」。", "夜明けの海" },
        { "## **`\"Glass Garden\"`**!", "Glass Garden" },
        { "A title that is far too long to be shown in the session list at all", "A title that is far too long to be shown…" },
    };
    for (const auto& [reply, title] : replies)
        EXPECT_EQ (cleanGeneratedTitle (u8 (reply)), u8 (title)) << reply;

    EXPECT_EQ (previewTitle ("  short one\nsecond line"), "short one");
    EXPECT_EQ (previewTitle ("abcdefghijklmnopqrstuvwxyz0123456789"), "abcdefghijklmnopqrstuvwxyz01...");
    EXPECT_EQ (defaultChatTitle (0), "Chat 1");
}

TEST_F (ChatSessionStoreTest, FileFormatAndRoundTrip)
{
    ChatSessionStore store;
    const auto id = store.createSession ({});
    store.appendTurn (id, "user", "line one\nline two");
    store.upsertArtifact (id, object ({ { "id", "c1" }, { "afterTurnIndex", 0 }, { "score", 0.125 } }));

    const auto bytes = fileBytes (file());
    const auto text = bytes.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line break is CR LF";
    EXPECT_NE (static_cast<const unsigned char*> (bytes.getData())[0], 0xEF) << "no byte-order mark";

    int previous = -1;
    for (const auto* key : { "\"activeSessionId\"", "\"sessions\"", "\"id\"", "\"title\"", "\"autoTitle\"", "\"createdMs\"",
                             "\"updatedMs\"", "\"turns\"", "\"artifacts\"" })
    {
        const auto at = text.indexOf (key);
        EXPECT_GT (at, previous) << key;
        previous = at;
    }

    struct stat info {};
    ASSERT_EQ (::stat (file().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    ChatSessionStore loaded;
    loaded.load();
    ASSERT_EQ (loaded.getSessions().size(), 1u);
    const auto& session = loaded.getSessions()[0];
    EXPECT_EQ (session.id, id);
    EXPECT_EQ (session.title, store.findSession (id)->title);
    EXPECT_TRUE (session.autoTitle);
    EXPECT_EQ (session.createdMs, store.findSession (id)->createdMs);
    ASSERT_EQ (session.turns.size(), 1u);
    EXPECT_EQ (session.turns[0].text, "line one\nline two");
    EXPECT_EQ ((double) session.artifacts[0]["score"], 0.125);
    EXPECT_EQ (loaded.getActiveSessionId(), "");
}

TEST_F (ChatSessionStoreTest, UnreadableFilesAreSetAsideNotOverwritten)
{
    velmora::test::LogCapture log;
    struct Case { const char* text; const char* line; const char* keptAs; };
    const Case cases[] {
        { "{", "[ChatSessionStore] Failed to parse chat-sessions.json; starting empty.", "chat-sessions.json.unreadable" },
        { "[1, 2]", "[ChatSessionStore] chat-sessions.json root is not an object; starting empty.", "chat-sessions.json.unreadable.2" },
        { "", "[ChatSessionStore] Failed to parse chat-sessions.json; starting empty.", "chat-sessions.json.unreadable.3" },
    };
    for (const auto& c : cases)
    {
        log.clear();
        ChatSessionStore store;
        store.createSession ("replaced by the load");
        writeFile (c.text);
        store.load();
        EXPECT_TRUE (store.getSessions().empty()) << c.text;
        EXPECT_TRUE (log.contains (c.line)) << c.text << "\n" << log.lines().joinIntoString ("\n");
        EXPECT_FALSE (file().exists()) << c.text;
        const auto kept = appData().getChildFile (c.keptAs);
        EXPECT_EQ (kept.loadFileAsString(), c.text) << c.text;

        store.createSession ("next");
        EXPECT_EQ (kept.loadFileAsString(), c.text) << "the next save leaves the old file alone";
        EXPECT_TRUE (file().existsAsFile());
        file().deleteFile();
    }

    // A missing file is an empty store without a message.
    log.clear();
    ChatSessionStore store;
    store.load();
    EXPECT_TRUE (store.getSessions().empty());
    EXPECT_EQ (log.countStarting ("[ChatSessionStore]"), 0);
}

// A saver killed at random moments leaves either the text before or the text after its write.
TEST_F (ChatSessionStoreTest, KilledSaverLeavesOldOrNewText)
{
    ChatSessionStore store;
    const auto first = store.createSession ("First");
    const auto second = store.createSession ("Second");
    const auto filler = juce::String::repeatedString ("a long turn of the conversation ", 12);
    for (int s = 0; s < 25; ++s)
    {
        const auto id = store.createSession ("Session " + juce::String (s));
        for (int t = 0; t < 200; ++t)
            store.findSession (id)->turns.push_back ({ "user", filler + juce::String (t) });
    }

    store.setActiveSessionId (first);
    store.save();
    const auto textA = fileBytes (file());
    store.setActiveSessionId (second);
    store.save();
    const auto textB = fileBytes (file());
    ASSERT_NE (textA, textB);
    ASSERT_GT (textA.getSize(), 500000u);

    std::mt19937 random (20261214);
    for (int round = 0; round < 20; ++round)
    {
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            for (int i = 0;; ++i)
            {
                store.setActiveSessionId (i % 2 == 0 ? first : second);
                store.save();
            }
        }

        ::usleep ((useconds_t) std::uniform_int_distribution<int> (1000, 40000) (random));
        ::kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        EXPECT_TRUE (WIFSIGNALED (status)) << round;

        const auto now = fileBytes (file());
        EXPECT_TRUE (now == textA || now == textB) << "round " << round << ": " << now.getSize() << " bytes";
    }

    // The next save clears what the killed savers left behind.
    store.save();
    EXPECT_EQ (appData().findChildFiles (juce::File::findFiles, false, ".velmora-*.tmp").size(), 0);
    EXPECT_EQ (fileBytes (file()), textB);
}
} // namespace

// A 64 MiB reply is stored shortened to 1 MiB of whole characters with a note of its real size, so
// that the saves after it stay small.
TEST_F (ChatSessionStoreTest, HugeTurnIsStoredShortenedWithANote)
{
    const auto previousLanguage = setCurrentUiLanguage (UiLanguage::English);
    ChatSessionStore store;
    const auto id = store.createSession ("t");
    // Two-byte characters, so that the cut at 1 MiB would fall inside one if it went by bytes.
    const auto huge = juce::String ("x") + juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 32 * 1024 * 1024 - 1) + "y";
    ASSERT_EQ (huge.getNumBytesAsUTF8(), 64u * 1024 * 1024);
    store.appendTurn (id, "assistant", huge);
    store.appendTurn (id, "user", "short");
    setCurrentUiLanguage (previousLanguage);

    const auto& turns = store.findSession (id)->turns;
    ASSERT_EQ (turns.size(), 2u);
    const auto note = juce::String ("\n\n[Shortened for the chat history: the full text had 67108864 bytes.]");
    EXPECT_TRUE (turns[0].text.endsWith (note));
    const auto kept = turns[0].text.dropLastCharacters (note.length());
    EXPECT_EQ (kept.getNumBytesAsUTF8(), 1024u * 1024 - 1) << "1 MiB less the half of the character it would split";
    EXPECT_TRUE (huge.startsWith (kept));
    EXPECT_EQ (turns[1].text, "short");
    EXPECT_LT (file().getSize(), 8 * 1024 * 1024) << "the saved file holds 1 MiB of text (each \\u00e9 six bytes), not 64 MiB";
}
