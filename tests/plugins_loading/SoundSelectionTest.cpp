// Program and sound selection by index or name: exact names before partial ones, ambiguity, the
// program-like parameter of instruments with at most one program, and faults inside the plug-in.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/SoundSelection.h"

using namespace velmora::test;

namespace
{
// An instrument with named programs and optional stepped parameters.
class SoundProcessor final : public juce::AudioProcessor
{
public:
    explicit SoundProcessor (juce::StringArray programNames = {}) : programs (std::move (programNames)) {}

    juce::AudioParameterChoice* addChoice (const juce::String& name, const juce::StringArray& steps)
    {
        auto* parameter = new juce::AudioParameterChoice (juce::ParameterID { name.toLowerCase().removeCharacters (" "), 1 },
                                                          name, steps, 0);
        addParameter (parameter);
        return parameter;
    }

    const juce::String getName() const override { return "Sounds"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return reportedPrograms >= 0 ? reportedPrograms : programs.size(); }
    int getCurrentProgram() override { return current; }
    void setCurrentProgram (int index) override
    {
        if (faultOnSelect)
            faultNow();
        if (! refusePrograms)
            current = index;
    }
    const juce::String getProgramName (int index) override { return programs[index]; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::StringArray programs;
    int reportedPrograms = -1;
    int current = 0;
    bool refusePrograms = false;
    bool faultOnSelect = false;
};

juce::StringArray numberedPrograms (int count)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add ("Program " + juce::String (i));
    return names;
}

struct Selection
{
    bool ok = false;
    int index = -1;
    juce::String name, error;
};

Selection select (juce::AudioProcessor& processor, int index, const juce::String& name)
{
    Selection s;
    s.ok = PluginHost::resolveProgramSelection (processor, index, name, s.index, s.name, s.error);
    return s;
}
} // namespace

TEST (SoundSelection, ProgramsByNameAndIndex)
{
    struct Case
    {
        const char* label;
        juce::StringArray programs;
        int index;
        juce::String name;
        bool ok;
        int selected;
        juce::String selectedName, error;
    };
    const Case cases[] {
        // Exact (ignoring case) runs before the partial search, which would find seven.
        { "exact before partial", numberedPrograms (16), -1, "program 1", true, 0, "Program 1", {} },
        { "unique partial", { "Warm Sine", "Glass Bell", "Deep Bass" }, -1, "bell", true, 1, "Glass Bell", {} },
        { "program name inside the request", { "Warm Sine", "Bell", "Deep Bass" }, -1, "Big Bell Hall", true, 1, "Bell", {} },
        { "ambiguous partial", { "Soft Pad", "Glass Bell", "Still Pad" }, -1, "pad", false, -1, {},
          "Ambiguous program name. Use an exact name from get_vst_sounds." },
        { "two characters never match partially", { "abc", "xyz" }, -1, "ab", false, -1, {}, "Requested program not found" },
        { "by index", numberedPrograms (4), 2, {}, true, 2, "Program 3", {} },
        { "index out of range", numberedPrograms (4), 4, {}, false, -1, {}, "Requested program not found" },
        { "empty program name", { "One", "Two", "" }, 2, {}, true, 2, "Program 2", {} },
        { "no programs and no preset parameter", {}, 0, {}, false, -1, {}, "Plugin exposes no programs via JUCE" },
    };

    for (const auto& c : cases)
    {
        SoundProcessor processor (c.programs);
        const auto s = select (processor, c.index, c.name);
        EXPECT_EQ (s.ok, c.ok) << c.label;
        EXPECT_EQ (s.index, c.selected) << c.label;
        EXPECT_EQ (s.name, c.selectedName) << c.label;
        EXPECT_EQ (s.error, c.error) << c.label;
        if (c.ok)
            EXPECT_EQ (processor.current, c.selected) << c.label;
    }
}

TEST (SoundSelection, StepsOfAPresetParameter)
{
    struct Case
    {
        const char* label;
        juce::StringArray steps;
        int index;
        juce::String name;
        bool ok;
        int selected;
        juce::String selectedName, error;
    };
    const Case cases[] {
        { "exact step wins over an earlier partial one", { "Pad 2 Warm", "pad 2", "Bass" }, -1, "Pad 2", true, 1, "pad 2", {} },
        { "the one step that contains the name", { "Init", "Lead", "Warm pad", "Bass" }, -1, "pad", true, 2, "Warm pad", {} },
        { "ambiguous steps", { "Pad A", "Pad B" }, -1, "pad", false, -1, {},
          "Ambiguous sound name. Use an exact name from get_vst_sounds." },
        { "by index", { "A", "B", "C", "D" }, 3, {}, true, 3, "D", {} },
        { "unknown name", { "Init", "Lead" }, -1, "Organ", false, -1, {}, "Requested program not found" },
    };

    for (const auto& c : cases)
    {
        SoundProcessor processor ({ "Default" });
        processor.addChoice ("Gain", { "Low", "High" });
        auto* preset = processor.addChoice ("Preset", c.steps);
        const auto s = select (processor, c.index, c.name);
        EXPECT_EQ (s.ok, c.ok) << c.label;
        EXPECT_EQ (s.index, c.selected) << c.label;
        EXPECT_EQ (s.name, c.selectedName) << c.label;
        EXPECT_EQ (s.error, c.error) << c.label;
        if (c.ok)
        {
            EXPECT_EQ (preset->getIndex(), c.selected) << c.label;
            int index = -1;
            juce::String name;
            PluginHost::getCurrentSound (processor, index, name);
            EXPECT_EQ (index, c.selected) << c.label;
            EXPECT_EQ (name, c.selectedName) << c.label;
        }
    }

    // Without any program the requested index still selects a step.
    SoundProcessor none;
    auto* preset = none.addChoice ("Patch", { "A", "B", "C" });
    const auto s = select (none, 1, {});
    EXPECT_TRUE (s.ok);
    EXPECT_EQ (preset->getIndex(), 1);
}

TEST (SoundSelection, ProgramLikeParameterRules)
{
    struct Case
    {
        const char* label;
        juce::String name;
        int steps;
        bool boolean;
        bool programLike;
    };
    const Case cases[] {
        { "preset", "Preset", 12, false, true },
        { "program in a longer name", "Program Select", 4, false, true },
        { "patch", "PATCH", 2, false, true },
        { "sound alone", "Sound", 8, false, true },
        { "Japanese sound", juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3\xe8\x89\xb2")), 8, false, true },
        { "sound inside a longer name", "Sound Level", 8, false, false },
        { "4096 steps", "Preset", 4096, false, true },
        { "4097 steps", "Preset", 4097, false, false },
        { "boolean named Sound", "Sound", 2, true, false },
        { "unrelated name", "Cutoff", 12, false, false },
    };

    for (const auto& c : cases)
    {
        SoundProcessor processor ({ "Default" });
        if (c.boolean)
            processor.addParameter (new juce::AudioParameterBool (juce::ParameterID { "b", 1 }, c.name, false));
        else
        {
            juce::StringArray steps;
            for (int i = 0; i < c.steps; ++i)
                steps.add ("S" + juce::String (i));
            processor.addChoice (c.name, steps);
        }
        EXPECT_EQ (findProgramLikeParameter (processor), c.programLike ? 0 : -1) << c.label;
    }

    // The most steps win; equal counts go to the first.
    SoundProcessor processor ({ "Default" });
    processor.addChoice ("Preset A", { "1", "2", "3" });
    processor.addChoice ("Preset B", { "1", "2", "3", "4" });
    processor.addChoice ("Preset C", { "1", "2", "3", "4" });
    EXPECT_EQ (findProgramLikeParameter (processor), 1);
}

TEST (SoundSelection, RefusalsAndFaultsInsideThePlugin)
{
    SoundProcessor refusing (numberedPrograms (4));
    refusing.refusePrograms = true;
    const auto refused = select (refusing, 2, {});
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.error, "Plugin did not accept the requested program");

    LogCapture log;
    SoundProcessor faulting (numberedPrograms (4));
    faulting.faultOnSelect = true;
    int index = 7;
    juce::String name = "stale", error;
    bool faulted = false;
    EXPECT_FALSE (PluginHost::applyProgramSelectionSafely (faulting, 1, {}, index, name, error, &faulted));
    EXPECT_TRUE (faulted);
    EXPECT_EQ (index, -1);
    EXPECT_TRUE (name.isEmpty());
    EXPECT_EQ (error, "Sound selection crashed inside the plug-in and was blocked.");
    EXPECT_TRUE (log.lines().contains ("PluginHost::applyProgramSelectionSafely: Sound selection crashed inside the plug-in and was blocked."));

    SoundProcessor working (numberedPrograms (4));
    EXPECT_TRUE (PluginHost::applyProgramSelectionSafely (working, -1, "Program 4", index, name, error, &faulted));
    EXPECT_FALSE (faulted);
    EXPECT_EQ (index, 3);
}

class FixtureSounds : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
};

TEST_F (FixtureSounds, FixtureSynthProgramsByName)
{
    setScanFolders (fixtureFolder.getFullPathName());
    PluginHost host (false);
    juce::String error;
    auto synth = takeInstance (host.loadPlugin (describeFixture ("Velmora Test Synth"), 48000.0, 512, error));
    ASSERT_NE (synth, nullptr) << error;

    int index = -1;
    juce::String name;
    bool faulted = true;
    EXPECT_TRUE (PluginHost::applyProgramSelectionSafely (*synth, -1, "glass bell", index, name, error, &faulted));
    EXPECT_FALSE (faulted);
    EXPECT_EQ (index, 4);
    EXPECT_EQ (name, "Glass Bell");

    // "Square" is part of several program names.
    EXPECT_FALSE (PluginHost::applyProgramSelectionSafely (*synth, -1, "square", index, name, error));
    EXPECT_EQ (error, "Ambiguous program name. Use an exact name from get_vst_sounds.");

    PluginHost::getCurrentSound (*synth, index, name);
    EXPECT_EQ (index, 4);
    EXPECT_EQ (name, "Glass Bell");
}
