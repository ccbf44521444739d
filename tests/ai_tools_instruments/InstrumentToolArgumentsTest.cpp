// The instrument tools' window-free readers: change_vst's argument pairs, the favourite label,
// the lenient sound-name comparison and the sound-name pages.
#include "ai/tools/chat/InstrumentToolArguments.h"
#include "model/InstrumentNormalise.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace
{
juce::var parsed (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

TEST (ChangeVstArguments, PairsAndSoundKeys)
{
    struct Case { const char* json; const char* track; const char* plugin; const char* sound; };
    const Case cases[] = {
        { R"({"trackId":" t1 ","pluginName":" Synth ","soundName":" Pad "})", "t1", "Synth", "Pad" },
        { R"({"track_id":"t2","plugin_name":"S"})", "t2", "S", "" },
        // The first name of a pair wins when present, even empty.
        { R"({"trackId":"","track_id":"t2","pluginName":"","plugin_name":"S"})", "", "", "" },
        // The first pair whose text is not empty gives the sound.
        { R"({"trackId":"1","pluginName":"S","soundName":"  ","program":"P","patch":"Q"})", "1", "S", "P" },
        { R"({"trackId":"1","pluginName":"S","soundName":"","sound_name":"X","patch_name":"Q"})", "1", "S", "Q" },
        { R"({"trackId":"1","pluginName":"S","preset_name":"Bells"})", "1", "S", "Bells" },
        { R"({"trackId":7,"pluginName":"S","presetName":3})", "7", "S", "3" },
    };
    for (const auto& c : cases)
    {
        const auto read = readChangeVstArguments (parsed (c.json));
        EXPECT_TRUE (read.isObject) << c.json;
        EXPECT_EQ (read.trackId, c.track) << c.json;
        EXPECT_EQ (read.pluginName, c.plugin) << c.json;
        EXPECT_EQ (read.soundName, c.sound) << c.json;
    }
    EXPECT_FALSE (readChangeVstArguments (parsed ("[1]")).isObject);
    EXPECT_FALSE (readChangeVstArguments (juce::var ("t1")).isObject);
}

TEST (FavouriteLabel, DisplayNameOrPreset)
{
    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.preset = " Strings Pro ";
    plugin.pluginId = "VST3-Strings-1";
    plugin.pluginProgramName = "Warm";
    EXPECT_EQ (favouriteSoundLabel (plugin), "Strings Pro / Warm");
    EXPECT_TRUE (favouriteLabelMatches (plugin, "strings pro / WARM"));
    EXPECT_TRUE (favouriteLabelMatches (plugin, " strings pro "));
    EXPECT_FALSE (favouriteLabelMatches (plugin, "Strings"));
    EXPECT_FALSE (favouriteLabelMatches (plugin, ""));

    MusicInstrument unnamed;
    EXPECT_EQ (favouriteSoundLabel (unnamed), "Built-in Synth");
    EXPECT_FALSE (favouriteLabelMatches (unnamed, "  "));
}

TEST (SoundNameMatches, LenientButNotForShortNames)
{
    struct Case { const char* requested; const char* program; bool matches; };
    const Case cases[] = {
        { "Grand", "Concert Grand Piano", true }, { "Concert Grand Piano", "Grand", true },
        { "Pf", "PF", true }, { "Pf", "Pf Soft", false }, { "Pf Soft", "Pf", false },
        { "", "", false }, { "Piano", "", false }, { "", "Piano", false },
        { "Organ", "Grand Piano", false }, { "grand piano", "GRAND PIANO", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (soundNameMatches (c.requested, c.program), c.matches) << c.requested << " / " << c.program;
}

TEST (GeneralMidiLookup, ExactThenUniquePart)
{
    EXPECT_EQ (findGeneralMidiProgram ("violin"), 40);
    EXPECT_EQ (findGeneralMidiProgram (" Acoustic Grand Piano "), 0);
    EXPECT_EQ (findGeneralMidiProgram ("Gunshot"), 127);
    EXPECT_EQ (findGeneralMidiProgram ("Piano"), -1);    // in several names
    EXPECT_EQ (findGeneralMidiProgram ("Cello"), 42);    // the only one containing it
    EXPECT_EQ (findGeneralMidiProgram ("Kazoo"), -1);
    EXPECT_EQ (findGeneralMidiProgram (""), -1);
}

TEST (ComposeWithTemplates, ImportantParagraph)
{
    EXPECT_EQ (promptWithTemplates ("A waltz", "Violin,Celli"),
               "A waltz\n\nIMPORTANT: Use these specific instrument templates for the composition: Violin,Celli\n"
               "Select each one with inst=template:<name> on that track's line.");
    EXPECT_EQ (promptWithTemplates ("A waltz", ""), "A waltz");
}

TEST (SoundNamePages, OffsetsQueriesAndEmptyNames)
{
    juce::StringArray names;
    for (int i = 0; i < 100; ++i)
        names.add (i == 0 ? "Grand Piano" : i == 1 ? "Concert Grand Piano" : "Program " + juce::String (i + 1));

    auto page = pageSoundNames (names, {}, 0);
    EXPECT_EQ (page.sounds.size(), 64);
    EXPECT_EQ (page.matched, 100);
    EXPECT_EQ (page.nextOffset, 64);

    page = pageSoundNames (names, {}, 64);
    EXPECT_EQ (page.sounds.size(), 36);
    EXPECT_EQ (page.sounds[0], "Program 65");
    EXPECT_EQ (page.nextOffset, -1);

    page = pageSoundNames (names, " PIANO ", -3);
    EXPECT_EQ (page.sounds, juce::StringArray ({ "Grand Piano", "Concert Grand Piano" }));
    EXPECT_EQ (page.matched, 2);

    page = pageSoundNames (names, {}, 1000);
    EXPECT_TRUE (page.sounds.isEmpty());
    EXPECT_EQ (page.matched, 100);
    EXPECT_EQ (page.nextOffset, -1);

    page = pageSoundNames ({ "", "", "A" }, {}, 0);
    EXPECT_EQ (page.sounds, juce::StringArray ({ "A" }));
    EXPECT_EQ (page.matched, 1);
}
} // namespace
