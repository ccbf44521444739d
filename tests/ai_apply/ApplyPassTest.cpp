#include "ApplyTestSupport.h"

#include <stdexcept>

using namespace velmora::test::apply;
using SA = SuggestionApplier;

namespace
{
const char* oneNote = R"({"notes": [{"pitch": 64, "startTick": 0, "durationTick": 240, "velocity": 90}]})";

int noteCount (const Track& t)
{
    int n = 0;
    for (const auto& c : t.clips)
        n += (int) c.notes.size();
    return n;
}

// Removes the thread's hook and sink when a test ends, whatever it asserted.
struct HookReset
{
    ~HookReset()
    {
        SA::setHandlerHookForThisThread ({});
        SA::setTraceSinkForThisThread ({});
    }
};
} // namespace

TEST (ApplyPass, NewTrackIsMappedByReferenceAndNameAndNamesStayExact)
{
    auto p = projectWith ({ track ("Bass", "bass") });
    const auto oldId = p.tracks[0].id;

    const auto result = apply (p, { suggestion ("ADD_TRACK", R"({"name": "Bass", "role": "bass"})", "t1"),
                                    suggestion ("ADD_NOTES", oneNote, "t1"),
                                    suggestion ("add_notes", oneNote) },
                               noReuse());
    EXPECT_EQ (result.applied, 2);
    EXPECT_EQ (result.skipped, 1);
    ASSERT_EQ (p.tracks.size(), 2u);
    EXPECT_EQ (p.tracks[1].name, "Bass 2");
    EXPECT_EQ (noteCount (p.tracks[1]), 1);
    EXPECT_EQ (noteCount (p.tracks[0]), 0);

    // "Bass" is a key of the map and goes to the new track; "bass" is not and matches by name.
    auto q = projectWith ({ track ("Bass", "bass") });
    apply (q, { suggestion ("ADD_TRACK", R"({"name": "Bass", "role": "bass"})", "t1"),
                suggestion ("ADD_NOTES", oneNote, "Bass"),
                suggestion ("ADD_NOTES", oneNote, "Bass"),
                suggestion ("ADD_NOTES", oneNote, "bass") },
           noReuse());
    ASSERT_EQ (q.tracks.size(), 2u);
    EXPECT_EQ (q.tracks[0].name, "Bass");
    EXPECT_EQ (noteCount (q.tracks[1]), 2);
    EXPECT_EQ (noteCount (q.tracks[0]), 1);
}

TEST (ApplyPass, EmptyReferencesFollowTheLastTrackAndClip)
{
    auto p = projectWith ({ track ("Keys", "chords") });
    const auto result = apply (p, { suggestion ("ADD_TRACK", R"({"name": "Lead", "role": "melody"})"),
                                    suggestion ("ADD_CLIP", R"({"name": "Hook", "startTick": 960})", {}, "c1"),
                                    suggestion ("ADD_NOTES", oneNote),
                                    suggestion ("DELETE_NOTES", R"({"all": true})", {}, "c1"),
                                    suggestion ("ADD_NOTES", oneNote) },
                               noReuse());
    EXPECT_EQ (result.applied, 5);
    const auto& lead = trackNamed (p, "Lead");
    ASSERT_EQ (lead.clips.size(), 1u);
    EXPECT_EQ (lead.clips[0].name, "Hook");
    EXPECT_EQ (lead.clips[0].startTick, 960);
    EXPECT_EQ (lead.clips[0].notes.size(), 1u); // one added, cleared through "c1", one added again
    EXPECT_EQ (noteCount (p.tracks[0]), 0);
}

TEST (ApplyPass, DeleteAndClearForgetTheCurrentTrackButRemoveTrackDoesNot)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("a", 0, 480, { note (60, 0) }) }), track ("B"), track ("C") });
    const auto result = apply (p, { suggestion ("SELECT_TRACK", {}, "C"),
                                    suggestion ("CLEAR_TRACK"),              // clears C (current)
                                    suggestion ("CLEAR_TRACK") },            // no current: nothing
                               noReuse());
    EXPECT_EQ (result.applied, 3);
    EXPECT_EQ (noteCount (p.tracks[0]), 1);

    auto q = projectWith ({ track ("A"), track ("B") });
    apply (q, { suggestion ("SELECT_TRACK", {}, "B"), suggestion ("REMOVE_TRACK") }, noReuse());
    EXPECT_EQ (q.tracks.size(), 2u); // REMOVE_TRACK takes no current track and names none
}

TEST (ApplyPass, ReuseByRoleTakesUnusedTracksThenCreates)
{
    auto p = projectWith ({ track ("Bass A", "bass"), track ("Pad", "pad"), track ("Bass B", "bass") });
    const auto idA = p.tracks[0].id;
    const auto idB = p.tracks[2].id;

    const auto result = apply (p, { suggestion ("ADD_TRACK", R"({"role": "bass", "name": "Low"})", "x1"),
                                    suggestion ("ADD_NOTES", oneNote, "x1"),
                                    suggestion ("ADD_TRACK", R"({"role": "bass"})"),
                                    suggestion ("ADD_NOTES", oneNote),
                                    suggestion ("ADD_TRACK", R"({"role": " Bass "})") });
    EXPECT_EQ (result.applied, 5);
    ASSERT_EQ (p.tracks.size(), 4u);
    EXPECT_EQ (p.tracks[0].id, idA);
    EXPECT_EQ (p.tracks[0].name, "Bass A"); // a reused track keeps name and instrument
    EXPECT_EQ (noteCount (p.tracks[0]), 1);
    EXPECT_EQ (noteCount (p.tracks[2]), 1);
    EXPECT_EQ (p.tracks[2].id, idB);
    EXPECT_EQ (p.tracks[3].role, "bass");

    // createNewTrack always creates; with reuse off it does not matter.
    auto q = projectWith ({ track ("Bass", "bass") });
    apply (q, { suggestion ("ADD_TRACK", R"({"role": "bass", "createNewTrack": true})") });
    EXPECT_EQ (q.tracks.size(), 2u);
}

TEST (ApplyPass, ReusedTrackContentIsReplacedAndControllersReanchored)
{
    auto old = clip ("Old", 0, 1920, { note (40, 0) });
    old.midiEvents.push_back (makeControllerEvent (100, 64, 127, 2));
    old.midiEvents.push_back (makeControllerEvent (200, 128, 9000, 2));
    old.midiEvents.push_back (makeControllerEvent (1500, 1, 50, 2)); // outside every new clip
    MidiClipEvent noteOn;
    noteOn.tick = 10;
    const juce::uint8 bytes[] = { 0x91, 40, 100 };
    noteOn.data = MidiEventBytes (bytes, 3);
    old.midiEvents.push_back (noteOn); // not a gesture: not kept

    auto p = projectWith ({ track ("Bass", "bass", { old }) });
    p.tracks[0].instrument.midiChannel = 5;

    SuggestionApplyContext context;
    context.replaceReusedTrackContent = true;
    const auto result = apply (p, { suggestion ("ADD_TRACK", R"({"role": "bass"})"),
                                    suggestion ("ADD_CLIP", R"({"startTick": 0, "lengthTick": 960})"),
                                    suggestion ("ADD_NOTES", oneNote) },
                               context);
    EXPECT_EQ (result.applied, 3);
    ASSERT_EQ (p.tracks.size(), 1u);
    ASSERT_EQ (p.tracks[0].clips.size(), 1u);
    const auto& events = p.tracks[0].clips[0].midiEvents;
    ASSERT_EQ (events.size(), 3u);

    EXPECT_EQ (events[0].tick, 100);
    EXPECT_EQ (events[0].data[0], 0xB1);
    EXPECT_EQ (events[0].data[2], 127);
    EXPECT_EQ (events[1].tick, 200);
    EXPECT_EQ (events[1].data[0] & 0xF0, 0xE0);
    EXPECT_EQ (events[2].tick, 960);
    EXPECT_EQ (events[2].order, -1);
    EXPECT_EQ (events[2].data[0], 0xB1); // the clip's own channel (2), not the instrument's
    EXPECT_EQ (events[2].data[1], 64);
    EXPECT_EQ (events[2].data[2], 0);

    // With the flag off the reused track keeps its clips.
    auto q = projectWith ({ track ("Bass", "bass", { clip ("Old", 0, 1920) }) });
    apply (q, { suggestion ("ADD_TRACK", R"({"role": "bass"})") });
    ASSERT_EQ (q.tracks[0].clips.size(), 1u);
    EXPECT_EQ (q.tracks[0].clips[0].name, "Old");
}

TEST (ApplyPass, ThrowingHandlerIsSkippedAndEarlierEditsStay)
{
    HookReset reset;
    SA::setHandlerHookForThisThread ([] (const juce::String& action)
    {
        if (action == "SET_TEMPO")
            throw std::runtime_error ("handler failed");
    });

    auto p = projectWith ({});
    const std::vector<AISuggestion> list { suggestion ("ADD_TRACK", R"({"name": "Lead"})"),
                                           suggestion ("SET_TEMPO", R"({"bpm": 90})"),
                                           suggestion ("ADD_NOTES", oneNote),
                                           suggestion ("NOT_AN_ACTION"),
                                           suggestion ("CREATE_TAB") };
    const auto result = apply (p, list);
    EXPECT_EQ (result.applied, 3);
    EXPECT_EQ (result.skipped, 2);
    EXPECT_EQ (result.applied + result.skipped, (int) list.size());
    EXPECT_EQ (p.tempoBpm, 120.0f);
    EXPECT_EQ (noteCount (trackNamed (p, "Lead")), 1);
}

TEST (ApplyPass, ClipActionsOnAProjectWithoutTracksAreSkipped)
{
    auto p = projectWith ({});
    const auto before = stableJson (p);
    EXPECT_EQ (apply (p, {}).applied, 0);
    EXPECT_EQ (stableJson (p), before);

    const auto result = apply (p, { suggestion ("ADD_CLIP"), suggestion ("ADD_NOTES", oneNote),
                                    suggestion ("TRANSPOSE", R"({"semitones": 2})"),
                                    suggestion ("SET_TIME_SIGNATURE", R"({"numerator": 40})") });
    EXPECT_EQ (result.skipped, 2);
    EXPECT_EQ (result.applied, 2);
    EXPECT_TRUE (p.tracks.empty());
}

TEST (ApplyPass, TraceLinesGoOnlyToTheSink)
{
    HookReset reset;
    juce::StringArray lines;
    SA::setTraceSinkForThisThread ([&lines] (const juce::String& line) { lines.add (line); });

    auto p = projectWith ({});
    apply (p, { suggestion ("ADD_TRACK", R"({"name": "Lead"})", "t1"), suggestion ("ADD_NOTES", oneNote, "t1") });
    ASSERT_GE (lines.size(), 5);
    EXPECT_EQ (lines[0], "[SuggestionApplier] Applying 2 suggestions to project with 0 tracks");
    EXPECT_EQ (lines[1], "[SuggestionApplier] [0] action=ADD_TRACK trackId=t1 clipId= notes=0");
    EXPECT_TRUE (lines[2].startsWith ("[SuggestionApplier] Mapped AI trackId 't1' / name 'Lead' -> UUID "));
    EXPECT_EQ (lines[3], "[SuggestionApplier] [1] action=ADD_NOTES trackId=t1 clipId= notes=1");
    EXPECT_TRUE (lines[4].startsWith ("[ApplyAddNotes] track=Lead clip=Clip 1 details has notes? yes notes isArray? yes notes size=1"));
}

TEST (ApplyPass, OnlyEditedTrackRecordsStopBeingShared)
{
    auto p = projectWith ({ track ("A", "melody", { clip ("a", 0, 480, { note (60, 0) }) }), track ("B"), track ("C") });
    const SharedRecords<Track> snapshot = p.tracks; // as an undo snapshot holds them

    const auto result = apply (p, { suggestion ("SELECT_TRACK", {}, "C"),
                                    suggestion ("SET_TRACK_VOLUME", R"({"volume": 0.5})"),
                                    suggestion ("UPDATE_TRACK", R"({"solo": true})", "nothing"), // default: B
                                    suggestion ("QUANTIZE_NOTES", R"({"grid": "bar"})", "A"),    // nothing moves
                                    suggestion ("DELETE_NOTES", R"({"all": true})", "none", "none") });
    EXPECT_EQ (result.applied, 5);
    EXPECT_TRUE (p.tracks.sharesRecordWith (0, snapshot, 0));
    EXPECT_FALSE (p.tracks.sharesRecordWith (1, snapshot, 1));
    EXPECT_FALSE (p.tracks.sharesRecordWith (2, snapshot, 2));
    EXPECT_EQ (snapshot[2].volume, 1.0f);
    EXPECT_EQ (p.tracks[2].volume, 0.5f);
    EXPECT_EQ (noteCount (snapshot[0]), 1);
}
