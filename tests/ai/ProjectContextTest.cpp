#include "PromptFixtures.h"

using namespace velmora::test::prompts;

namespace
{
class ProjectContextTest : public velmora::test::AppDataTest {};

std::vector<Note> notes (int count, int pitch = 60)
{
    std::vector<Note> list;
    for (int i = 0; i < count; ++i)
        list.push_back (makeNote ("n" + juce::String (i), pitch, i * 10, 5, 90));
    return list;
}

juce::String lineStarting (const juce::String& text, const juce::String& prefix)
{
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (prefix))
            return line;
    return "<none>";
}
} // namespace

TEST_F (ProjectContextTest, FullDocumentNumbersAndNames)
{
    AIComposeService service;
    auto project = goldenProject (true);
    project.keyRootNote = 13;
    project.tempoBpm = 133.3333f;
    project.masterEq.eqEnabled = true;
    project.masterEq.lowGainDb = -3.0f;
    project.masterEq.midFreq = 1000.0f;
    project.masterComp.enabled = true;
    project.masterComp.releaseMs = 92.5f;
    project.masterStereo.enabled = true;
    project.masterStereo.widthPercent = 120.0f;
    project.masterStereo.monoBelowHz = 0.707f;
    auto& drums = project.tracks.emplace_back (makeTrack ("t3", "Kit", "drums"));
    drums.hasDrumPattern = true;
    drums.drumPattern.numSteps = 32;
    DrumRow row;
    row.name = "Kick";
    row.numSteps = 16;
    row.steps[0].active = row.steps[4].active = true;
    row.steps[20].active = true;  // beyond the row's own step count
    drums.drumPattern.rows.push_back (row);
    drums.delay.enabled = true;
    drums.delay.preset = "slapback";
    std::vector<MidiClip> clips;
    for (int i = 0; i < 15; ++i)
        clips.push_back (makeClip ("k" + juce::String (i), i * 1440, 1440, {}));
    clips[0].notes = notes (100);
    drums.clips = clips;

    const auto doc = buildProjectContext (service, project);
    EXPECT_TRUE (doc.startsWith ("# VLMX_CONTEXT v1\n\nversion: 1.0.0\nppq: 480\ntempoBpm: 133.333\ntimeSignature: 3/4\n"
                                 "keyRootNote: 13 (B)\nscale: minor\nsongEndTick: 21600\nsongLengthBars: 15\nmasterVolume: 0.800\n"));
    EXPECT_EQ (lineStarting (doc, "masterEq:"), "masterEq: enabled low=-3.0dB mid=0.0dB high=0.0dB lowFreq=100Hz midFreq=1000Hz highFreq=8000Hz");
    EXPECT_EQ (lineStarting (doc, "masterComp:"), "masterComp: enabled threshold=-24.0dB ratio=4.0:1 attack=10.0ms release=92.5ms makeup=0.0dB");
    EXPECT_EQ (lineStarting (doc, "masterLimiter:"), "masterLimiter: enabled ceiling=-1.0dBTP target=-14.0LUFS");
    EXPECT_EQ (lineStarting (doc, "masterStereo:"), "masterStereo: enabled width=120% monoBelowHz=0.707Hz");
    EXPECT_EQ (lineStarting (doc, "masterSaturation:"), "<none>");
    EXPECT_EQ (lineStarting (doc, "pan: -"), "pan: -0.250");
    EXPECT_EQ (lineStarting (doc, "instrumentPluginId: "), "instrumentPluginId: Arvale Bass.vst3");
    EXPECT_EQ (lineStarting (doc, "reverb: "), "reverb: enabled roomSize=0.50 damping=0.50 width=1.00 mix=0.30");
    EXPECT_EQ (lineStarting (doc, "delay: "), "delay: enabled time=250.0ms feedback=0.35 mix=0.30 preset=slapback");
    EXPECT_TRUE (doc.contains ("\ndrumPattern: 32 steps, 1 rows\n  Kick (pitch=36): x...x...........\n"));
    EXPECT_EQ (doc.upToFirstOccurrenceOf ("### Clip k1\n", false, false).fromFirstOccurrenceOf ("### Clip k0\n", false, false)
                   .retainCharacters ("\n").length() - 8, 100);  // 100 note rows
    EXPECT_TRUE (doc.contains ("### Clip k11\n"));
    EXPECT_FALSE (doc.contains ("### Clip k12\n"));
    EXPECT_TRUE (doc.endsWith ("\n\n(... 3 more clips omitted)\n"));
    EXPECT_TRUE (doc.contains ("\n#### Notes\n| id | pitch | startTick | durationTick | velocity |\n"
                               "|----|-------|-----------|--------------|----------|\n| n1 | 62 | 0 | 480 | 90 |\n"));

    project.keyRootNote = -1;
    EXPECT_TRUE (buildProjectContext (service, project).contains ("\nkeyRootNote: -1 (C)\n"));
}

TEST_F (ProjectContextTest, DocumentsOfAnEmptySong)
{
    AIComposeService service;
    auto project = emptyProject();
    EXPECT_EQ (buildProjectContext (service, project),
               "# VLMX_CONTEXT v1\n\nversion: 1.0.0\nppq: 480\ntempoBpm: 120\ntimeSignature: 4/4\nkeyRootNote: 0 (C)\n"
               "scale: major\nsongEndTick: 1920\nsongLengthBars: 1\nmasterVolume: 1.000\n");
    EXPECT_TRUE (buildProjectBlueprintContext (service, project).endsWith ("\n## Existing Tracks\n- none\n"));
}

TEST_F (ProjectContextTest, BlueprintListsEveryClipAndSixtyFourNotes)
{
    AIComposeService service;
    auto project = emptyProject();
    auto track = makeTrack ("t1", "Lead", "melody");
    std::vector<MidiClip> clips;
    for (int i = 0; i < 15; ++i)
        clips.push_back (makeClip ("c" + juce::String (i), i * 1920, 1920, {}));
    clips[0].notes = notes (100, 72);
    track.clips = clips;
    project.tracks.push_back (track);

    const auto doc = buildProjectBlueprintContext (service, project);
    EXPECT_TRUE (doc.contains ("\n### Track t1\nname: Lead\nrole: melody\ninstrumentKind: builtin_synth\ninstrumentPreset: \n"
                               "clipCount: 15\nnoteCount: 100\nendTick: 28800\n"));
    EXPECT_TRUE (doc.contains ("#### Clip c14\n"));
    juce::StringArray rows;
    for (const auto& line : juce::StringArray::fromLines (doc))
        if (line.startsWith ("| 72 |"))
            rows.add (line);
    EXPECT_EQ (rows.size(), 64);
    EXPECT_EQ (rows[63], "| 72 | 630 | 5 | 90 |");
}

TEST_F (ProjectContextTest, NotesSummaryBudgets)
{
    auto project = emptyProject();
    for (const auto& [name, count] : std::vector<std::pair<const char*, int>> { { "A", 1000 }, { "B", 10 } })
    {
        auto track = makeTrack (name, name, "melody");
        track.clips = std::vector<MidiClip> { makeClip ("c", 1920, 1920, notes (count)) };
        project.tracks.push_back (track);
    }
    juce::String out;
    existingNotesSummary (out, project);
    auto lines = juce::StringArray::fromLines (out.trimEnd());
    ASSERT_EQ (lines.size(), 4);
    EXPECT_EQ (lines[1], "Existing notes per track (pitch@absStartTick/durationTick):");
    EXPECT_TRUE (lines[2].startsWith ("T1 A: 60@1920/5 60@1930/5 "));
    EXPECT_TRUE (lines[2].endsWith (" ...(+600 more)"));
    EXPECT_EQ (lines[2].retainCharacters ("@").length(), 400);
    EXPECT_EQ (lines[3].retainCharacters ("@").length(), 10);
    EXPECT_FALSE (lines[3].contains ("more"));

    project.tracks.clear();
    for (int t = 0; t < 4; ++t)
    {
        auto track = makeTrack ("t", "P" + juce::String (t + 1), "melody");
        track.clips = std::vector<MidiClip> { makeClip ("c", 0, 1920, notes (400)) };
        project.tracks.push_back (track);
    }
    out.clear();
    existingNotesSummary (out, project);
    lines = juce::StringArray::fromLines (out.trimEnd());
    ASSERT_EQ (lines.size(), 5);  // no line for the fourth track
    EXPECT_TRUE (lines[4].startsWith ("T3 P3:"));
    EXPECT_EQ (lines[4].retainCharacters ("@").length(), 100);
    EXPECT_TRUE (lines[4].endsWith (" ...(+300 more)"));
}

TEST_F (ProjectContextTest, UserPromptPerFormat)
{
    AIComposeService service;
    service.installedVstInstruments = { "BBC Symphony Orchestra (Discover)" };
    const juce::String request ("  two bars please \n");

    auto empty = emptyProject();
    EXPECT_EQ (buildComposeUserPrompt (service, request, empty, ComposeFormat::json), request);
    const auto heading = "BBC SYMPHONY ORCHESTRA PITCH CONTEXT\n";
    const auto csv = buildComposeUserPrompt (service, request, empty, ComposeFormat::midiCsv);
    EXPECT_TRUE (csv.startsWith (heading));
    EXPECT_TRUE (csv.contains ("or explain that the patch must be selected in the plugin. Preserve existing notes unless asked to edit them.\n\n"
                               "User request:\ntwo bars please\n\nMIDI timing resolution: PPQ 480. Use this PPQ in the Header.\n"));
    EXPECT_TRUE (csv.endsWith ("\nExisting notes per track (pitch@absStartTick/durationTick):\n"));
    EXPECT_FALSE (csv.contains ("Existing song: tempo "));
    EXPECT_TRUE (buildComposeUserPrompt (service, request, empty, ComposeFormat::laneScore).endsWith ("outputFormat=lane_score\nallowProse=false\n"));
    EXPECT_TRUE (buildComposeUserPrompt (service, request, empty, ComposeFormat::compactPitch)
                     .endsWith ("Choose the duration and form to serve the user request and musical idea.\noutputFormat=compact_pitch\nallowProse=false\n"));

    // Tracks without notes: a summary, but no existing material.
    auto silent = emptyProject();
    auto orchestra = makeTrack ("t1", "Celli", "bass");
    orchestra.instrument.pluginId = "VST3-BBC Symphony Orchestra";
    orchestra.instrument.pluginProgramName = "Built-in Synth";
    orchestra.clips = std::vector<MidiClip> { makeClip ("c1", 1920, 960, {}) };
    silent.tracks.push_back (orchestra);
    service.installedVstInstruments.clear();
    const auto lane = buildComposeUserPrompt (service, request, silent, ComposeFormat::laneScore);
    EXPECT_TRUE (lane.contains ("\nTrack Celli: BBC SO patch=UNKNOWN\n\n# USER_REQUEST\n"));
    EXPECT_TRUE (lane.contains ("\nChoose the duration and form to serve the user request and musical idea.\n"));
    EXPECT_TRUE (lane.contains ("\nExisting tracks: 1\n  Track 1: Celli (bass) - 1 clips, 0 notes, endTick 2880\n"));
    EXPECT_FALSE (buildComposeUserPrompt (service, request, silent, ComposeFormat::midiCsv).contains ("Existing song: tempo "));

    silent.tracks[0].clips = std::vector<MidiClip> { makeClip ("c1", 1920, 960, { makeNote ("n", 48, 0, 240, 80) }) };
    const auto withNote = buildComposeUserPrompt (service, request, silent, ComposeFormat::midiCsv);
    EXPECT_TRUE (withNote.contains ("\nExisting song: tempo 120 BPM, time signature 4/4, endTick 2880.\n"));
    EXPECT_TRUE (withNote.endsWith ("T1 Celli: 48@1920/240\n"));
    EXPECT_TRUE (buildComposeUserPrompt (service, request, silent, ComposeFormat::compactPitch)
                     .contains ("existingMaterial=true (see the note context below; your INTENT declaration decides how to treat it)\n"));

    const auto kv = buildComposeUserPrompt (service, request, silent, ComposeFormat::markdownKv);
    EXPECT_TRUE (kv.contains ("User request:\ntwo bars please\n\nProject context (VLMX_CONTEXT Markdown):\n```md\n# VLMX_CONTEXT v1\n"));
    EXPECT_TRUE (kv.endsWith ("| n | 48 | 0 | 240 | 80 |\n```\n"));
    EXPECT_TRUE (buildComposeUserPrompt (service, request, silent, ComposeFormat::markdownBlueprint)
                     .endsWith ("|-------|-----------|--------------|----------|\n| 48 | 0 | 240 | 80 |\n"));
}
