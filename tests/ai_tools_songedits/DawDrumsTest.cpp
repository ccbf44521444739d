#include "SongEditTestSupport.h"

using namespace velmora::test::songedits;

namespace
{
using DawDrums = SongEditTest;

const MidiClip& lastClip (const Track& t) { return t.clips[t.clips.size() - 1]; }

std::vector<int> startsOf (const MidiClip& clip)
{
    std::vector<int> starts;
    for (const auto& n : clip.notes)
        starts.push_back (n.startTick);
    return starts;
}

TEST_F (DawDrums, RendersStepsAtSixteenthsOfThePatternLength)
{
    ASSERT_EQ (live.ppq, 480);
    const struct
    {
        const char* args;
        const char* failure;     // nullptr: succeeds
        int lengthTick;
        std::vector<int> starts;
    } cases[] = {
        { R"({"trackId": "kit", "rows": [{"pitch": 36, "steps": [{"step": 1}, {"step": 5}, {"step": 9}, {"step": 13}]}]})",
          nullptr, 1920, { 0, 480, 960, 1440 } },
        { R"({"trackId": "kit", "numSteps": 32, "rows": [{"pitch": 36, "steps": [{"step": 1}, {"step": 32}]}]})",
          nullptr, 3840, { 0, 3720 } },
        { R"({"trackId": "kit", "numSteps": 16, "swing": 0.5, "rows": [{"pitch": 42, "steps": [{"step": 1}, {"step": 2}, {"step": 3}, {"step": 4}]}]})",
          nullptr, 1920, { 0, 150, 240, 390 } },
        { R"({"trackId": "kit", "numSteps": 16, "rows": [{"pitch": 36, "steps": [{"step": 17}]}]})",
          "Duplicate or out-of-range drum step.", 0, {} },
        { R"({"trackId": "kit", "rows": [{"pitch": 36, "steps": [{"step": 3}, {"step": 3}]}]})",
          "Duplicate or out-of-range drum step.", 0, {} },
        { R"({"trackId": "kit", "rows": []})", "Provide at least one drum row.", 0, {} },
        { R"({"trackId": "kit", "clipId": "nope", "rows": [{"pitch": 36, "steps": []}]})", "Drum target clip not found.", 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args);
        const auto before = live.toJsonText();
        const auto outcome = run ("edit_drums", c.args);
        if (c.failure != nullptr)
        {
            EXPECT_EQ (failureOf (outcome), c.failure);
            EXPECT_EQ (live.toJsonText(), before);
            continue;
        }
        ASSERT_TRUE (outcome.wasOk()) << outcome.getErrorMessage();
        const auto& clip = lastClip (track ("kit"));
        EXPECT_EQ (clip.startTick, 0);
        EXPECT_EQ (clip.lengthTick, c.lengthTick);
        EXPECT_EQ (startsOf (clip), c.starts);
        for (const auto& n : clip.notes)
            EXPECT_EQ (n.durationTick, 119);
        EXPECT_EQ (result["clipId"].toString(), clip.id);
        EXPECT_EQ ((int) result["noteCount"], (int) c.starts.size());
        EXPECT_EQ (compactJson (result["pattern"]), compactJson (track ("kit").drumPattern.toVar()));
    }
}

TEST_F (DawDrums, NewClipEachCallUnlessTheReturnedClipIsNamed)
{
    const auto before = track ("kit").clips.size();
    const juce::String rows = R"("rows": [{"pitch": 38, "steps": [{"step": 5, "velocity": 90}]}])";
    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", )" + rows + "}").wasOk());
    const auto firstId = result["clipId"].toString();
    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", )" + rows + "}").wasOk());
    ASSERT_EQ (track ("kit").clips.size(), before + 2);
    EXPECT_NE (result["clipId"].toString(), firstId);

    // Moved and given a controller event since: a re-render keeps both.
    auto& target = editTrack ("kit").clips[before];
    ASSERT_EQ (target.id, firstId);
    target.startTick = 7680;
    target.midiEvents.push_back (makeControllerEvent (10, 7, 100, 10));
    const auto events = compactJson (target.toVar()["midiEvents"]);

    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", "clipId": ")" + firstId
                                        + R"(", "name": "Fill", "rows": [{"pitch": 36, "steps": [{"step": 1}, {"step": 2}]}]})").wasOk());
    EXPECT_EQ (result["clipId"].toString(), firstId);
    EXPECT_EQ (track ("kit").clips.size(), before + 2);
    const auto& clip = track ("kit").clips[before];
    EXPECT_EQ (clip.startTick, 7680);
    EXPECT_EQ (compactJson (clip.toVar()["midiEvents"]), events);
    EXPECT_EQ (clip.name, "Fill");
    EXPECT_EQ (startsOf (clip), (std::vector<int> { 0, 120 }));
    EXPECT_EQ ((int) result["noteCount"], 2);
}

TEST_F (DawDrums, DefaultsComeFromTheCurrentPattern)
{
    EXPECT_FALSE (track ("kit").hasDrumPattern);
    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", "numSteps": 32, "rows": [{"pitch": 36, "steps": [{"step": 20, "velocity": 77}]}]})").wasOk());
    const auto& first = track ("kit");
    ASSERT_TRUE (first.hasDrumPattern);
    const auto patternId = first.drumPattern.id;
    EXPECT_EQ (patternId.length(), 32);
    EXPECT_TRUE (patternId.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (first.drumPattern.name, "Drums");
    EXPECT_EQ (lastClip (first).name, "Drums");
    ASSERT_EQ (first.drumPattern.rows.size(), 1u);
    EXPECT_EQ (first.drumPattern.rows[0].name, "36");
    EXPECT_EQ (first.drumPattern.rows[0].numSteps, 32);
    EXPECT_TRUE (first.drumPattern.rows[0].steps[19].active);
    EXPECT_EQ (first.drumPattern.rows[0].steps[19].velocity, 77);
    EXPECT_EQ (lastClip (first).notes[0].velocity, 77);

    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", "name": "Groove", "rows": [{"name": "Kick", "pitch": 36, "steps": [{"step": 30}]},
                                                                                    {"pitch": 42, "steps": [{"step": 2}]}]})").wasOk());
    const auto& second = track ("kit");
    EXPECT_EQ (second.drumPattern.id, patternId);
    EXPECT_EQ (second.drumPattern.numSteps, 32);
    EXPECT_EQ (lastClip (second).lengthTick, 3840);
    EXPECT_EQ (second.drumPattern.name, "Groove");
    EXPECT_EQ (second.drumPattern.rows[0].name, "Kick");
    EXPECT_EQ (second.drumPattern.rows[1].name, "42");
    EXPECT_EQ (second.drumPattern.rows[1].steps[1].velocity, 100);
    // Row order, then step order.
    EXPECT_EQ (startsOf (lastClip (second)), (std::vector<int> { 3480, 120 }));
}

TEST_F (DawDrums, RepeatedPitchFailsAndLeavesTheLivePatternAlone)
{
    ASSERT_TRUE (run ("edit_drums", R"({"trackId": "kit", "rows": [{"pitch": 36, "steps": [{"step": 1}]}]})").wasOk());
    const auto before = live.toJsonText();
    EXPECT_EQ (failureOf (run ("edit_drums", R"({"trackId": "kit", "clipId": "1", "rows": [{"pitch": 36, "steps": [{"step": 1}]},
                                                 {"pitch": 38, "steps": []}, {"pitch": 36, "steps": [{"step": 9}]}]})")),
               "Duplicate drum pitch.");
    EXPECT_EQ (live.toJsonText(), before);

    // Called directly, a refused call changes nothing on the track either.
    auto& kit = editTrack ("kit");
    const auto trackBefore = compactJson (kit.toVar());
    juce::var direct (new juce::DynamicObject());
    EXPECT_EQ (failureOf (DawOperations::editDrums (live, kit, jsonArgs (R"({"rows": [{"pitch": 40, "steps": [{"step": 2}]}, {"pitch": 40, "steps": []}]})"), direct)),
               "Duplicate drum pitch.");
    EXPECT_EQ (compactJson (kit.toVar()), trackBefore);
}
} // namespace
