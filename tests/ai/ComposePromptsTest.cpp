#include "PromptFixtures.h"

#include "model/InstrumentTemplateStore.h"
#include "model/VstCollectionStore.h"

using namespace velmora::test::prompts;

namespace
{
class ComposePromptsTest : public velmora::test::AppDataTest {};

struct FormatCase
{
    ComposeFormat format;
    const char* name;
};

const FormatCase allFormats[] = {
    { ComposeFormat::json, "json" },
    { ComposeFormat::markdownKv, "markdownKv" },
    { ComposeFormat::markdownBlueprint, "markdownBlueprint" },
    { ComposeFormat::laneScore, "laneScore" },
    { ComposeFormat::compactPitch, "compactPitch" },
    { ComposeFormat::midiCsv, "midiCsv" },
    { static_cast<ComposeFormat> (7), "format7" },
};

int countLinesStarting (const juce::String& text, const juce::String& prefix)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
        n += line.startsWith (prefix) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (ComposePromptsTest, GoldenPromptsOfEveryFormat)
{
    AIComposeService service;
    configureGoldenService (service);
    const juce::String request ("  Add a gentle string pad  ");

    for (const bool withTracks : { true, false })
    {
        const auto project = goldenProject (withTracks);
        for (const auto& f : allFormats)
        {
            const juce::String stem = juce::String (f.name) + (withTracks ? "-tracks" : "-empty");
            SCOPED_TRACE (stem);
            const auto system = buildComposeSystemPrompt (service, project, f.format, request);
            const auto user = buildComposeUserPrompt (service, request, project, f.format);
            expectMatchesGolden (system, stem + "-system.txt");
            expectMatchesGolden (user, stem + "-user.txt");

            EXPECT_TRUE (system.startsWith ("INSTRUMENT SELECTION PRIORITY: Use the built-in GM/MIDI sounds by default."));
            EXPECT_EQ (system.contains ("INTENT DECLARATION (MANDATORY"), withTracks);
            EXPECT_EQ (system.contains ("\nARRANGEMENT EDIT POLICY (MANDATORY"), withTracks);
            EXPECT_EQ (system.contains ("\nACCOMPANIMENT POLICY (MANDATORY"), withTracks);
            EXPECT_EQ (system.contains ("\n# User Instructions\nPrefer warm sounds.\n"), f.format != ComposeFormat::midiCsv);
        }
    }
}

TEST_F (ComposePromptsTest, GridLinesFollowPpqAndTimeSignature)
{
    AIComposeService service;
    auto project = goldenProject (true);

    const auto lane = buildComposeSystemPrompt (service, project, ComposeFormat::laneScore, "x");
    EXPECT_TRUE (lane.contains ("\n- Use ppq480 unless the user specifies another PPQ.\n"
                                "- Current project grid: ts3/4 1bar=1440 ticks q=480 g16_step=90\n"));
    for (const auto format : { ComposeFormat::json, ComposeFormat::markdownKv, ComposeFormat::markdownBlueprint })
        EXPECT_TRUE (buildComposeSystemPrompt (service, project, format, "x").contains ("\n- ppq=480  1bar=1920 ticks  q=480 e=240 s=120 dq=720\n"));
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::compactPitch, "x")
                     .contains ("- Use PPQ 480 unless the user specifies otherwise.\n"));
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::compactPitch, "x")
                     .contains ("\n\n- ppq=480  ts=3/4  1bar=1440 ticks  q=480 e=240 s=120 dq=720\n"));

    project.ppq = 1;
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::markdownKv, "x").contains ("\n- ppq=1  1bar=4 ticks  q=1 e=0 s=0 dq=1\n"));
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::laneScore, "x").contains ("1bar=3 ticks q=1 g16_step=1\n"));

    project.ppq = 480;
    project.numerator = 6;
    project.denominator = 8;
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::laneScore, "x").contains ("ts6/8 1bar=1440 ticks q=480 g16_step=90"));
    EXPECT_TRUE (buildComposeSystemPrompt (service, project, ComposeFormat::markdownBlueprint, "x").contains ("  1bar=1920 ticks  "));
}

TEST_F (ComposePromptsTest, LockLinesAndProjectPolicyDependOnTracks)
{
    AIComposeService service;
    service.editModeLocked = true;
    const juce::String shortLock ("- The user LOCKED edit mode: declare INTENT: edit_in_place.\n");
    const juce::String longLock ("The user LOCKED edit mode for this request: declare INTENT: edit_in_place and follow its rules.\n");

    const auto withTracks = buildComposeSystemPrompt (service, goldenProject (true), ComposeFormat::compactPitch, "x");
    EXPECT_TRUE (withTracks.contains ("\nEXISTING PROJECT POLICY\n"));
    EXPECT_TRUE (withTracks.contains (shortLock));
    EXPECT_TRUE (withTracks.contains (longLock));
    EXPECT_LT (withTracks.indexOf (shortLock), withTracks.indexOf (longLock));

    const auto empty = buildComposeSystemPrompt (service, goldenProject (false), ComposeFormat::compactPitch, "x");
    EXPECT_FALSE (empty.contains ("EXISTING PROJECT POLICY"));
    EXPECT_FALSE (empty.contains ("LOCKED"));

    for (const auto& f : allFormats)
        EXPECT_EQ (buildComposeSystemPrompt (service, goldenProject (true), f.format, "x").contains (longLock), true) << f.name;
}

TEST_F (ComposePromptsTest, InstrumentListsAreCapped)
{
    AIComposeService service;
    for (int i = 1; i <= 60; ++i)
        service.installedVstInstruments.add ("Synth " + juce::String (i));
    const auto project = goldenProject (true);

    for (const auto format : { ComposeFormat::json, ComposeFormat::markdownKv })
    {
        const auto prompt = buildComposeSystemPrompt (service, project, format, "x");
        EXPECT_EQ (countLinesStarting (prompt, "- Synth "), 48);
        EXPECT_TRUE (prompt.contains ("\n- Synth 48\n"));
        EXPECT_FALSE (prompt.contains ("\n- Synth 49\n"));
        EXPECT_FALSE (prompt.contains ("INSTRUMENT SELECTION\n"));
    }
    for (const auto format : { ComposeFormat::laneScore, ComposeFormat::markdownBlueprint })
    {
        const auto prompt = buildComposeSystemPrompt (service, project, format, "x");
        const auto line = prompt.fromFirstOccurrenceOf ("Installed VST instruments: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_EQ (juce::StringArray::fromTokens (line, ",", "").size(), 40);
        EXPECT_TRUE (line.endsWith ("Synth 39, Synth 40"));
    }
    for (const auto format : { ComposeFormat::compactPitch, ComposeFormat::midiCsv })
        EXPECT_FALSE (buildComposeSystemPrompt (service, project, format, "x").contains ("Synth 1"));
}

TEST_F (ComposePromptsTest, FavouriteAndRecentInstrumentLines)
{
    AIComposeService service;
    auto entry = [] (const char* kind, const char* preset, const char* pluginId, const char* program, bool favourite)
    {
        RecentInstrument r;
        r.instrument.kind = kind;
        r.instrument.preset = preset;
        r.instrument.pluginId = pluginId;
        r.instrument.pluginProgramName = program;
        r.favorite = favourite;
        return r;
    };
    service.recentInstruments = {
        entry ("vst3", "Keys", "VST3-keys", "keys", true),       // program equal to the label apart from case
        entry ("vst3", "Pad", "VST3-pad", "init", true),
        entry ("vst3", "", "VST3-lead", "Bright", true),
        entry ("builtin_synth", "", "", "", true),
        entry ("builtin_synth", "Strings", "", "", false),
    };
    for (int i = 0; i < 20; ++i)
        service.recentInstruments.push_back (entry ("builtin_synth", i % 7 == 0 ? "" : "Program", "", "", false));

    const auto section = service.instrumentSelectionSection (true);
    EXPECT_TRUE (section.contains ("\nUser favorite sounds (registered - use these exact names):\n"
                                   "- Keys (VST)\n- Pad (VST)\n- VST3-lead / Bright (VST)\n- Built-in Synth\n"));
    const auto recent = section.fromFirstOccurrenceOf ("Recently used instruments (most recent first):\n", false, false);
    EXPECT_EQ (countLinesStarting (recent, "- "), 12);
    EXPECT_TRUE (recent.startsWith ("- Keys (VST) program:keys\n- Pad (VST) program:init\n- Strings\n- Program\n"));
    EXPECT_FALSE (section.contains ("\nInstalled VST instruments: "));
    EXPECT_TRUE (section.contains ("- inst=vst3:<plugin name> loads an installed VST instrument by name.\n"));
    EXPECT_TRUE (service.instrumentSelectionSection (false).contains ("- ADD_TRACK details may set templateName, favoriteLabel (a registered favorite sound),\n"));

    service.recentInstruments.clear();
    EXPECT_EQ (service.instrumentSelectionSection (true), "");
}

TEST_F (ComposePromptsTest, TemplateSectionPrefersTheStore)
{
    AIComposeService service;
    EXPECT_EQ (service.userInstrumentTemplatesSection(), "");

    service.roleTemplates.set ("bass", "Finger Bass");
    service.roleTemplates.set ("Drums", "Studio Kit");
    EXPECT_EQ (service.userInstrumentTemplatesSection(),
               "\n## User Instrument Templates\nWhen creating tracks, prefer these instruments for each role/type:\n"
               "- bass: Finger Bass\n- Drums: Studio Kit\n(Use these as the `preset` field in ADD_TRACK suggestions.)\n");

    InstrumentTemplateStore empty;
    service.setInstrumentTemplates (&empty);
    EXPECT_TRUE (service.userInstrumentTemplatesSection().contains ("- bass: Finger Bass"));

    InstrumentTemplateStore store;
    InstrumentTemplate t;
    t.name = "Warm Piano";
    t.category = "keys";
    store.addTemplate (t);
    service.setInstrumentTemplates (&store);
    EXPECT_EQ (service.userInstrumentTemplatesSection(), store.buildPromptSection());

    const auto lane = buildComposeSystemPrompt (service, goldenProject (false), ComposeFormat::laneScore, "x");
    EXPECT_TRUE (lane.contains ("\n\n## Available Instrument Templates\n"));
    EXPECT_FALSE (buildComposeSystemPrompt (service, goldenProject (false), ComposeFormat::compactPitch, "x").contains ("Warm Piano"));
}

TEST (ComposeUserPrompt, TruncateForPrompt)
{
    const auto ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");
    EXPECT_EQ (truncateForPrompt ("abcdef", 3), "abc" + ellipsis + "[truncated]");
    EXPECT_EQ (truncateForPrompt ("abc", 3), "abc");
    EXPECT_EQ (truncateForPrompt ("abcdef", 0), "abcdef");
    EXPECT_EQ (truncateForPrompt ("abcdef", -4), "abcdef");
    EXPECT_EQ (truncateForPrompt (juce::String::fromUTF8 ("日本語です"), 2), juce::String::fromUTF8 ("日本") + ellipsis + "[truncated]");
}
