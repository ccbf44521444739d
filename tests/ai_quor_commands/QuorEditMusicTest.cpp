#include "ai/quor/QuorCommandPlan.h"
#include "ai/quor/QuorEditMusic.h"
#include "QuorProjectFixtures.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <set>

namespace
{
using namespace quorcommands;

constexpr int bar = 1920;

QuorCommandPlan harmonyPlan (const juce::StringArray& targets, const juce::StringArray& progressions = {})
{
    QuorCommandPlan plan;
    plan.operation = "edit_music";
    plan.targets = targets;
    plan.harmony = true;
    plan.progressions = progressions;
    plan.progression = progressions[0];
    return plan;
}

QuorCommandPlan orchestralPlan (const juce::StringArray& targets)
{
    QuorCommandPlan plan;
    plan.operation = "edit_music";
    plan.targets = targets;
    plan.orchestral = true;
    return plan;
}

std::vector<int> pitchClasses (const std::vector<int>& pitches)
{
    std::vector<int> classes;
    for (const int p : pitches)
        classes.push_back (p % 12);
    std::sort (classes.begin(), classes.end());
    return classes;
}

TEST (QuorEditMusic, ChordsFollowThePaletteAndFillToFiveNotes)
{
    const std::vector<NoteRow> triads { { 60, 0, 480 }, { 64, 0, 480 }, { 67, 0, 480 },
                                         { 60, bar, 480 }, { 64, bar, 480 }, { 67, bar, 480 },
                                         { 60, 5 * bar, 480 }, { 64, 5 * bar, 480 }, { 67, 5 * bar, 480 } };

    auto song = makeSong ({ makeTrack ("keys", "chords", triads) });
    EXPECT_EQ (QuorCommands::applyEditMusic (song, harmonyPlan ({ "keys" })), 1);
    const auto& keys = trackById (song, "keys");
    EXPECT_EQ (pitchesAt (keys, 0), (std::vector<int> { 60, 64, 67, 71, 74 }));
    EXPECT_EQ (pitchesAt (keys, bar), (std::vector<int> { 57, 60, 64, 67, 71 }));

    // Added notes copy the group's top note except for pitch and a fresh id.
    std::set<juce::String> ids;
    for (const auto& note : keys.clips[0].notes)
    {
        EXPECT_TRUE (ids.insert (note.id).second) << "repeated id " << note.id;
        EXPECT_EQ (note.durationTick, 480);
        EXPECT_EQ (note.velocity, 100);
    }
    EXPECT_EQ (keys.clips[0].notes.size(), 15u);
    const auto& added = keys.clips[0].notes[9];
    EXPECT_EQ (added.id.length(), 32);
    EXPECT_TRUE (added.id.containsOnly ("0123456789abcdef"));

    auto secondary = makeSong ({ makeTrack ("keys", "chords", triads) });
    QuorCommands::applyEditMusic (secondary, harmonyPlan ({ "keys" }, { "secondary" }));
    EXPECT_EQ (pitchClasses (pitchesAt (trackById (secondary, "keys"), bar)), (std::vector<int> { 1, 4, 7, 9, 11 }));
    EXPECT_EQ (pitchClasses (pitchesAt (trackById (secondary, "keys"), 5 * bar)), (std::vector<int> { 2, 4, 6, 8, 11 }));
}

TEST (QuorEditMusic, ChordSizesRolesAndSections)
{
    struct Case
    {
        const char* name;
        const char* role;
        std::vector<NoteRow> notes;
        int start;
        std::vector<int> expected;
        juce::StringArray progressions;
    };
    const std::vector<Case> cases {
        { "five-note chord gets no extra note", "chords", { { 60, 0, 480 }, { 64, 0, 480 }, { 67, 0, 480 }, { 71, 0, 480 }, { 74, 0, 480 } }, 0,
          { 60, 64, 67, 71, 74 }, {} },
        { "two-note chord neither", "pad", { { 60, bar, 480 }, { 64, bar, 480 } }, bar, { 57, 60 }, {} },
        { "four-note chord gets one", "pad", { { 60, 0, 480 }, { 64, 0, 480 }, { 67, 0, 480 }, { 71, 0, 480 } }, 0, { 60, 64, 67, 71, 74 }, {} },
        { "arpeggio triad is not filled", "arpeggio", { { 60, bar, 480 }, { 64, bar, 480 }, { 67, bar, 480 } }, bar, { 57, 60, 64 }, {} },
        { "bass takes the root", "bass", { { 40, bar, 480 }, { 43, bar, 480 } }, bar, { 45, 45 }, {} },
        { "tritone goes down", "bass", { { 66, 0, 480 } }, 0, { 60 }, {} },
        { "second section uses the second palette", "bass", { { 48, 8 * bar, 480 } }, 8 * bar, { 52 }, { "secondary", "circle" } },
        { "later sections keep the last palette", "bass", { { 48, 17 * bar, 480 } }, 17 * bar, { 45 }, { "secondary", "circle" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto song = makeSong ({ makeTrack ("t", c.role, c.notes) });
        EXPECT_EQ (QuorCommands::applyEditMusic (song, harmonyPlan ({ "t" }, c.progressions)), 1);
        EXPECT_EQ (pitchesAt (trackById (song, "t"), c.start), c.expected);
    }
}

TEST (QuorEditMusic, MinorKeyAndBorrowedPaletteQualities)
{
    // Bar 0 in A minor: the tonic is minor. Borrowed bar 1: minor iv.
    auto song = makeSong ({ makeTrack ("keys", "chords", { { 57, 0, 480 }, { 61, 0, 480 }, { 64, 0, 480 },
                                                           { 53, bar, 480 }, { 57, bar, 480 }, { 60, bar, 480 } }) });
    song.keyRootNote = 9;
    song.scale = "Natural Minor";
    QuorCommands::applyEditMusic (song, harmonyPlan ({ "keys" }, { "borrowed" }));
    EXPECT_EQ (pitchClasses (pitchesAt (trackById (song, "keys"), 0)), (std::vector<int> { 0, 4, 7, 9, 11 }));
    EXPECT_EQ (pitchClasses (pitchesAt (trackById (song, "keys"), bar)), (std::vector<int> { 0, 2, 4, 5, 9 }));
}

TEST (QuorEditMusic, LeavesMelodyDrumsAndOtherTargetsAlone)
{
    auto drums = makeTrack ("kit", "chords", { { 36, 0, 480 }, { 38, 0, 480 }, { 42, 0, 480 } });
    drums.instrument = MusicInstrument::gmDrums();
    auto song = makeSong ({ makeTrack ("lead", "melody", { { 61, 0, 480 } }), drums, makeTrack ("keys", "chords", { { 61, 0, 480 } }),
                            makeTrack ("empty", "chords", {}) });
    const auto before = song.toJsonText();
    EXPECT_EQ (QuorCommands::applyEditMusic (song, harmonyPlan ({ "lead", "kit", "empty", "elsewhere" })), 0);
    EXPECT_EQ (song.toJsonText(), before);
    EXPECT_EQ (QuorCommands::applyEditMusic (song, harmonyPlan ({ "keys" })), 1);
}

TEST (QuorEditMusic, SharedTargetChangesNothing)
{
    auto song = makeSong ({ makeTrack ("keys", "chords", { { 60, 0, 480 }, { 64, 0, 480 }, { 67, 0, 480 } }),
                            makeTrack ("bass", "bass", { { 40, 0, 480 } }) });
    ProjectTab other;
    other.id = "tab-b";
    other.name = "B";
    other.trackIndices = { 0 };
    song.tabs.push_back (other);
    const auto before = song.toJsonText();

    auto plan = harmonyPlan ({ "bass", "keys" });
    plan.orchestral = true;
    EXPECT_EQ (QuorCommands::applyEditMusic (song, plan), 0);
    EXPECT_EQ (song.toJsonText(), before);

    // A target only the active tab lists is edited.
    EXPECT_EQ (QuorCommands::applyEditMusic (song, harmonyPlan ({ "bass" })), 1);
}

TEST (QuorEditMusic, OrchestralProgramsRegistersAndLengths)
{
    auto vst = makeTrack ("synth", "pad", { { 60, 0, 480 } });
    vst.instrument.kind = "vst3";
    vst.instrument.pluginId = "VST3-Nova";
    vst.instrument.gmProgram = -1;
    auto song = makeSong ({ makeTrack ("lead", "melody", { { 90, 0, 480, 100 }, { 72, 7 * bar, 240, 126 } }),
                            makeTrack ("pad", "pad", { { 90, 0, 1920 } }),
                            makeTrack ("arp", "arpeggio", { { 64, 480, 480 }, { 67, 960, 480 } }),
                            makeTrack ("bass", "bass", { { 20, 0, 960 }, { 33, 480, 240 } }),
                            makeTrack ("keys", "chords", { { 60, 0, 300 }, { 64, 0, 300 }, { 62, 480, 960 } }, 0, 1440),
                            makeTrack ("drums", "drums", { { 36, bar, 100, 1 } }),
                            vst });
    const auto plan = orchestralPlan ({ "lead", "pad", "arp", "bass", "keys", "drums", "synth" });
    EXPECT_EQ (QuorCommands::applyEditMusic (song, plan), 7);

    const auto& lead = trackById (song, "lead");
    EXPECT_EQ (lead.instrument.gmProgram, 73);
    EXPECT_EQ (lead.name, "Flute");
    EXPECT_EQ (lead.instrument.preset, "Keys Preset");
    EXPECT_EQ (lead.clips[0].notes[0].pitch, 90);
    EXPECT_EQ (lead.clips[0].notes[0].durationTick, 480);
    EXPECT_EQ (lead.clips[0].notes[0].velocity, 94);
    EXPECT_EQ (lead.clips[0].notes[1].velocity, 127);

    const auto& pad = trackById (song, "pad");
    EXPECT_EQ (pad.name, "French Horns");
    EXPECT_EQ (pad.instrument.gmProgram, 60);
    EXPECT_EQ (pad.clips[0].notes[0].pitch, 66);
    EXPECT_EQ (pad.clips[0].notes[0].durationTick, 1920 + 120 - 30);

    const auto& arp = trackById (song, "arp");
    EXPECT_EQ (arp.name, "Harp");
    EXPECT_EQ (arp.clips[0].notes[0].durationTick, 240);
    EXPECT_EQ (arp.clips[0].notes[0].pitch, 64);

    const auto& bass = trackById (song, "bass");
    EXPECT_EQ (bass.instrument.gmProgram, 43);
    EXPECT_EQ (bass.clips[0].notes[0].pitch, 32);
    EXPECT_EQ (bass.clips[0].notes[0].durationTick, 450);
    EXPECT_EQ (bass.clips[0].notes[1].durationTick, 240);

    const auto& keys = trackById (song, "keys");
    EXPECT_EQ (keys.name, "Strings");
    EXPECT_EQ (keys.clips[0].notes[0].durationTick, 420 - 30);
    EXPECT_EQ (keys.clips[0].notes[2].durationTick, 960 - 30);

    const auto& drums = trackById (song, "drums");
    EXPECT_EQ (drums.name, "Orchestral Percussion");
    EXPECT_EQ (drums.instrument.gmProgram, 0);
    EXPECT_EQ (drums.clips[0].notes[0].pitch, 36);
    EXPECT_EQ (drums.clips[0].notes[0].velocity, 1);
    EXPECT_EQ (drums.clips[0].notes[0].durationTick, 100);

    const auto& synth = trackById (song, "synth");
    EXPECT_EQ (synth.name, "synth");
    EXPECT_EQ (synth.instrument.kind, "vst3");
    EXPECT_EQ (synth.instrument.gmProgram, -1);
}

TEST (QuorEditMusic, RewriteRunsBeforeTheRegisterShift)
{
    // A pad triad at 84..91 re-pitched in bar 1 (A minor chord), then folded below 77.
    auto song = makeSong ({ makeTrack ("pad", "pad", { { 84, bar, 480 }, { 88, bar, 480 }, { 91, bar, 480 } }) });
    auto plan = harmonyPlan ({ "pad" });
    plan.orchestral = true;
    EXPECT_EQ (QuorCommands::applyEditMusic (song, plan), 1);
    const auto pitches = pitchesAt (trackById (song, "pad"), bar);
    // Shifting first would leave 79 and 83 above the pad's register.
    EXPECT_EQ (pitches, (std::vector<int> { 67, 69, 71, 72, 76 }));
}
} // namespace
