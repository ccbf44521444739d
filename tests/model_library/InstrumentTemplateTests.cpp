#include "TestAppData.h"

#include "model/InstrumentNormalise.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"

using namespace velmora::test;

namespace
{
class InstrumentTemplates : public AppDataTest
{
protected:
    juce::File templatesFile() const { return appData().getChildFile ("instrument-templates.json"); }
    juce::var readBack() const { return ProjectJson::parse (templatesFile().loadFileAsString()); }
};

InstrumentTemplate makeTemplate (const char* name, const char* category, const char* format,
                                 const char* pluginId = "", int program = -1, const char* programName = "")
{
    InstrumentTemplate t;
    t.name = name;
    t.category = category;
    t.pluginFormat = format;
    t.pluginId = pluginId;
    t.pluginProgramIndex = program;
    t.pluginProgramName = programName;
    return t;
}
} // namespace

TEST_F (InstrumentTemplates, FreshFolderGetsTheNineDefaultsInTheCurrentForm)
{
    const auto store = InstrumentTemplateStore::loadOrCreateDefaults();

    struct Expected { const char* name; const char* category; int program; };
    const Expected expected[] = {
        { "Piano", "keys", 0 },       { "Strings", "strings", 48 }, { "Celli", "strings", 42 },
        { "Violin", "strings", 40 },  { "Brass", "brass", 61 },     { "Flute", "woodwinds", 73 },
        { "Synth Pad", "synth", 88 }, { "Bass", "keys", 33 },       { "Drums", "drums", 0 },
    };

    ASSERT_EQ (store.templates.size(), std::size (expected));
    for (size_t i = 0; i < store.templates.size(); ++i)
    {
        const auto& t = store.templates[i];
        EXPECT_EQ (t.name, juce::String (expected[i].name));
        EXPECT_EQ (t.category, juce::String (expected[i].category));
        EXPECT_EQ (t.pluginProgramIndex, expected[i].program);
        EXPECT_EQ (t.pluginFormat, "builtin_synth");
        EXPECT_EQ (t.pluginProgramName, "Built-in Synth");
        EXPECT_TRUE (t.pluginId.isEmpty());
    }

    const auto text = templatesFile().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith (R"({"version": 2, "templates": [{"name": "Piano", "category": "keys", )"
                                  R"("pluginFormat": "builtin_synth", "pluginProgramName": "Built-in Synth", )"
                                  R"("pluginProgramIndex": 0})")) << text;
    EXPECT_EQ (readBack()["templates"].size(), 9);

    // A second start keeps what the file holds.
    InstrumentTemplateStore edited;
    ASSERT_TRUE (edited.load());
    ASSERT_TRUE (edited.removeTemplate (0));
    ASSERT_TRUE (edited.save());
    EXPECT_EQ (InstrumentTemplateStore::loadOrCreateDefaults().templates.size(), 8u);
}

TEST_F (InstrumentTemplates, OlderFileIsConvertedAndRewritten)
{
    ASSERT_TRUE (templatesFile().replaceWithText (
        R"({"Cello Ensemble": "  VST3-1234ABCD  ", "No Plug-in": "", "version": 1})"));

    InstrumentTemplateStore store;
    ASSERT_TRUE (store.load());
    ASSERT_EQ (store.templates.size(), 1u);

    const auto& t = store.templates[0];
    EXPECT_EQ (t.name, "Cello Ensemble");
    EXPECT_EQ (t.category, "strings");
    EXPECT_EQ (t.pluginId, "VST3-1234ABCD");
    EXPECT_EQ (t.pluginFormat, "vst3");
    EXPECT_EQ (t.pluginProgramIndex, -1);
    EXPECT_TRUE (t.pluginProgramName.isEmpty());

    const auto root = readBack();
    EXPECT_EQ ((int) root["version"], 2);
    ASSERT_EQ (root["templates"].size(), 1);
    EXPECT_EQ (root["templates"][0]["pluginFormat"].toString(), "vst3");
    EXPECT_FALSE (root["templates"][0].hasProperty ("pluginProgramIndex"));

    // The task's own example.
    ASSERT_TRUE (templatesFile().replaceWithText (R"({"Cello Ensemble": "x"})"));
    const auto converted = InstrumentTemplateStore::loadOrCreateDefaults();
    ASSERT_EQ (converted.templates.size(), 1u);
    EXPECT_EQ (converted.templates[0].pluginFormat, "vst3");
    EXPECT_EQ (converted.templates[0].category, "strings");
}

TEST_F (InstrumentTemplates, BadFilesLeaveTheListUnchanged)
{
    const char* texts[] = {
        "not json",
        "[1, 2]",
        R"({"version": 2, "templates": "none"})",
        R"({"version": 1})",            // older form with nothing to convert
        R"({"Strings": {"id": "x"}})", // nested values are no plug-in ids
    };

    for (const auto* text : texts)
    {
        ASSERT_TRUE (templatesFile().replaceWithText (text));
        InstrumentTemplateStore store;
        store.addTemplate (makeTemplate ("Kept", "keys", "builtin_synth"));
        EXPECT_FALSE (store.load()) << text;
        EXPECT_EQ (store.templates.size(), text == texts[0] || text == texts[1] || text == texts[2] ? 1u : 0u) << text;
    }

    templatesFile().deleteFile();
    InstrumentTemplateStore store;
    store.addTemplate (makeTemplate ("Kept", "keys", "builtin_synth"));
    EXPECT_FALSE (store.load());
    EXPECT_EQ (store.templates.size(), 1u);
}

// A file that cannot be read as templates is moved aside whole, under a free name, before the
// defaults take its place; a missing or readable file is not.
TEST_F (InstrumentTemplates, UnreadableFilesAreSetAsideWholeBeforeTheDefaultsAreWritten)
{
    const juce::String damaged[] = { "not json", "[1, 2]", R"({"version": 2, "templates": "none"})",
                                     juce::String::fromUTF8 ("{\"version\": 2, \"templates\": [{\"name\": \"Cut") };
    const auto kept = appData().getChildFile ("instrument-templates.json.unreadable");
    for (int i = 0; i < (int) std::size (damaged); ++i)
    {
        SCOPED_TRACE (damaged[i]);
        ASSERT_TRUE (templatesFile().replaceWithText (damaged[i]));
        const auto store = InstrumentTemplateStore::loadOrCreateDefaults();
        // The first under ".unreadable", later ones under ".unreadable.2", ".3", ...
        const auto expected = i == 0 ? kept : appData().getChildFile ("instrument-templates.json.unreadable." + juce::String (i + 1));
        EXPECT_EQ (store.setAsideFile, expected);
        EXPECT_EQ (expected.loadFileAsString(), damaged[i]);
        EXPECT_EQ (store.templates.size(), 9u);
        ASSERT_NE (readBack()["templates"].getArray(), nullptr);
        EXPECT_EQ (readBack()["templates"].getArray()->size(), 9);
    }
    EXPECT_EQ (kept.loadFileAsString(), damaged[0]) << "a later set-aside wrote over the first";

    // Readable (the defaults just written) and missing: nothing is set aside.
    EXPECT_EQ (InstrumentTemplateStore::loadOrCreateDefaults().setAsideFile, juce::File());
    templatesFile().deleteFile();
    EXPECT_EQ (InstrumentTemplateStore::loadOrCreateDefaults().setAsideFile, juce::File());
    EXPECT_FALSE (appData().getChildFile ("instrument-templates.json.unreadable.5").exists());
}

TEST (InstrumentTemplateJson, ReaderDefaultsAndRanges)
{
    const auto empty = InstrumentTemplate::fromVar (ProjectJson::parse (R"({"name": "", "pluginProgramIndex": -7})"));
    EXPECT_EQ (empty.name, "Untitled Instrument");
    EXPECT_EQ (empty.category, "other");
    EXPECT_EQ (empty.pluginFormat, "builtin_synth");
    EXPECT_EQ (empty.pluginProgramIndex, -1);

    EXPECT_EQ (InstrumentTemplate::fromVar (ProjectJson::parse (R"({"pluginProgramIndex": 99999})")).pluginProgramIndex, 16383);
    EXPECT_EQ (InstrumentTemplate::fromVar (juce::var (5)).name, "Untitled Instrument");

    const auto t = makeTemplate ("Lead", "synth", "vst3", "VST3-77", 12, "Saw");
    const auto round = InstrumentTemplate::fromVar (t.toVar());
    EXPECT_EQ (round.pluginId, "VST3-77");
    EXPECT_EQ (round.pluginProgramName, "Saw");
    EXPECT_EQ (round.pluginProgramIndex, 12);
}

TEST (InstrumentTemplateJson, CategoryInference)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Cello Ensemble", "strings" }, { "Contrabassoon", "strings" }, { "Solo Trumpet", "brass" },
        { "Oboe", "woodwinds" },         { "Grand Piano", "keys" },      { "Rock Kit", "drums" },
        { "Analog Lead", "synth" },      { "Choir Aahs", "other" },      { "HARP", "strings" },
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ (InstrumentTemplateStore::inferCategory (name), juce::String (category)) << name;
}

TEST (InstrumentTemplateJson, TemplateToInstrument)
{
    struct Case
    {
        InstrumentTemplate t;
        const char* kind;
        int channel;
        int gmProgram;
        const char* pluginId;
    };

    const Case cases[] = {
        { makeTemplate ("Pad", "synth", "vst3 ", "VST3-AB", 3), "vst3", 1, -1, "VST3-AB" },
        { makeTemplate ("Pad", "synth", "VST2", "", 3), "builtin_synth", 1, 3, "" },
        { makeTemplate ("Drums", "drums", "builtin_synth", "", 0), "builtin_synth", 10, -1, "" },
        { makeTemplate ("Flute", "woodwinds", "builtin_synth", "", 73), "builtin_synth", 1, 73, "" },
        { makeTemplate ("Flute", "woodwinds", "builtin_synth", "", 200), "builtin_synth", 1, -1, "" },
        // A VST 2 id cannot be hosted: the template falls back to the built-in synth by name.
        { makeTemplate ("Celesta", "keys", "vst3", "VST-Celesta", 5), "builtin_synth", 1, 8, "" },
    };

    for (const auto& c : cases)
    {
        const auto instrument = c.t.toInstrumentSettings();
        SCOPED_TRACE (c.t.name + " " + c.t.pluginFormat);
        EXPECT_EQ (instrument.kind, juce::String (c.kind));
        EXPECT_EQ (instrument.midiChannel, c.channel);
        EXPECT_EQ (instrument.gmProgram, c.gmProgram);
        EXPECT_EQ (instrument.pluginId, juce::String (c.pluginId));
        EXPECT_EQ (instrument.preset, c.t.name);
    }
}

TEST (InstrumentNormalise, LegacyPluginsBecomeBuiltInSynths)
{
    const auto make = [] (const char* kind, const char* id, const char* preset, int channel, int program)
    {
        MusicInstrument i;
        i.kind = kind;
        i.pluginId = id;
        i.preset = preset;
        i.midiChannel = channel;
        i.gmProgram = program;
        i.pluginProgramName = "Patch";
        i.pluginProgramIndex = 4;
        i.state.append ("x", 1);
        i.statePluginId = id;
        i.parameterState["cutoff"] = 0.5f;
        return i;
    };

    struct Case { MusicInstrument in; bool converted; const char* preset; int gmProgram; int channel; };
    const Case cases[] = {
        { make ("vst3", "VST3-ABCD", "Strings", 1, -1), false, "Strings", -1, 1 },
        { make ("vst3", "", "Strings", 1, -1), false, "Strings", -1, 1 },
        { make ("vst3", "SomeId", "Strings", 1, -1), false, "Strings", -1, 1 },
        { make ("vst", "", " celesta ", 1, -1), true, "celesta", 8, 1 },
        { make ("VST2", "", "", 1, -1), true, "Acoustic Grand Piano", 0, 1 },
        { make ("vst3", "vst-synth", "piano", 1, 5), true, "piano", 5, 1 },   // several names contain "piano"
        { make ("vst3", "Synth.DLL", "piano", 1, -1), true, "piano", 0, 1 },
        { make ("vst", "", "", 10, 5), true, "GM Drums", -1, 10 },
        { make ("vst", "", "Kit", 10, 5), true, "Kit", -1, 10 },
        { make ("vst", "", "violin", 40, -1), true, "violin", 40, 16 },
    };

    for (const auto& c : cases)
    {
        auto instrument = c.in;
        normaliseInstrument (instrument);
        SCOPED_TRACE (c.in.kind + " " + c.in.pluginId + " " + c.in.preset);

        if (! c.converted)
        {
            EXPECT_TRUE (instrument == c.in);
            continue;
        }

        EXPECT_EQ (instrument.kind, "builtin_synth");
        EXPECT_EQ (instrument.preset, juce::String (c.preset));
        EXPECT_EQ (instrument.gmProgram, c.gmProgram);
        EXPECT_EQ (instrument.midiChannel, c.channel);
        EXPECT_TRUE (instrument.pluginId.isEmpty());
        EXPECT_TRUE (instrument.pluginProgramName.isEmpty());
        EXPECT_EQ (instrument.pluginProgramIndex, -1);
        EXPECT_TRUE (instrument.state.isEmpty());
        EXPECT_TRUE (instrument.statePluginId.isEmpty());
        EXPECT_TRUE (instrument.parameterState.empty());
    }
}

TEST (InstrumentTemplateJson, PromptSection)
{
    InstrumentTemplateStore store;
    EXPECT_TRUE (store.buildPromptSection().isEmpty());

    store.addTemplate (makeTemplate ("Piano", "keys", "builtin_synth", "", 0, "Built-in Synth"));
    store.addTemplate (makeTemplate ("Cello", "strings", "vst3", "VST3-C1"));
    store.addTemplate (makeTemplate ("Organ", "keys", "builtin_synth", "", 19));

    const auto expected = juce::String::fromUTF8 (
        "\n## Available Instrument Templates\n"
        "When creating tracks, you can use these pre-configured instrument templates.\n"
        "Specify `templateName` in ADD_TRACK details to use a template.\n\n"
        "### keys\n"
        "- **Piano** (Program: Built-in Synth) [builtin_synth]\n"
        "- **Organ** [builtin_synth]\n"
        "### strings\n"
        "- **Cello** [vst3] \xe2\x80\x94 VST3-C1\n");
    EXPECT_EQ (store.buildPromptSection(), expected);

    ASSERT_TRUE (store.findByName ("cello").has_value());
    EXPECT_EQ (store.findByName ("cello")->pluginId, "VST3-C1");
    EXPECT_FALSE (store.findByName ("Cell").has_value());

    EXPECT_FALSE (store.removeTemplate (3));
    EXPECT_FALSE (store.replaceTemplate (-1, {}));
    EXPECT_TRUE (store.replaceTemplate (2, makeTemplate ("Harp", "strings", "builtin_synth")));
    EXPECT_EQ (store.templates[2].name, "Harp");
}
