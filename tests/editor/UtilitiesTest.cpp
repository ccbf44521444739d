#include "EnglishUiTexts.h"
#include "EditorTestSupport.h"

#include "editor/MainWindowUtilities.h"

using namespace velmora::test;

TEST (MainWindowUtilities, WindowsAreFittedIntoTheDisplayArea)
{
    const juce::Rectangle<int> area (0, 30, 1920, 1050);
    const struct { juce::Rectangle<int> bounds, expected; } cases[] = {
        { { 100, 100, 800, 600 }, { 100, 100, 800, 600 } },     // inside: unchanged
        { { 50, 100, 2400, 600 }, { 0, 100, 1920, 600 } },      // wider than the area
        { { 1500, 100, 800, 600 }, { 1120, 100, 800, 600 } },   // off the right edge
        { { -40, 0, 800, 600 }, { 0, 30, 800, 600 } },          // left of and above the area
        { { 10, 500, 800, 1200 }, { 10, 30, 800, 1050 } },      // taller than the area
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitBoundsToArea (c.bounds, area), c.expected) << c.bounds.toString();
    EXPECT_EQ (fitBoundsToArea ({ 5, 5, 10, 10 }, {}), juce::Rectangle<int> (5, 5, 10, 10));
}

TEST (MainWindowUtilities, TabNamesAreMadeUnique)
{
    MusicProject project;
    project.clear();
    project.tabs.clear();
    for (const char* name : { "Verse", "Verse 2", "Tab 4" })
        project.tabs.push_back ({ createProjectId(), name, {}, {} });

    const velmora::test::ScopedUiLanguage english (UiLanguage::English);
    EXPECT_EQ (makeUniqueTabName (project, "Verse"), "Verse 3");
    EXPECT_EQ (makeUniqueTabName (project, "  Verse "), "  Verse ");
    EXPECT_EQ (makeUniqueTabName (project, "Chorus"), "Chorus");
    EXPECT_EQ (makeUniqueTabName (project, " "), "Tab 4 2");
    project.tabs.pop_back();
    EXPECT_EQ (makeUniqueTabName (project, ""), "Tab 3");
}

TEST (MainWindowUtilities, OnlyMissingOrInstaComposerPluginsFallBack)
{
    MusicProject project;
    project.clear();
    const struct { const char* kind; const char* id; bool fallsBack; } cases[] = {
        { "vst3", "VST3-Velmora Test Synth-1234", false },
        { "vst3", "vst3-instacomposer-77", true },
        { "vst3", "", true },
        { "builtin_synth", "", false },
    };
    for (const auto& c : cases)
    {
        Track track;
        track.instrument.kind = c.kind;
        track.instrument.pluginId = c.id;
        track.instrument.pluginProgramIndex = 3;
        project.tracks.push_back (track);
    }
    fallBackToBuiltinSynth (project, -2);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& in = project.tracks[i].instrument;
        EXPECT_EQ (in.kind == "builtin_synth" && in.pluginId.isEmpty(), cases[i].fallsBack || juce::String (cases[i].kind) == "builtin_synth") << i;
        if (cases[i].fallsBack)
        {
            EXPECT_EQ (in.preset, "Built-in Synth");
            EXPECT_EQ (in.pluginProgramIndex, -1);
        }
    }
    EXPECT_EQ (project.tracks[0].instrument.pluginProgramIndex, 3);
}
