#include "ToolTestProject.h"

#include "ai/service/AISuggestion.h"
#include "ai/tools/ToolTrackReferences.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{

// Ten project tracks; the active tab shows positions 7, 2 and 9 in that order.
MusicProject tenTracks()
{
    return makeToolTestProject ({ "Lead", "Bass", "Grand Piano", "Strings", "Pad", "Choir", "Brass", "Drums", "Flute", "Piano Echo" },
                                { 7, 2, 9 });
}
} // namespace

TEST (ToolTrackReferences, ResolvesIdsNumbersAndNames)
{
    auto project = tenTracks();
    // A track whose id is "2" (not at position 2) wins over the number.
    project.tracks[4].id = "2";

    struct Case { const char* reference; int expected; };
    const Case cases[] = {
        { "2", 4 },            // exact id
        { "+2", 2 },           // second active-tab track
        { "1", 7 },            // first active-tab track
        { "0", 7 },            // first active-tab track
        { "-0", 7 },
        { "3", 9 },
        { "5", 4 },            // beyond the tab: project track 4
        { "10", 9 },
        { "11", -1 },          // beyond both, no name holds "11"
        { "-1", -1 },          // a name, and none matches
        { "pia", 2 },          // Grand Piano is in the tab before Piano Echo
        { "PIANO ECHO", 9 },
        { "flute", 8 },        // outside the tab, found in the project
        { "  Bass  ", 1 },
        { "t3", 3 },
        { "", -1 },
        { "   ", -1 },
        { "99999999999999999999", -1 },
        { "+", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolveTrackReference (project, c.reference), c.expected) << c.reference;
}

TEST (ToolTrackReferences, NegativeNumbersAreNames)
{
    auto project = makeToolTestProject ({ "Lead", "Take -1" }, { 0, 1 });
    EXPECT_EQ (resolveTrackReference (project, "-1"), 1);
}

TEST (ToolTrackReferences, TrackArgumentRefusals)
{
    auto project = tenTracks();
    struct Case { const char* arguments; bool forDelete; const char* refusal; int index; };
    const Case cases[] = {
        { "[1]", false, "set_volume: invalid arguments.", -1 },
        { "{}", false, "set_volume: trackId is required.", -1 },
        { "{\"trackId\": \"  \"}", false, "set_volume: trackId is required.", -1 },
        { "{\"trackId\": \"Tuba\"}", false, "set_volume: track not found: Tuba", -1 },
        { "{\"trackId\": \"5\"}", false, "set_volume: refusing to edit a track outside the active tab in alpha.", 4 },
        { "{\"trackId\": \"5\"}", true, "set_volume: refusing to delete a track outside the active tab in alpha.", 4 },
        { "{\"trackId\": 2}", false, "", 2 },
        { "{\"trackId\": \"t7\"}", false, "", 7 },
    };
    for (const auto& c : cases)
    {
        int index = -1;
        EXPECT_EQ (checkToolTrackReference (project, parseJson (c.arguments), "set_volume", c.forDelete, index), c.refusal) << c.arguments;
        EXPECT_EQ (index, c.index) << c.arguments;
    }
}

TEST (ToolTrackReferences, SuggestedTrackIsTheLastSelectedOrArmed)
{
    auto suggestion = [] (const char* action, const char* details, const char* trackId = "")
    {
        return AISuggestion { action, parseJson (details), trackId, {} };
    };
    EXPECT_EQ (findSuggestedTrackReference ({ suggestion ("SELECT_TRACK", "{}", "A"),
                                              suggestion ("UPDATE_TRACK", "{\"armed\": true}", "B") }),
               "B");
    // Flags that are false, and other actions, take nothing.
    EXPECT_EQ (findSuggestedTrackReference ({ suggestion ("select_track ", "{}", "A"),
                                              suggestion ("UPDATE_TRACK", "{\"armed\": false, \"trackId\": \"C\"}"),
                                              suggestion ("ADD_NOTES", "{\"trackId\": \"D\"}") }),
               "A");
    // The details' trackId, then trackName, then track.
    EXPECT_EQ (findSuggestedTrackReference ({ suggestion ("SET_TRACK_STATE", "{\"selected\": true, \"trackId\": \" \", \"trackName\": \"Bass\"}") }),
               "Bass");
    EXPECT_EQ (findSuggestedTrackReference ({ suggestion ("SET_RECORD_TARGET", "{\"track\": \"Pad\"}") }), "Pad");
    EXPECT_EQ (findSuggestedTrackReference ({ suggestion ("SELECT_TRACK", "{}") }), "");
    EXPECT_EQ (findSuggestedTrackReference ({}), "");
}
