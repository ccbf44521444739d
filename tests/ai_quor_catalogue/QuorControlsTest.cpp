#include "ai/quor/QuorDawControls.h"
#include "ai/quor/ToolActionEntries.h"
#include "model/MusicProject.h"

#include "DecimalCommaLocale.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "StringArrayPrinter.h"

namespace
{
using namespace QuorCommands;

// A project with no tracks, tabs or master effects.
MusicProject bareProject()
{
    MusicProject project;
    project.tracks.clear();
    project.tabs.clear();
    project.masterFxChain.clear();
    project.masterVolume = 1.0f;
    return project;
}

Track makeTrack (const juce::String& id, const juce::String& name, int clips, int notesInLast = 0)
{
    Track track;
    track.id = id;
    track.name = name;
    for (int c = 0; c < clips; ++c)
    {
        MidiClip clip;
        clip.id = id + "-c" + juce::String (c);
        clip.name = "Clip " + juce::String (c);
        if (c == clips - 1)
            for (int n = 0; n < notesInLast; ++n)
            {
                Note note;
                note.pitch = 60 + n;
                clip.notes.push_back (note);
            }
        track.clips.push_back (clip);
    }
    return track;
}

juce::StringArray labels (const juce::var& controls)
{
    juce::StringArray result;
    for (const auto& c : *controls.getArray())
        result.add (c["label"].toString());
    return result;
}

juce::StringArray matching (const juce::var& controls, const juce::String& prefix)
{
    juce::StringArray result;
    for (const auto& label : labels (controls))
        if (label.startsWith (prefix))
            result.add (label);
    return result;
}

const juce::var& find (const juce::var& controls, const juce::String& label)
{
    static const juce::var none;
    for (const auto& c : *controls.getArray())
        if (c["label"].toString() == label)
            return c;
    return none;
}

// A small stand-in of the tool table: master volume (0..2), loop enable, and a track's muted flag.
DawToolSchemas testSchemas()
{
    DawToolSchemas schemas;
    schemas.parameters = [] (const juce::String& tool) -> juce::var
    {
        if (tool == "set_master_effects")
            return juce::JSON::parse (R"({"type":"object","properties":{"volume":{"type":"number","minimum":0,"maximum":2},
                                         "drive":{"type":"number","minimum":0,"maximum":10}}})");
        if (tool == "set_loop")
            return juce::JSON::parse (R"({"type":"object","properties":{"enabled":{"type":"boolean"},
                                         "range":{"type":"object","properties":{"bars":{"type":"integer","minimum":1,"maximum":64}}}}})");
        if (tool == "configure_track")
            return juce::JSON::parse (R"({"type":"object","properties":{"trackId":{"type":"string"},"muted":{"type":"boolean"}}})");
        return {};
    };
    schemas.trackState = [] (const MusicProject& p, int i) { return juce::JSON::parse ("{\"muted\":" + juce::String (p.tracks[(size_t) i].muted ? "true" : "false") + "}"); };
    return schemas;
}

TEST (QuorControls, BareProjectGivesInspectionSettingsAndFileWorkflows)
{
    const auto controls = collectDawControls (bareProject(), "make it louder", 120, testSchemas());
    const juce::StringArray expected {
        "Inspect the current DAW/project state",
        "set_master_effects / project / volume = 0.9",
        "set_master_effects / project / volume = 1.1",
        "set_loop / project / enabled = 1",
        "set_loop / project / enabled = 0",
        "Open normal open workflow (pending user input)",
        "Open normal save_as workflow (pending user input)",
        "Open normal import_midi workflow (pending user input)",
        "Open normal import_audio workflow (pending user input)",
        "Open normal import_video workflow (pending user input)",
        "Open normal export_video workflow (pending user input)",
        "Open normal backups workflow (pending user input)",
        "Open normal settings workflow (pending user input)",
    };
    EXPECT_EQ (labels (controls), expected);
    EXPECT_EQ (juce::JSON::toString (controls[0]["args"], true), R"({"scope": "summary"})");
    EXPECT_EQ (controls[0]["tool"].toString(), "get_daw_state");
    EXPECT_EQ (juce::JSON::toString (controls[12]["args"], true), R"({"action": "settings"})");
    EXPECT_NEAR ((double) controls[1]["args"]["volume"], 0.9, 1e-9);

    // The build's own table: the project settings come from the DAW-operation schemas.
    const auto standard = labels (collectDawControls (bareProject(), "make it louder", 120));
    EXPECT_EQ (standard.indexOf ("set_loop / project / enabled = 1"), standard.indexOf ("set_loop / project / enabled = 0") - 1);
    EXPECT_LT (standard.indexOf ("set_master_effects / project / volume = 0.9"), standard.indexOf ("set_loop / project / enabled = 1"));
    EXPECT_TRUE (standard.contains ("configure_recording / project / overdub = 0"));
    EXPECT_EQ (standard[0], "Inspect the current DAW/project state");
}

TEST (QuorControls, PromptNumbersFeedTransposeAndNumberFields)
{
    auto project = bareProject();
    project.tracks.push_back (makeTrack ("t1", "Bass", 1, 1));
    juce::String prompt;
    for (int i = 1; i <= 20; ++i)
        prompt << i << " ";
    auto controls = collectDawControls (project, prompt, 120, testSchemas());
    const auto transposes = matching (controls, "Transpose ");
    ASSERT_EQ (transposes.size(), 16);
    EXPECT_EQ (transposes[0], "Transpose Bass / Clip 0 by 1 semitones");
    EXPECT_EQ (transposes[15], "Transpose Bass / Clip 0 by 16 semitones");
    EXPECT_EQ ((int) find (controls, transposes[15])["args"]["transpose"], 16);
    // The integer field (1..64) takes the first 16 numbers, the volume (0..2) only 1 and 2 (as
    // doubles, written the JSON value's way), then its nudges.
    EXPECT_EQ (matching (controls, "set_loop / project / range.bars = ").size(), 16);
    EXPECT_EQ (juce::JSON::toString (find (controls, "set_loop / project / range.bars = 3")["args"], true), R"({"range": {"bars": 3}})");
    EXPECT_EQ (matching (controls, "set_master_effects / project / volume = "),
               juce::StringArray ({ "set_master_effects / project / volume = 1.0", "set_master_effects / project / volume = 2.0",
                                    "set_master_effects / project / volume = 0.9", "set_master_effects / project / volume = 1.1" }));

    controls = collectDawControls (project, "200 and 2.5 and -12 C4 +3", 120, testSchemas());
    EXPECT_EQ (matching (controls, "Transpose "),
               juce::StringArray ({ "Transpose Bass / Clip 0 by -12 semitones", "Transpose Bass / Clip 0 by 4 semitones",
                                    "Transpose Bass / Clip 0 by 3 semitones" }));
    // 2.5 is no transpose but a candidate of the 0..10 drive; 200 is neither.
    EXPECT_EQ (matching (controls, "set_master_effects / project / drive = "),
               juce::StringArray ({ "set_master_effects / project / drive = 2.5", "set_master_effects / project / drive = 4.0",
                                    "set_master_effects / project / drive = 3.0" }));
    EXPECT_EQ (matching (controls, "set_master_effects / project / volume = ")[0], "set_master_effects / project / volume = 0.9");

    controls = collectDawControls (project, "volume 1.5 and 1.5", 120, testSchemas());
    EXPECT_EQ (matching (controls, "set_master_effects / project / volume = ")[0], "set_master_effects / project / volume = 1.5");
    EXPECT_EQ (matching (controls, "set_master_effects / project / volume = ").size(), 3);
}

TEST (QuorControls, PromptNumbersUseThePointWhateverTheLocale)
{
    velmora::test::DecimalCommaLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "no de_DE locale";
    const auto numbers = collectPromptNumbers ("2.5, 1,000 and 1e400 then " + juce::String::repeatedString ("9", 400));
    EXPECT_EQ (numbers, juce::Array<double> ({ 2.5, 1.0, 0.0, 1.0, 400.0 }));
}

TEST (QuorControls, QuotedNamesAreListedOnceAsciiFirst)
{
    auto project = bareProject();
    project.tracks.push_back (makeTrack ("t1", "Bass", 0));
    ProjectTab tab;
    tab.id = "tab1";
    tab.name = "Verse";
    tab.trackIndices = { 0 };
    project.tabs.push_back (tab);
    tab.id = "tab2";
    tab.name = "Chorus";
    project.tabs.push_back (tab);

    const auto controls = collectDawControls (project, juce::CharPointer_UTF8 ("call it \"Lead\" or \xe3\x80\x8c\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\x89\xe3\x80\x8d, \"Lead\" \"open"), 120);
    const juce::String lead (juce::CharPointer_UTF8 ("\xe3\x83\xaa\xe3\x83\xbc\xe3\x83\x89"));
    juce::StringArray created, renamed;
    created.add ("Create song tab Lead");
    created.add ("Create song tab " + lead);
    renamed.add ("Rename track Bass to Lead");
    renamed.add ("Rename track Bass to " + lead);
    EXPECT_EQ (matching (controls, "Create song tab "), created);
    EXPECT_EQ (matching (controls, "Rename track "), renamed);
    // Every tab's switch and duplicate come before any tab rename.
    EXPECT_EQ (matching (controls, "switch tab ").size() + matching (controls, "duplicate tab ").size(), 4);
    const auto all = labels (controls);
    EXPECT_EQ (all.indexOf ("duplicate tab Chorus") + 1, all.indexOf ("Rename tab Verse to Lead"));
    EXPECT_EQ (juce::JSON::toString (find (controls, "Rename tab Chorus to Lead")["args"], true),
               R"({"tabId": "tab2", "action": "rename", "name": "Lead"})");
}

TEST (QuorControls, TrackFamiliesComeTrackByTrackThenPluginReads)
{
    auto project = bareProject();
    auto synth = makeTrack ("t1", "Keys", 1, 0);
    synth.instrument.kind = "vst3";
    synth.fxChain.resize (2);
    project.tracks.push_back (synth);
    auto builtin = makeTrack ("t2", "Drums", 0);
    builtin.fxChain.resize (1);
    project.tracks.push_back (builtin);
    project.masterFxChain.resize (1);

    const auto controls = collectDawControls (project, "", 120, testSchemas());
    const auto all = labels (controls);
    const juce::StringArray keysFamilies { "configure_track / Keys / muted = 1", "configure_track / Keys / muted = 0",
                                           "Select track Keys", "Duplicate track Keys", "Read MIDI notes in Keys / Clip 0",
                                           "Clip mute Keys / Clip 0 = on", "Clip mute Keys / Clip 0 = off",
                                           "configure_track / Drums / muted = 1" };
    const int start = all.indexOf (keysFamilies[0]);
    ASSERT_GE (start, 0);
    for (int i = 0; i < keysFamilies.size(); ++i)
        EXPECT_EQ (all[start + i], keysFamilies[i]);
    EXPECT_EQ (juce::JSON::toString (find (controls, "Clip mute Keys / Clip 0 = on")["args"], true),
               R"({"trackId": "t1", "clipId": "t1-c0", "action": "mute", "muted": true})");

    EXPECT_EQ (matching (controls, "Read VST settings / "),
               juce::StringArray ({ "Read VST settings / Keys instrument", "Read VST settings / Keys FX 1",
                                    "Read VST settings / Keys FX 2", "Read VST settings / Drums FX 1",
                                    "Read VST settings / Master FX 1" }));
    EXPECT_EQ (all[all.size() - 1], "Read VST settings / Master FX 1");
    EXPECT_EQ (juce::JSON::toString (find (controls, "Read VST settings / Keys FX 2")["args"], true),
               R"({"trackId": "t1", "target": "fx", "fxSlot": 2})");
    EXPECT_EQ (juce::JSON::toString (find (controls, "Read VST settings / Master FX 1")["args"], true),
               R"({"trackId": "master", "target": "fx", "fxSlot": 1})");

    // An active tab index outside the tab list leaves out every track family.
    ProjectTab tab;
    tab.id = "a";
    tab.trackIndices = { 1, 0, 1, 7 };
    project.tabs.push_back (tab);
    EXPECT_EQ (dawControlTrackIndices (project), std::vector<int> ({ 1, 0 }));
    project.activeTabIndex = 3;
    EXPECT_TRUE (dawControlTrackIndices (project).empty());
    EXPECT_TRUE (matching (collectDawControls (project, "", 120), "Select track").isEmpty());
}

TEST (QuorControls, SustainPedalNeedsANoteInTheTrack)
{
    auto project = bareProject();
    project.tracks.push_back (makeTrack ("t1", "Pads", 3, 0));
    project.tracks.push_back (makeTrack ("t2", "Piano", 4, 1));
    const auto controls = collectSustainPedalControls (project);
    ASSERT_EQ (controls.size(), 3u);
    EXPECT_EQ (controls[0].label, "MIDI sustain pedal CC64 / Piano / automatic pedalling depth 127");
    EXPECT_EQ (controls[1].label, "MIDI sustain pedal CC64 / Piano / automatic pedalling depth 64");
    EXPECT_EQ (controls[2].label, "MIDI sustain pedal CC64 / Piano / remove pedalling");
    ASSERT_EQ (controls[0].calls.size(), 1u);
    EXPECT_EQ (controls[0].calls[0].tool, "edit_controller");
    EXPECT_EQ (juce::JSON::toString (controls[0].calls[0].args, true),
               R"({"trackId": "t2", "lane": "sustain", "action": "auto_pedal", "depth": 127})");
    EXPECT_EQ (juce::JSON::toString (controls[2].calls[0].args, true), R"({"trackId": "t2", "lane": "sustain", "action": "clear"})");

    // The same three, right after the inspection, in the catalogue.
    const auto all = labels (collectDawControls (project, "", 120));
    EXPECT_EQ (all[1], controls[0].label);
    EXPECT_EQ (all[3], controls[2].label);
}

TEST (QuorControls, SchemaWalkCandidates)
{
    const auto schema = juce::JSON::parse (R"({"type":"object","properties":{
        "velocity":{"type":"integer","minimum":0,"maximum":127},
        "gain":{"type":"number"},
        "mode":{"type":"string","enum":["a","b"]},
        "name":{"type":"string"}}})");
    juce::Array<juce::var> out;
    collectSchemaControls ({ 3.5, 3.0, 0.0 }, out, "t", "x", juce::var (new juce::DynamicObject()), schema,
                           juce::JSON::parse (R"({"velocity":127,"gain":4.0})"), {});
    juce::StringArray got;
    for (const auto& c : out)
        got.add (c["label"].toString());
    EXPECT_EQ (got, juce::StringArray ({ "t / x / velocity = 3", "t / x / velocity = 0", "t / x / velocity = 121",
                                         "t / x / velocity = 127", "t / x / gain = 0.0", "t / x / mode = a", "t / x / mode = b" }));
}
} // namespace
