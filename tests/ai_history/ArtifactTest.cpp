#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "ai/service/sessions/GenerationHistory.h"

#include "TestAppData.h"

namespace velmora::test
{
namespace
{
AISuggestion makeSuggestion (const char* action, const char* track = "")
{
    AISuggestion s;
    s.action = action;
    s.trackId = track;
    s.details = juce::var (new juce::DynamicObject());
    return s;
}

juce::var historyEntry (const juce::String& id, const juce::String& prompt, const juce::String& mode, int tracks)
{
    std::vector<AISuggestion> list;
    for (int i = 0; i < tracks; ++i)
        list.push_back (makeSuggestion ("ADD_TRACK"));
    list.push_back (makeSuggestion ("ADD_NOTES"));
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", id);
    o->setProperty ("prompt", prompt);
    o->setProperty ("mode", mode);
    o->setProperty ("suggestions", GenerationHistory::suggestionsToJson (list));
    return juce::var (o);
}
} // namespace

TEST (CandidateArtifacts, WriteAndReadBack)
{
    MusicCandidate c;
    c.id = "c1";
    c.title = "Generated Song 2";
    c.metaLine = "3 tracks";
    c.prompt = juce::String::repeatedString ("p", 501);
    c.suggestions = { makeSuggestion ("ADD_TRACK", "t1") };
    c.newSongFork = false;
    c.waveAmps = { 0.25f, 1.0f };

    const auto artifact = musicCandidateToArtifact (c, -3);
    const juce::StringArray keys { "id", "type", "afterTurnIndex", "title", "metaLine", "prompt", "previewTabId", "arrangeEdit",
                                   "quorEditBaseline", "notationPreview", "newSongFork", "markerText", "suggestions", "waveAmps" };
    juce::StringArray written;
    for (const auto& p : artifact.getDynamicObject()->getProperties())
        written.add (p.name.toString());
    EXPECT_EQ (written, keys);
    EXPECT_EQ ((int) artifact["afterTurnIndex"], 0);
    EXPECT_EQ (artifact["prompt"].toString(), juce::String::repeatedString ("p", 500) + "\n...[truncated]...");
    c.prompt = juce::String::repeatedString ("p", 500);
    EXPECT_EQ (musicCandidateToArtifact (c, 1)["prompt"].toString(), c.prompt);

    // Missing marker and fork flag, amplitudes out of range.
    auto* o = artifact.getDynamicObject();
    o->removeProperty ("markerText");
    o->removeProperty ("newSongFork");
    o->setProperty ("waveAmps", juce::Array<juce::var> { 1.7, -0.2, 0.5 });
    MusicCandidate read;
    int after = -1;
    ASSERT_TRUE (musicCandidateFromArtifact (artifact, read, after));
    EXPECT_EQ (read.markerText, "Music ready: Generated Song 2");
    EXPECT_TRUE (read.newSongFork);
    EXPECT_EQ (read.waveAmps, (std::vector<float> { 1.0f, 0.0f, 0.5f }));
    EXPECT_EQ (after, 0);
    ASSERT_EQ (read.suggestions.size(), 1u);
    EXPECT_EQ (read.suggestions[0].trackId, "t1");
    EXPECT_EQ (read.markerEnd, -1);

    // Not usable: wrong type, no title, no suggestions.
    const auto without = [&artifact] (const char* key, const juce::var& value)
    {
        auto copy = artifact.getDynamicObject()->clone();
        copy->setProperty (key, value);
        MusicCandidate candidate;
        int index = 0;
        return musicCandidateFromArtifact (juce::var (copy.get()), candidate, index);
    };
    EXPECT_FALSE (without ("type", "note"));
    EXPECT_FALSE (without ("title", ""));
    EXPECT_FALSE (without ("suggestions", juce::Array<juce::var>()));
    EXPECT_FALSE (musicCandidateFromArtifact ("text", read, after));
}

class LegacyCandidates : public AppDataTest {};

TEST_F (LegacyCandidates, NewestFourMatchingEntriesStoredOldestFirst)
{
    ChatSession session;
    for (int i = 0; i < 6; ++i)
    {
        session.turns.push_back ({ "user", "tweak bar " + juce::String (i) + " please, with drums" });
        session.turns.push_back ({ "assistant", "done" });
    }
    juce::Array<juce::var> entries; // newest first
    for (int i = 5; i >= 0; --i)
        entries.add (historyEntry ("e" + juce::String (i), "  tweak bar " + juce::String (i), i == 5 ? "compose" : "chat", i % 3));
    entries.insert (0, historyEntry ("none", "never asked", "compose", 1));

    const auto found = collectLegacyCandidates (session, entries);
    ASSERT_EQ (found.size(), 4u);
    // Stored oldest first: song 2 (number 4) ... song 5 (number 1, the newest entry).
    const char* ids[] = { "legacy-e2", "legacy-e3", "legacy-e4", "legacy-e5" };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& [candidate, after] = found[i];
        EXPECT_EQ (candidate.id, ids[i]);
        EXPECT_EQ (candidate.title, "Generated Song " + juce::String (4 - (int) i));
        EXPECT_EQ (candidate.markerText, "Music ready: " + candidate.title);
        EXPECT_EQ (after, (int) (2 + i) * 2 + 1) << "after the matching user turn";
    }
    EXPECT_EQ (found[0].first.metaLine, "2 tracks");
    EXPECT_EQ (found[3].first.prompt, "tweak bar 5");
    EXPECT_TRUE (found[3].first.newSongFork) << "compose mode";
    EXPECT_FALSE (found[2].first.newSongFork);
}
} // namespace velmora::test
