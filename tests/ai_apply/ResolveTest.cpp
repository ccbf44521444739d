#include "ApplyTestSupport.h"

using namespace velmora::test::apply;
using SA = SuggestionApplier;

namespace
{
// Tracks A, Bass, C, D; the active tab shows C, A, D (positions 2, 0, 3).
MusicProject tabbedProject()
{
    auto p = projectWith ({ track ("Lead"), track ("Bass", "bass"), track ("Chords", "chords"), track ("Drums", "drums") });
    ProjectTab tab;
    tab.id = "t";
    tab.name = "Tab";
    tab.trackIndices = { 2, 0, 3 };
    p.tabs.push_back (tab);
    return p;
}
} // namespace

TEST (ApplyResolve, TrackReferencesByIdNumberAndName)
{
    const auto p = tabbedProject();
    const auto bassId = p.tracks[1].id;

    struct Case { juce::String reference; int expected; };
    const Case cases[] = {
        { bassId, 1 },        // exact id, outside the tab
        { "2", 0 },           // second entry of the active tab
        { "+2", 0 },
        { "0", 2 },           // 0 means the first
        { "1", 2 },
        { "-1", -1 },         // falls to names: none contains "-1"
        { "9", -1 },          // beyond the tab's count, no name matches
        { "bas", 1 },         // containment
        { "DRUMS", 3 },       // equal ignoring case
        { " Chords ", 2 },    // trimmed
        { bassId.toUpperCase(), -1 }, // ids compare exactly
        { "", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SA::findTrackByReference (p, c.reference), c.expected) << c.reference;
}

TEST (ApplyResolve, NumbersFallToNamesAndProjectsWithoutTabsNumberAllTracks)
{
    auto p = projectWith ({ track ("Lead"), track ("Take 9"), track ("Pad") });
    EXPECT_EQ (SA::findTrackByReference (p, "2"), 1);
    EXPECT_EQ (SA::findTrackByReference (p, "9"), 1);   // beyond three tracks: "Take 9" contains it
    EXPECT_EQ (SA::findTrackByReference (p, "-1"), -1);

    // An earlier track containing the text wins over a later exact name.
    auto q = projectWith ({ track ("Bassline"), track ("Bass") });
    EXPECT_EQ (SA::findTrackByReference (q, "bass"), 0);
}

TEST (ApplyResolve, ResolveTrackReadsDetailsThenRoles)
{
    const auto p = tabbedProject();
    EXPECT_EQ (SA::resolveTrack (p, suggestion ("X", R"({"trackName": "Drums"})")), 3);
    EXPECT_EQ (SA::resolveTrack (p, suggestion ("X", R"({"track": "lead"})")), 0);
    EXPECT_EQ (SA::resolveTrack (p, suggestion ("X", R"({"role": "BASS"})")), 1);
    EXPECT_EQ (SA::resolveTrack (p, suggestion ("X", R"({"trackRole": "pad", "role": "chords"})")), 2);
    EXPECT_EQ (SA::resolveTrack (p, suggestion ("X", {}, "nothing")), -1);
}

TEST (ApplyResolve, DefaultTrackIsTheEmptiestWithFewestClips)
{
    std::vector<Note> five;
    for (int i = 0; i < 5; ++i)
        five.push_back (note (60, i * 10));

    auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 100, five) }),
                            track ("B", "melody", { clip ("c1", 0, 100), clip ("c2", 200, 100) }),
                            track ("C", "melody", { clip ("c1", 0, 100) }) });
    EXPECT_EQ (SA::pickDefaultTrack (p), 2);

    auto tie = projectWith ({ track ("A"), track ("B") });
    EXPECT_EQ (SA::pickDefaultTrack (tie), 0);
    EXPECT_EQ (SA::pickDefaultTrack (projectWith ({})), -1);
}

TEST (ApplyResolve, MappedTrackFallsThroughWhenTheMappedTrackIsGone)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("c", 0, 100, { note (60, 0) }) }), track ("B") });
    SA::IdMap map { { "t1", "deleted-id" }, { "t2", p.tracks[0].id } };

    EXPECT_EQ (SA::resolveMappedTrack (p, suggestion ("X", {}, "t2"), false, map), 0);
    EXPECT_EQ (SA::resolveMappedTrack (p, suggestion ("X", R"({"trackId": " t2 "})"), false, map), 0);
    EXPECT_EQ (SA::resolveMappedTrack (p, suggestion ("X", {}, "t1"), false, map), 1); // emptiest

    auto empty = projectWith ({});
    EXPECT_EQ (SA::resolveMappedTrack (empty, suggestion ("X"), false, map), -1);
    EXPECT_TRUE (empty.tracks.empty());
    EXPECT_EQ (SA::resolveMappedTrack (empty, suggestion ("X"), true, map), 0);
    ASSERT_EQ (empty.tracks.size(), 1u);
    EXPECT_EQ (empty.tracks[0].name, "Track 1");
    EXPECT_EQ (empty.tracks[0].instrument.preset, "Built-in Synth");
    EXPECT_EQ (empty.tracks[0].id.length(), 32);
}

TEST (ApplyResolve, ClipsByReferenceLastOrCreatedAtAFreeStart)
{
    auto p = projectWith ({ track ("A") });
    EXPECT_EQ (SA::resolveClip (p, 0, suggestion ("X"), false), -1);

    ASSERT_EQ (SA::resolveClip (p, 0, suggestion ("X"), true), 0);
    const auto& created = p.tracks[0].clips[0];
    EXPECT_EQ (created.name, "Clip 1");
    EXPECT_EQ (created.startTick, 0);
    EXPECT_EQ (created.lengthTick, 1920);

    p.tracks[0].clips.push_back (clip ("Verse", 4000, 100));
    EXPECT_EQ (SA::resolveClip (p, 0, suggestion ("X", {}, {}, "verse"), false), 1);
    EXPECT_EQ (SA::resolveClip (p, 0, suggestion ("X", R"({"clipName": "Clip"})"), false), 0);
    EXPECT_EQ (SA::resolveClip (p, 0, suggestion ("X", {}, {}, "1"), false), 0);
    EXPECT_EQ (SA::resolveClip (p, 0, suggestion ("X", {}, {}, "missing"), false), 1); // last clip
}

TEST (ApplyResolve, StringLists)
{
    EXPECT_EQ (SA::toStringList (juce::var ("1, 3,, 5")), juce::StringArray ({ "1", "3", "5" }));
    EXPECT_EQ (SA::toStringList (juce::JSON::parse (R"(["", 2])")), juce::StringArray ({ "2" }));
    EXPECT_TRUE (SA::toStringList (juce::var()).isEmpty());
    EXPECT_EQ (SA::getTrimmedDetail (juce::JSON::parse (R"({"a": "  x "})"), "a"), "x");
    EXPECT_EQ (SA::getTrimmedDetail (juce::var ("text"), "a"), "");
}
