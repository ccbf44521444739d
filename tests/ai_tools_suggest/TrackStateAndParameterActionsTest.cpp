#include "ai/tools/PluginParameterActions.h"
#include "HostedCalls.h"
#include "ai/tools/TrackStateJson.h"
#include "model/MusicProject.h"

#include "ProbePlugin.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using velmora::test::ProbePlugin;

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

TEST (TrackStateJson, KeysClipsInstrumentAndWidenedNumbers)
{
    Track track;
    track.id = "t1";
    track.name = "Lead";
    track.volume = 0.8f;
    track.instrument.kind = "vst3";
    track.instrument.preset = "Synth";
    track.instrument.pluginId = "VST3-Synth";
    track.instrument.state = SharedMemoryBlock (juce::MemoryBlock ("abc", 3));
    track.instrument.statePluginId = "VST3-Synth";
    track.instrument.parameterState["p"] = 0.5f;
    AudioClip audio;
    audio.id = "a1";
    audio.name = "Take";
    track.audioClips.push_back (audio);
    MidiClip midi;
    midi.id = "m1";
    midi.name = "Verse";
    midi.startTick = 480;
    midi.lengthTick = 960;
    track.clips.push_back (midi);
    FxSlot slot;
    slot.pluginId = "VST3-Gain";
    slot.pluginName = "Gain";
    slot.bypass = true;
    track.fxChain.push_back (slot);

    const auto json = DawOperations::trackStateJson (track);
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "id", "name", "role", "volume", "pan", "muted", "solo", "instrument", "clips",
                                                   "eq", "comp", "delay", "reverb", "midiVolume", "midiExpression", "midiPan",
                                                   "automationRead", "automationWrite", "fx" }));
    EXPECT_EQ ((double) json["volume"], (double) 0.8f);
    EXPECT_EQ (keysOf (json["instrument"]), juce::StringArray ({ "kind", "preset", "pluginId", "midiChannel" }));
    EXPECT_EQ (juce::JSON::toString (json["clips"], true),
               R"([{"id": "m1", "name": "Verse", "kind": "midi", "startTick": 480, "lengthTick": 960}, )"
               R"({"id": "a1", "name": "Take", "kind": "audio", "startTick": 0, "lengthTick": 1}])");
    EXPECT_EQ (juce::JSON::toString (json["fx"], true), R"([{"fxSlot": 1, "pluginId": "VST3-Gain", "name": "Gain", "bypass": true}])");
    EXPECT_FALSE (json["delay"].hasProperty ("preset"));
}

TEST (PluginParameterActions, ReadActionOnlyWithoutALoadedPlugin)
{
    MusicProject project;
    ASSERT_FALSE (project.tracks.empty());
    juce::Array<juce::var> actions;
    addPluginParameterActions (actions, project, nullptr, { 0.5 }, 0, 1, "Piano FX 2");
    addPluginParameterActions (actions, project, nullptr, {}, -1, 0, "Master FX 1");
    addPluginParameterActions (actions, project, nullptr, {}, 0, -1, "Piano instrument");
    ASSERT_EQ (actions.size(), 3);
    EXPECT_EQ (actions[0]["label"].toString(), "Read VST settings / Piano FX 2");
    EXPECT_EQ (actions[0]["tool"].toString(), "get_vst_parameters");
    EXPECT_EQ (juce::JSON::toString (actions[0]["args"], true),
               "{\"trackId\": \"" + project.tracks[0].id + "\", \"target\": \"fx\", \"fxSlot\": 2}");
    EXPECT_EQ (juce::JSON::toString (actions[1]["args"], true), R"({"trackId": "master", "target": "fx", "fxSlot": 1})");
    EXPECT_EQ (juce::JSON::toString (actions[2]["args"], true),
               "{\"trackId\": \"" + project.tracks[0].id + "\", \"target\": \"instrument\"}");
}

TEST (PluginParameterActions, WritableParametersGetNudgesPromptValuesAndSteps)
{
    ProbePlugin plugin;
    plugin.cutoff->setValueNotifyingHost (0.05f);
    const auto base = juce::JSON::parse (R"({"trackId": "t1", "target": "instrument"})");
    juce::Array<juce::var> actions;
    appendPluginParameterSuggestions (actions, base, Lent (plugin).get(), { 0.5, 12.0 }, "Lead instrument");

    juce::StringArray labels;
    for (const auto& a : actions)
        labels.add (a["label"].toString());
    const juce::String p = "VST parameter / Lead instrument / ";
    const juce::StringArray expected {
        p + "Cutoff = 0 (normalized 0..1)",
        p + "Cutoff = " + juce::String (juce::jlimit (0.0, 1.0, (double) 0.05f + 0.1)) + " (normalized 0..1)",
        p + "Cutoff = 0.5 (normalized 0..1)",
        p + "Cutoff = 0.5 Hz (display text)",
        p + "Cutoff = 12 Hz (display text)",
        p + "Wave = 0 (normalized 0..1)",
        p + "Wave = 0.1 (normalized 0..1)",
        p + "Wave = 0.5 (normalized 0..1)",
        p + "Wave = 0 (normalized 0..1)",
        p + "Wave = " + juce::String (1.0 / 3.0) + " (normalized 0..1)",
        p + "Wave = " + juce::String (2.0 / 3.0) + " (normalized 0..1)",
        p + "Wave = 1 (normalized 0..1)",
    };
    EXPECT_EQ (labels, expected);

    const auto identifier = plugin.getPluginDescription().createIdentifierString();
    EXPECT_EQ (juce::JSON::toString (actions[3]["args"], true),
               "{\"trackId\": \"t1\", \"target\": \"instrument\", \"pluginId\": \"" + identifier
                   + "\", \"changes\": [{\"parameterId\": \"cutoff\", \"text\": \"0.5 Hz\"}]}");
    EXPECT_EQ (actions[2]["tool"].toString(), "set_vst_parameters");
    EXPECT_DOUBLE_EQ ((double) actions[2]["args"]["changes"][0]["value"], 0.5);
    EXPECT_EQ (actions[5]["args"]["changes"][0]["parameterId"].toString(), "wave");
    // The base arguments stay as they were.
    EXPECT_EQ (juce::JSON::toString (base, true), R"({"trackId": "t1", "target": "instrument"})");
}
} // namespace
