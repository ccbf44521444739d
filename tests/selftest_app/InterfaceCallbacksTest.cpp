// The callbacks that the interface self-tests hand to the model picker, the instrument browser and
// their component walks, and the verdict step of the instrument picker test.
#include "TestAppData.h"

#include "model/MusicProject.h"
#include "selftest/InstrumentPickerSmoke.h"
#include "selftest/InterfaceCallbacks.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
TEST (InterfaceCallbacks, ModelPickerCallbacksTellEffortFromModelIds)
{
    juce::String level ("high");
    const auto provider = makeEffortStateProvider (level);
    auto state = provider();
    EXPECT_EQ (state.levels, juce::StringArray ({ "low", "medium", "high", "xhigh", "max" }));
    EXPECT_EQ (state.current, "high");
    level = "max";
    EXPECT_EQ (provider().current, "max");

    struct Case { const char* text; const char* effort; const char* model; };
    const Case cases[] = {
        { "__effort__/high", "high", "" },
        { "__effort__/x/y", "x/y", "" },
        { "__effort__", "", "__effort__" },
        { "openai/gpt-5", "", "openai/gpt-5" },
    };
    for (const auto& c : cases)
    {
        juce::String effort, model;
        makeModelPickerSelection (effort, model) (c.text);
        EXPECT_EQ (effort, c.effort) << c.text;
        EXPECT_EQ (model, c.model) << c.text;
    }

    juce::String stored;
    makeTextStore (stored) ("local/model");
    EXPECT_EQ (stored, "local/model");
}

TEST (InterfaceCallbacks, ScrollBarFinderKeepsTheLastHorizontalBarDepthFirst)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component root, branch, leaf;
    juce::ScrollBar vertical (true), firstHorizontal (false), deepHorizontal (false), lastHorizontal (false);
    root.addAndMakeVisible (branch);
    branch.addAndMakeVisible (firstHorizontal);
    branch.addAndMakeVisible (leaf);
    leaf.addAndMakeVisible (deepHorizontal);
    leaf.addAndMakeVisible (vertical);
    root.addAndMakeVisible (lastHorizontal);

    juce::ScrollBar* found = nullptr;
    makeHorizontalScrollBarFinder (found) (root);
    EXPECT_EQ (found, &lastHorizontal);

    // Depth first: inside the branch the deeper bar comes after the first one.
    found = nullptr;
    makeHorizontalScrollBarFinder (found) (branch);
    EXPECT_EQ (found, &deepHorizontal);

    juce::Component onlyVertical;
    juce::ScrollBar lone (true);
    onlyVertical.addAndMakeVisible (lone);
    found = nullptr;
    makeHorizontalScrollBarFinder (found) (onlyVertical);
    EXPECT_EQ (found, nullptr);

    juce::Component* visited = nullptr;
    makeViewButtonVisitor ([&] (juce::Component& c) { visited = &c; }) (branch);
    EXPECT_EQ (visited, &branch);
}

TEST (InterfaceCallbacks, InstrumentChosenRecorderKeepsTheLastChoice)
{
    int count = 0;
    MusicInstrument chosen;
    bool openEditor = false;
    const auto callback = makeInstrumentChosenRecorder (count, chosen, openEditor);

    MusicInstrument instrument;
    instrument.kind = "vst3";
    instrument.pluginId = "VST3-Synth-1-2";
    callback (instrument, true);
    EXPECT_EQ (count, 1);
    EXPECT_EQ (chosen.pluginId, "VST3-Synth-1-2");
    EXPECT_TRUE (openEditor);

    callback (MusicInstrument(), false);
    EXPECT_EQ (count, 2);
    EXPECT_EQ (chosen.kind, MusicInstrument().kind);
    EXPECT_FALSE (openEditor);
}

TEST (InstrumentPickerSmokeVerdict, OnlyTheExactTextPassPasses)
{
    velmora::test::ScopedAppData scratch;
    const auto file = scratch.folder().getChildFile ("result.txt");
    EXPECT_EQ (instrumentPickerSmokeExitCode (file), 1) << "missing file";

    struct Case { const char* text; int exitCode; };
    const Case cases[] = { { "PASS", 0 }, { "PASS\n", 1 }, { "FAIL", 1 }, { "", 1 }, { " PASS", 1 } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (instrumentPickerSmokeExitCode (file), c.exitCode) << juce::String (c.text).quoted();
    }
}
} // namespace
