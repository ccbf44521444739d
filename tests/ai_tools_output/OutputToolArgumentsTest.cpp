#include "ai/tools/chat/OutputToolArguments.h"

#include "TestAppData.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
juce::var outputJson (const char* text)
{
    return juce::JSON::parse (juce::String::fromUTF8 (text));
}
} // namespace

TEST (OutputToolArguments, ExportScopes)
{
    EXPECT_EQ (readExportScope (outputJson (R"({"scope": " Active_Tab "})"), "export_midi"), "");
    EXPECT_EQ (readExportScope (outputJson ("{}"), "export_midi"), "");
    EXPECT_EQ (readExportScope (outputJson ("null"), "export_audio"), "");
    EXPECT_EQ (readExportScope (outputJson (R"({"scope": "song"})"), "export_audio"), "export_audio: only scope=active_tab is currently supported.");
}

TEST (OutputToolArguments, TransportAndUndo)
{
    juce::String action;
    int bar = 0;
    EXPECT_EQ (readTransportArguments (outputJson (R"({"action": " SEEK ", "bar": 2.7})"), action, bar), "");
    EXPECT_EQ (action, "seek");
    EXPECT_EQ (bar, 2);
    for (auto* text : { R"({"action": "seek", "bar": 0})", R"({"action": "seek", "bar": 100001})", R"({"action": "seek"})",
                        R"({"action": "seek", "bar": "3"})", R"({"action": "seek", "bar": 0.9})" })
        EXPECT_EQ (readTransportArguments (outputJson (text), action, bar), "transport: seek needs bar >= 1.") << text;
    EXPECT_EQ (readTransportArguments (outputJson (R"({"action": "rewind"})"), action, bar), "transport: action must be play, pause, stop or seek.");
    EXPECT_EQ (readTransportArguments (outputJson (R"({"action": "Play"})"), action, bar), "");

    EXPECT_EQ (barStartTick (3, 480, 6, 8), 2880);
    EXPECT_EQ (barStartTick (1, 480, 4, 4), 0);
    EXPECT_EQ (barStartTick (2, 480, 3, 1), 5760);
    EXPECT_EQ (barStartTick (100000, 100000, 32, 1), INT_MAX);

    int steps = 0;
    const std::pair<const char*, int> cases[] = { { R"({"action": "undo"})", 1 }, { R"({"action": "redo", "steps": 5})", 5 },
                                                  { R"({"action": "undo", "steps": 99})", 20 }, { R"({"action": "undo", "steps": -4})", 1 } };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ (readUndoRedoArguments (outputJson (text), action, steps), "") << text;
        EXPECT_EQ (steps, expected) << text;
    }
    EXPECT_EQ (readUndoRedoArguments (outputJson (R"({"action": "again"})"), action, steps), "undo_redo: action must be undo or redo.");
}

TEST (OutputToolArguments, OpenScorePathsStayInHomeAndOutOfAppData)
{
    ScopedAppData scratch;
    const auto home = scratch.folder().getChildFile ("home");
    const auto config = home.getChildFile (".config");
    const auto score = home.getChildFile ("music/Song.MusicXML");
    const auto guarded = config.getChildFile ("Velmora/ai-responses/inside.xml");
    const auto outside = scratch.folder().getChildFile ("elsewhere.xml");
    for (const auto& file : { score, guarded, outside, home.getChildFile ("notes.txt"), config.getChildFile ("other.mxl") })
        ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (home.getChildFile ("folder.xml").createDirectory().wasOk());
    ASSERT_TRUE (guarded.createSymbolicLink (home.getChildFile ("link.xml"), true));
    ASSERT_TRUE (config.createSymbolicLink (home.getChildFile ("cfg"), true));
    ASSERT_TRUE (score.createSymbolicLink (home.getChildFile ("good-link.xml"), true));

    const std::pair<juce::String, bool> cases[] = {
        { score.getFullPathName(), true },
        { "  " + score.getFullPathName() + " ", true },
        { home.getChildFile ("good-link.xml").getFullPathName(), true },
        { "music/Song.MusicXML", false },
        { home.getChildFile ("music/../music/Song.MusicXML").getFullPathName(), true },
        { home.getChildFile ("folder.xml").getFullPathName(), false },
        { home.getChildFile ("notes.txt").getFullPathName(), false },
        { home.getChildFile ("missing.xml").getFullPathName(), false },
        { guarded.getFullPathName(), false },
        { config.getChildFile ("other.mxl").getFullPathName(), false },
        { home.getChildFile ("link.xml").getFullPathName(), false },
        { home.getChildFile ("cfg/Velmora/ai-responses/inside.xml").getFullPathName(), false },
        { outside.getFullPathName(), false },
        { "", false },
    };
    for (const auto& [path, allowed] : cases)
    {
        juce::File resolved;
        EXPECT_EQ (isOpenScorePathAllowed (path, home, config, resolved), allowed) << path;
        if (allowed)
            EXPECT_EQ (resolved, score);
    }
}
