#include "SongTestSupport.h"

using namespace velmora::test::songstate;

namespace
{
const juce::String avText = "Audio/video support duplicate, move, rename and delete; duration comes from source.";

// One track, "Keys": three MIDI clips (the second with two raw events), two audio clips and a
// video clip. The first MIDI clip's last note ends at 960.
class DawClipNoteOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto keys = makeTrack ("t-keys", "Keys");
        keys.clips.push_back (makeClip ("c-a", 0, 1920, { makeNote ("n-1", 60, 0, 480), makeNote ("n-2", 64, 480, 480, 80) }));
        auto withEvents = makeClip ("c-b", 1920, 3840, { makeNote ("n-3", 120, 0, 240), makeNote ("n-4", 50, 3000, 240) });
        withEvents.midiEvents = { makeControllerEvent (0, 64, 127, 1), makeControllerEvent (961, 64, 0, 1) };
        withEvents.sourceMidi = true;
        keys.clips.push_back (withEvents);
        keys.clips.push_back (makeClip ("c-c", 7680, 960));
        for (const auto* id : { "a-1", "a-2" })
        {
            AudioClip audio;
            audio.id = id;
            audio.name = juce::String ("Audio ") + id;
            audio.filePath = "/tmp/take.wav";
            audio.startTick = 960;
            audio.lengthTick = 4800;
            audio.sourceSampleRate = 48000.0;
            audio.sourceNumChannels = 2;
            audio.sourceLengthSamples = 480000;
            keys.audioClips.push_back (audio);
        }
        VideoClip video;
        video.id = "v-1";
        video.name = "Film";
        video.lengthTick = 9600;
        video.sourceDurationMs = 10000.0;
        keys.videoClips.push_back (video);
        live = songOf ({ keys });
        live.tabs = { ProjectTab { "tab-1", "Song", { 0 }, {} } };
        liveText = live.toJsonText();
    }

    juce::Result run (const char* tool, const juce::String& args) { return op.run (live, tool, args); }
    const Track& keys() const { return std::as_const (op.working).tracks[0]; }
    const MidiClip& clip (int i) const { return keys().clips[(size_t) i]; }

    juce::StringArray noteIds (int clipIndex) const
    {
        juce::StringArray ids;
        for (const auto& note : clip (clipIndex).notes)
            ids.add (note.id);
        return ids;
    }

    MusicProject live;
    juce::String liveText;
    Operation op;
};
} // namespace

TEST_F (DawClipNoteOps, ClipReferencesAreIdsOrOneBasedIndicesOfTheirKind)
{
    const struct { const char* kind; const char* clipId; const char* found; } cases[] = {
        { "midi", "2", "c-b" }, { "midi", "c-c", "c-c" }, { "midi", "03", "c-c" }, { "audio", "2", "a-2" }, { "video", "1", "v-1" },
        { "midi", "0", nullptr }, { "midi", "", nullptr }, { "midi", "-1", nullptr }, { "midi", "2x", nullptr },
        { "midi", "4", nullptr }, { "midi", "a-1", nullptr }, { "audio", "3", nullptr }, { "video", "c-a", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + " " + c.clipId);
        const auto outcome = run ("manage_clips", juce::String (R"({"action": "delete", "trackId": "Keys", "kind": ")") + c.kind
                                                      + R"(", "clipId": ")" + c.clipId + "\"}");
        if (c.found == nullptr)
        {
            EXPECT_EQ (failureOf (outcome), "Clip not found. Read its stable ID first.");
            continue;
        }
        ASSERT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        EXPECT_EQ (juce::JSON::toString (op.result, true), juce::String (R"({"trackId": "t-keys", "deletedClipId": ")") + c.found + "\"}");
    }

    ASSERT_TRUE (run ("manage_clips", R"({"action": "delete", "trackId": "1", "clipId": "1"})").wasOk());
    EXPECT_EQ (keys().clips.size(), 2u);
    EXPECT_EQ (clip (0).id, "c-b");
    EXPECT_EQ (clip (1).id, "c-c");
}

TEST_F (DawClipNoteOps, AddMakesOnlyEmptyMidiClips)
{
    for (const auto* args : { R"({"action": "add", "trackId": "1", "kind": "audio", "startTick": 0, "lengthTick": 960})",
                              R"({"action": "add", "trackId": "1", "startTick": 0})",
                              R"({"action": "add", "trackId": "1", "lengthTick": 960})" })
        EXPECT_EQ (failureOf (run ("manage_clips", args)), "add needs MIDI kind, startTick and lengthTick") << args;

    ASSERT_TRUE (run ("manage_clips", R"({"action": "add", "trackId": "1", "startTick": 100, "lengthTick": 960})").wasOk());
    const auto& added = clip (3);
    EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-keys", "clipId": ")" + added.id + "\"}");
    EXPECT_TRUE (isFreshId (added.id));
    EXPECT_EQ (added.name, "Clip");
    EXPECT_EQ (added.startTick, 100);
    EXPECT_EQ (added.lengthTick, 960);
    EXPECT_FALSE (added.clipMuted || added.sourceMidi);
    EXPECT_TRUE (added.notes.empty() && added.midiEvents.empty());

    ASSERT_TRUE (run ("manage_clips", R"({"action": "add", "trackId": "1", "kind": "midi", "startTick": 0, "lengthTick": 1, "name": " x "})").wasOk());
    EXPECT_EQ (clip (3).name, " x ");
}

TEST_F (DawClipNoteOps, AudioAndVideoClipsRefuseWhatTheirSourceDecides)
{
    const struct { const char* args; const char* failure; } cases[] = {
        { R"({"action": "resize", "trackId": "1", "kind": "audio", "clipId": "1", "lengthTick": 10})", avText.toRawUTF8() },
        { R"({"action": "mute", "trackId": "1", "kind": "audio", "clipId": "1", "muted": true})", avText.toRawUTF8() },
        { R"({"action": "resize", "trackId": "1", "kind": "video", "clipId": "v-1", "lengthTick": 10})", avText.toRawUTF8() },
        { R"({"action": "rename", "trackId": "1", "kind": "video", "clipId": "1", "name": "   "})", "rename needs name" },
        { R"({"action": "rename", "trackId": "1", "kind": "audio", "clipId": "1"})", "rename needs name" },
        { R"({"action": "move", "trackId": "1", "kind": "video", "clipId": "1"})", "move needs startTick" },
        { R"({"action": "duplicate", "trackId": "1", "kind": "audio", "clipId": "1"})", "duplicate needs startTick" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (failureOf (run ("manage_clips", c.args)), juce::String::fromUTF8 (c.failure)) << c.args;

    ASSERT_TRUE (run ("manage_clips", R"({"action": "rename", "trackId": "1", "kind": "video", "clipId": "1", "name": " Scene "})").wasOk());
    EXPECT_EQ (keys().videoClips[0].name, "Scene");
    EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-keys", "clipId": "v-1", "startTick": 0, "lengthTick": 9600})");

    ASSERT_TRUE (run ("manage_clips", R"({"action": "duplicate", "trackId": "1", "kind": "audio", "clipId": "a-2", "startTick": 0})").wasOk());
    auto copy = keys().audioClips[2];
    EXPECT_TRUE (isFreshId (copy.id));
    EXPECT_EQ (op.result["clipId"].toString(), copy.id);
    EXPECT_EQ (copy.startTick, 0);
    copy.id = "a-2";
    copy.startTick = 960;
    EXPECT_EQ (juce::JSON::toString (copy.toVar()), juce::JSON::toString (keys().audioClips[1].toVar()));
}

TEST_F (DawClipNoteOps, MidiDuplicateGetsNewIdsKeepsEventsAndMayOverlap)
{
    ASSERT_TRUE (run ("manage_clips", R"({"action": "duplicate", "trackId": "1", "clipId": "c-b", "startTick": 1920})").wasOk());
    ASSERT_EQ (keys().clips.size(), 4u);
    const auto& copy = clip (3);
    EXPECT_EQ (op.result["clipId"].toString(), copy.id);
    EXPECT_TRUE (isFreshId (copy.id));
    EXPECT_EQ (copy.name, "Clip c-b");
    EXPECT_EQ (copy.startTick, 1920);
    EXPECT_TRUE (copy.sourceMidi);
    EXPECT_EQ (juce::JSON::toString (copy.toVar()["midiEvents"]), juce::JSON::toString (clip (1).toVar()["midiEvents"]));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (isFreshId (copy.notes[(size_t) i].id));
        EXPECT_EQ (copy.notes[(size_t) i].pitch, clip (1).notes[(size_t) i].pitch);
    }
    EXPECT_EQ (noteIds (1).joinIntoString (","), "n-3,n-4");

    ASSERT_TRUE (run ("manage_clips", R"({"action": "duplicate", "trackId": "1", "clipId": "1", "startTick": 0, "name": ""})").wasOk());
    EXPECT_EQ (clip (3).name, "");
}

TEST_F (DawClipNoteOps, MoveRenameResizeAndMuteReportThePlacement)
{
    const struct { const char* args; const char* failure; const char* result; } cases[] = {
        { R"({"action": "move", "trackId": "1", "clipId": "1", "startTick": 5000})", "", R"("clipId": "c-a", "startTick": 5000, "lengthTick": 1920)" },
        { R"({"action": "rename", "trackId": "1", "clipId": "1", "name": " Verse "})", "", R"("clipId": "c-a", "startTick": 0, "lengthTick": 1920)" },
        { R"({"action": "resize", "trackId": "1", "clipId": "1", "lengthTick": 960})", "", R"("clipId": "c-a", "startTick": 0, "lengthTick": 960)" },
        { R"({"action": "resize", "trackId": "1", "clipId": "1", "lengthTick": 959})", "Resizing would hide notes. Edit/remove them explicitly first.", "" },
        { R"({"action": "resize", "trackId": "1", "clipId": "1"})", "resize needs lengthTick", "" },
        { R"({"action": "mute", "trackId": "1", "clipId": "1"})", "mute needs muted", "" },
        { R"({"action": "mute", "trackId": "1", "clipId": "1", "muted": true})", "", R"("clipId": "c-a", "startTick": 0, "lengthTick": 1920)" },
        { R"({"action": "move", "trackId": "1", "clipId": "1"})", "move needs startTick", "" },
        { R"({"action": "duplicate", "trackId": "1", "clipId": "1"})", "duplicate needs startTick", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (failureOf (run ("manage_clips", c.args)), c.failure);
        if (*c.failure == 0)
            EXPECT_EQ (juce::JSON::toString (op.result, true), juce::String (R"({"trackId": "t-keys", )") + c.result + "}");
    }
    ASSERT_TRUE (run ("manage_clips", R"({"action": "mute", "trackId": "1", "clipId": "1", "muted": true})").wasOk());
    EXPECT_TRUE (clip (0).clipMuted);

    // With every note inside, an event after the new length refuses; one exactly at it stays.
    live.tracks[0].clips[0].midiEvents = { makeControllerEvent (961, 64, 0, 1) };
    EXPECT_EQ (failureOf (run ("manage_clips", R"({"action": "resize", "trackId": "1", "clipId": "1", "lengthTick": 960})")),
               "Resizing would hide MIDI events.");
    live.tracks[0].clips[0].midiEvents = { makeControllerEvent (960, 64, 0, 1) };
    EXPECT_TRUE (run ("manage_clips", R"({"action": "resize", "trackId": "1", "clipId": "1", "lengthTick": 960})").wasOk());

    juce::var result (new juce::DynamicObject());
    auto clips = live.tracks[0].clips;
    EXPECT_EQ (failureOf (DawOperations::editMidiClip (clips, json (R"({"action": "split", "clipId": "1"})"), result)), "Unsupported clip action");
    EXPECT_EQ (failureOf (DawOperations::editMidiClip (clips, json (R"({"action": "split", "clipId": "9"})"), result)),
               "Clip not found. Read its stable ID first.");
}

TEST_F (DawClipNoteOps, NoteChangesFailWholeOnTheFirstBadChange)
{
    const struct { const char* args; const char* failure; } cases[] = {
        { R"({"trackId": "1", "clipId": "a-1", "velocity": 90})", "MIDI clip not found" },
        { R"({"trackId": "1", "clipId": "1"})", "Provide note changes, transpose or velocity" },
        { R"({"trackId": "1", "clipId": "1", "changes": []})", "Provide note changes, transpose or velocity" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "delete", "noteId": "n-1"}, {"action": "update", "noteId": "n-1", "pitch": 1}]})",
          "Missing or repeated noteId" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "update", "pitch": 1}]})", "Missing or repeated noteId" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "delete", "noteId": "n-3"}]})", "Unknown noteId n-3" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "update", "noteId": "n-1"}]})", "update needs note fields" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "add", "pitch": 1, "startTick": 0}]})", "add needs pitch, startTick and durationTick" },
        { R"({"trackId": "1", "clipId": "2", "transpose": 12})", "Transpose exceeds MIDI range" },
        { R"({"trackId": "1", "clipId": "2", "transpose": -51})", "Transpose exceeds MIDI range" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "add", "pitch": 1, "startTick": 536870911, "durationTick": 1}]})",
          "Note end exceeds timeline range" },
        { R"({"trackId": "1", "clipId": "1", "changes": [{"action": "update", "noteId": "n-2", "startTick": 536870800}]})",
          "Note end exceeds timeline range" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        EXPECT_EQ (failureOf (run ("edit_notes", c.args)), c.failure);
        EXPECT_EQ (live.toJsonText(), liveText);
    }
    // The failed call changed nothing in the clip either, working copy included.
    EXPECT_EQ (juce::JSON::toString (clip (1).toVar()), juce::JSON::toString (live.tracks[0].clips[1].toVar()));
}

TEST_F (DawClipNoteOps, NoteChangesApplyInOrderThenSortAndGrowTheClip)
{
    ASSERT_TRUE (run ("edit_notes", R"({"trackId": "Keys", "clipId": "c-b", "changes": [
        {"action": "add", "pitch": 70, "startTick": 3800, "durationTick": 400},
        {"action": "add", "pitch": 72, "startTick": 100, "durationTick": 10, "velocity": 5, "noteId": "mine"},
        {"action": "add", "pitch": 71, "startTick": 100, "durationTick": 10},
        {"action": "update", "noteId": "n-4", "startTick": 50, "velocity": 7},
        {"action": "delete", "noteId": "n-3"}]})").wasOk());
    const auto& edited = clip (1);
    EXPECT_EQ (edited.lengthTick, 4200);
    EXPECT_EQ (keysOf (op.result).joinIntoString (","), "trackId,clipId,noteCount,lengthTick");
    EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-keys", "clipId": "c-b", "noteCount": 4, "lengthTick": 4200})");

    juce::StringArray order;
    for (const auto& note : edited.notes)
        order.add (juce::String (note.pitch) + "@" + juce::String (note.startTick) + "v" + juce::String (note.velocity));
    EXPECT_EQ (order.joinIntoString (","), "50@50v7,72@100v5,71@100v100,70@3800v100");
    EXPECT_NE (edited.notes[1].id, "mine");
    EXPECT_TRUE (isFreshId (edited.notes[1].id));
    EXPECT_EQ (juce::JSON::toString (edited.toVar()["midiEvents"]), juce::JSON::toString (live.tracks[0].clips[1].toVar()["midiEvents"]));
}

TEST_F (DawClipNoteOps, TransposeAndVelocityApplyToEveryNote)
{
    ASSERT_TRUE (run ("edit_notes", R"({"trackId": "1", "clipId": "1", "changes": [], "velocity": 90})").wasOk());
    EXPECT_EQ (clip (0).notes[0].velocity, 90);
    EXPECT_EQ (clip (0).notes[1].velocity, 90);
    EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-keys", "clipId": "c-a", "noteCount": 2, "lengthTick": 1920})");

    ASSERT_TRUE (run ("edit_notes", R"({"trackId": "1", "clipId": "2", "transpose": 7})").wasOk());
    EXPECT_EQ (clip (1).notes[0].pitch, 127);
    EXPECT_EQ (clip (1).notes[1].pitch, 57);
    EXPECT_EQ (clip (1).notes[1].velocity, 100);
    EXPECT_EQ (noteIds (1).joinIntoString (","), "n-3,n-4");

    // An empty clip takes a velocity call and reports its unchanged shape.
    ASSERT_TRUE (run ("edit_notes", R"({"trackId": "1", "clipId": "3", "velocity": 1})").wasOk());
    EXPECT_EQ (juce::JSON::toString (op.result, true), R"({"trackId": "t-keys", "clipId": "c-c", "noteCount": 0, "lengthTick": 960})");
}
