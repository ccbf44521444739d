#include "ApplyTestSupport.h"

using namespace velmora::test::apply;
using SA = SuggestionApplier;

namespace
{
std::vector<int> starts (const MidiClip& c)
{
    std::vector<int> result;
    for (const auto& n : c.notes)
        result.push_back (n.startTick);
    return result;
}
} // namespace

TEST (ApplyClipActions, AddNotesTakesAbsoluteStartsAndClampsValues)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("Late", 1920, 960) }) });
    SA::applyAddNotes ({}, p, suggestion ("ADD_NOTES",
        R"({"notes": [{"pitch": 60, "startTick": 1920, "durationTick": 120, "velocity": 80},
                      {"pitch": 200, "startTick": 2400, "durationTick": 0, "velocity": -5},
                      {"startTick": 2000}, "not an object"]})"));
    const auto& c = p.tracks[0].clips[0];
    ASSERT_EQ (c.notes.size(), 3u);
    EXPECT_EQ (starts (c), (std::vector<int> { 0, 480, 80 }));
    EXPECT_EQ (c.notes[1].pitch, 127);
    EXPECT_EQ (c.notes[1].durationTick, 1);
    EXPECT_EQ (c.notes[1].velocity, 1);
    EXPECT_EQ (c.notes[2].pitch, 0);      // missing pitch
    EXPECT_EQ (c.notes[2].velocity, 1);   // missing velocity
    EXPECT_EQ (c.notes[0].id.length(), 32);
    EXPECT_EQ (c.lengthTick, 960);

    // Clip-relative starts stay; the clip grows to the last end and never shrinks.
    SA::applyAddNotes ({}, p, suggestion ("ADD_NOTES", R"({"notes": [{"pitch": 60, "startTick": 0, "durationTick": 10, "velocity": 9},
                                                                       {"pitch": 61, "startTick": 900, "durationTick": 300, "velocity": 9}]})"));
    EXPECT_EQ (c.notes[3].startTick, 0);
    EXPECT_EQ (c.notes[4].startTick, 900);
    EXPECT_EQ (p.tracks[0].clips[0].lengthTick, 1200);
}

TEST (ApplyClipActions, TickSumsNeverOverflow)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 480) }) });
    SA::applyAddNotes ({}, p, suggestion ("ADD_NOTES",
        R"({"notes": [{"pitch": 60, "startTick": 2147483000, "durationTick": 2147483000, "velocity": 90},
                      {"pitch": 60, "startTick": 1e300, "durationTick": -1e300, "velocity": 90},
                      {"pitch": "99999999999999999999999", "startTick": "-99999999999999999999", "durationTick": 5, "velocity": 90}]})"));
    const auto& c = p.tracks[0].clips[0];
    ASSERT_EQ (c.notes.size(), 3u);
    EXPECT_LE (c.lengthTick, maxProjectTick);
    EXPECT_EQ (c.notes[0].startTick, maxProjectTick);
    EXPECT_EQ (c.notes[1].durationTick, 1);
    EXPECT_EQ (c.notes[2].pitch, 127);
    EXPECT_EQ (c.notes[2].startTick, 0);

    auto q = projectWith ({ track ("A", "melody", { clip ("c", 0, 480), clip ("d", 2000, 480) }) });
    const auto id0 = q.tracks[0].clips[0].id;
    const auto id1 = q.tracks[0].clips[1].id;
    const std::vector<AISuggestion> list {
        suggestion ("ADD_CLIP", R"({"startTick": 2147483647, "lengthTick": 2147483647})"),
        suggestion ("MOVE_CLIP", R"({"startTick": 9e18})", "A", id1),
        suggestion ("RESIZE_CLIP", R"({"startTick": 2147483647, "lengthTick": 2147483647})", "A", id0),
        suggestion ("SPLIT_CLIP", R"({"splitTick": 2147483000})", "A", id0),
        suggestion ("MERGE_CLIPS", "", "A"),
    };
    const auto result = apply (q, list);
    EXPECT_EQ (result.applied, (int) list.size());
    for (const auto& c2 : q.tracks[0].clips)
    {
        EXPECT_GE (c2.startTick, 0);
        EXPECT_LE (c2.lengthTick, maxProjectTick);
        EXPECT_LE ((juce::int64) c2.startTick + c2.lengthTick, (juce::int64) std::numeric_limits<int>::max());
        EXPECT_GE (c2.lengthTick, 1);
    }
}

TEST (ApplyClipActions, ReplaceDeleteAndTranspose)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 480, { note (60, 0), note (62, 10), note (64, 20) }) }) });
    const auto keepId = p.tracks[0].clips[0].notes[1].id;
    const auto dropId = p.tracks[0].clips[0].notes[0].id;

    SA::applyDeleteNotes ({}, p, suggestion ("DELETE_NOTES", R"({"noteIds": ")" + dropId + R"("})"));
    EXPECT_EQ (p.tracks[0].clips[0].notes.size(), 3u); // a text is no list
    SA::applyDeleteNotes ({}, p, suggestion ("DELETE_NOTES", R"({"noteIds": [")" + dropId + R"("]})"));
    ASSERT_EQ (p.tracks[0].clips[0].notes.size(), 2u);
    EXPECT_EQ (p.tracks[0].clips[0].notes[0].id, keepId);

    SA::applyTranspose ({}, p, suggestion ("TRANSPOSE", R"({"semitones": 100})"));
    EXPECT_EQ (p.tracks[0].clips[0].notes[0].pitch, 127);
    SA::applyTranspose ({}, p, suggestion ("TRANSPOSE", R"({"other": 1})"));
    EXPECT_EQ (p.tracks[0].clips[0].notes[0].pitch, 127);

    SA::applyReplaceNotes ({}, p, suggestion ("REPLACE_NOTES", R"({"notes": "none"})"));
    EXPECT_TRUE (p.tracks[0].clips[0].notes.empty());
    EXPECT_EQ (p.tracks[0].clips[0].lengthTick, 480);

    // On an empty project REPLACE_NOTES creates track and clip.
    auto q = projectWith ({});
    SA::applyReplaceNotes ({}, q, suggestion ("REPLACE_NOTES", R"({"notes": [{"pitch": 60, "startTick": 0, "durationTick": 5, "velocity": 9}]})"));
    ASSERT_EQ (q.tracks.size(), 1u);
    EXPECT_EQ (q.tracks[0].clips[0].notes.size(), 1u);
}

TEST (ApplyClipActions, QuantizeGrids)
{
    struct Case { int ppq; const char* details; std::vector<int> expected; };
    const Case cases[] = {
        { 480, R"({"grid": "1/16"})", { 0, 120, 360, 120 } },  // an exact half goes up
        { 480, R"({"grid": " bar "})", { 0, 0, 480, 0 } },  // folded, not trimmed: one beat
        { 480, R"({"grid": "BAR"})", { 0, 0, 0, 0 } },
        { 480, R"({"gridTicks": 0})", { 59, 60, 300, 119 } },
        { 2, R"({"grid": "sixteenth"})", { 59, 60, 300, 119 } },
        { 1, R"({"grid": "triplet"})", { 59, 60, 300, 119 } },
    };

    for (const auto& c : cases)
    {
        auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 480, { note (60, 59), note (60, 60), note (60, 300), note (60, 119) }) }) });
        p.ppq = c.ppq;
        SA::applyQuantizeNotes ({}, p, suggestion ("QUANTIZE_NOTES", c.details, "A"));
        EXPECT_EQ (starts (p.tracks[0].clips[0]), c.expected) << c.details << " ppq " << c.ppq;
    }

    // Refused outside the active tab, and without a resolvable track.
    auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 480, { note (60, 59) }) }), track ("B") });
    ProjectTab tab;
    tab.trackIndices = { 1 };
    p.tabs = { tab };
    SA::applyQuantizeNotes ({}, p, suggestion ("QUANTIZE_NOTES", R"({"grid": "bar"})", "A"));
    SA::applyQuantizeNotes ({}, p, suggestion ("QUANTIZE_NOTES", R"({"grid": "bar"})", "Z"));
    EXPECT_EQ (p.tracks[0].clips[0].notes[0].startTick, 59);
}

TEST (ApplyClipActions, ClipEdits)
{
    auto a = clip ("A", 1000, 480, { note (60, 0), note (62, 100) });
    auto b = clip ("B", 2000, 480, { note (64, 20) });
    auto c = clip ("C", 5000, 100);
    auto p = projectWith ({ track ("T", "melody", { b, a, c }) });

    // MERGE listing B then A merges into the earlier A; unlisted C stays.
    SA::applyMergeClips ({}, p, suggestion ("MERGE_CLIPS", R"({"clipIds": ")" + b.id + ", " + a.id + R"("})"));
    auto& clips = p.tracks[0].clips;
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[0].id, a.id);
    EXPECT_EQ (clips[1].id, c.id);
    EXPECT_EQ (clips[0].lengthTick, 1480);
    EXPECT_EQ (starts (clips[0]), (std::vector<int> { 0, 100, 1020 }));
    EXPECT_NE (clips[0].notes[2].id, b.notes[0].id);

    // SPLIT at 0 or at the length does nothing; a valid split moves later notes.
    SA::applySplitClip ({}, p, suggestion ("SPLIT_CLIP", R"({"splitTick": 0})", {}, a.id));
    SA::applySplitClip ({}, p, suggestion ("SPLIT_CLIP", R"({"splitTick": 1480})", {}, a.id));
    EXPECT_EQ (clips.size(), 2u);
    SA::applySplitClip ({}, p, suggestion ("SPLIT_CLIP", R"({"splitTick": 50})", {}, a.id));
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_EQ (clips[0].lengthTick, 50);
    EXPECT_EQ (clips[2].name, "A (2)");
    EXPECT_EQ (clips[2].startTick, 1050);
    EXPECT_EQ (starts (clips[2]), (std::vector<int> { 50, 970 }));

    // MOVE onto a taken range lands on the first free start; a negative start does nothing.
    SA::applyMoveClip ({}, p, suggestion ("MOVE_CLIP", R"({"startTick": 5000})", {}, clips[0].id));
    EXPECT_EQ (clips[0].startTick, 5100);
    SA::applyMoveClip ({}, p, suggestion ("MOVE_CLIP", R"({"startTick": -1})", {}, clips[0].id));
    EXPECT_EQ (clips[0].startTick, 5100);

    // MUTE toggles without "mute"; RESIZE; DELETE by name in other case and by index.
    SA::applyMuteClip ({}, p, suggestion ("MUTE_CLIP", {}, {}, c.id));
    EXPECT_TRUE (clips[1].clipMuted);
    SA::applyMuteClip ({}, p, suggestion ("MUTE_CLIP", {}, {}, c.id));
    EXPECT_FALSE (clips[1].clipMuted);
    SA::applyResizeClip ({}, p, suggestion ("RESIZE_CLIP", R"({"lengthTick": -3, "startTick": -3})", {}, c.id));
    EXPECT_EQ (clips[1].lengthTick, 1);
    EXPECT_EQ (clips[1].startTick, 0);

    SA::applyDeleteClip ({}, p, suggestion ("DELETE_CLIP", R"({"clipIndex": 5})"));
    EXPECT_EQ (clips.size(), 3u);
    SA::applyDeleteClip ({}, p, suggestion ("REMOVE_CLIP", {}, {}, "a (2)"));
    EXPECT_EQ (clips.size(), 2u);
    SA::applyDeleteClip ({}, p, suggestion ("DELETE_CLIP", R"({"clipIndex": 0})"));
    ASSERT_EQ (clips.size(), 1u);
    EXPECT_EQ (clips[0].id, c.id);
}

TEST (ApplyClipActions, AddClipFindsAFreeStart)
{
    auto p = projectWith ({ track ("T", "melody", { clip ("A", 0, 1920) }) });
    SA::applyAddClip ({}, p, suggestion ("ADD_CLIP", R"({"name": " Verse ", "startTick": -50, "lengthTick": 0})"));
    const auto& added = p.tracks[0].clips[1];
    EXPECT_EQ (added.name, "Verse");
    EXPECT_EQ (added.startTick, 1920);
    EXPECT_EQ (added.lengthTick, 1920);
}

TEST (ApplyClipActions, DrumPatternAndRename)
{
    auto p = projectWith ({ track ("Beat") });
    SA::applySetDrumPattern ({}, p, suggestion ("SET_DRUM_PATTERN",
        R"({"numSteps": 64, "rows": [{"name": "Kick", "pitch": 36, "velocity": 300, "pattern": "x...x..."},
                                     {"pitch": 38, "steps": [0, true, "1", 2]}, 7]})"));
    const auto& t = p.tracks[0];
    EXPECT_EQ (t.role, "drums");
    EXPECT_TRUE (t.hasDrumPattern);
    EXPECT_EQ (t.drumPattern.numSteps, 32);
    ASSERT_EQ (t.drumPattern.rows.size(), 2u);
    EXPECT_TRUE (t.drumPattern.rows[0].steps[0].active);
    EXPECT_TRUE (t.drumPattern.rows[0].steps[4].active);
    EXPECT_FALSE (t.drumPattern.rows[0].steps[8].active);
    EXPECT_EQ (t.drumPattern.rows[0].steps[0].velocity, 127);
    EXPECT_FALSE (t.drumPattern.rows[1].steps[0].active);
    EXPECT_TRUE (t.drumPattern.rows[1].steps[1].active);
    EXPECT_TRUE (t.drumPattern.rows[1].steps[2].active);
    EXPECT_TRUE (t.drumPattern.rows[1].steps[3].active);
    ASSERT_EQ (t.clips.size(), 1u);
    EXPECT_EQ (t.clips[0].name, "Drum Pattern");
    EXPECT_EQ (t.clips[0].lengthTick, 32 * 120);
    EXPECT_EQ (t.clips[0].notes.size(), 5u);

    SA::applyRenameTrack ({}, p, suggestion ("RENAME_TRACK", R"({"name": "  Groove "})"));
    EXPECT_EQ (p.tracks[0].name, "Groove");
}
