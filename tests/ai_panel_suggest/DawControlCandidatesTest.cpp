#include "../ai_panel/PanelTestSupport.h"

#include "ai/panel/AIPanelSuggestions.h"
#include "ai/quor/SoundChoice.h"
#include "model/MusicProject.h"

namespace
{
using velmora::test::PanelTest;

class DawControlCandidates : public PanelTest
{
protected:
    // Two built-in synth tracks in one tab, the first with two MIDI clips and one insert slot.
    DawControlCandidates()
    {
        auto& project = editor->getProject();
        project.tracks.clear();
        project.tabs.clear();
        project.masterFxChain.clear();
        for (const char* name : { "Piano", "Bass" })
        {
            Track track;
            track.id = juce::String ("id-") + name;
            track.name = name;
            track.instrument = MusicInstrument::builtinSynth (0);
            project.tracks.push_back (track);
        }
        for (const char* clipName : { "Verse", "Chorus" })
        {
            MidiClip clip;
            clip.id = juce::String ("clip-") + clipName;
            clip.name = clipName;
            project.tracks[0].clips.push_back (clip);
        }
        FxSlot slot;
        slot.pluginId = "VST3-Gain";
        slot.pluginName = "Gain";
        project.tracks[0].fxChain.push_back (slot);
        ProjectTab tab;
        tab.id = "tab-1";
        tab.name = "Song";
        tab.trackIndices = { 0, 1 };
        project.tabs.push_back (tab);
        project.activeTabIndex = 0;
    }

    juce::Array<juce::var> collect (const juce::String& prompt)
    {
        const auto list = collectDawControlCandidates (*panel, prompt);
        return list.isArray() ? *list.getArray() : juce::Array<juce::var>();
    }

    juce::StringArray collectDawControlCandidatesLabels (const juce::String& prompt) { return labelsOf (collect (prompt)); }

    static juce::StringArray labelsOf (const juce::Array<juce::var>& list)
    {
        juce::StringArray labels;
        for (const auto& entry : list)
            labels.add (entry["label"].toString());
        return labels;
    }

    static int countWith (const juce::StringArray& labels, const juce::String& part)
    {
        int n = 0;
        for (const auto& label : labels)
            n += label.contains (part) ? 1 : 0;
        return n;
    }
};

TEST_F (DawControlCandidates, PromptNumbersAndPhrasesBecomeEntriesInOrder)
{
    const auto list = collect ("transpose by 12 and -200 \"Lead\"");
    const auto labels = labelsOf (list);
    ASSERT_FALSE (list.isEmpty());
    EXPECT_EQ (labels[0], "Inspect the current DAW/project state");
    EXPECT_EQ (juce::JSON::toString (list[0]["args"], true), R"({"scope": "summary"})");
    EXPECT_EQ (list[0]["tool"].toString(), "get_daw_state");

    EXPECT_TRUE (labels.contains ("Transpose Piano / Verse by 12 semitones"));
    EXPECT_TRUE (labels.contains ("Transpose Piano / Chorus by 12 semitones"));
    EXPECT_EQ (countWith (labels, "by -200"), 0);
    EXPECT_TRUE (labels.contains ("Rename track Piano to Lead"));
    EXPECT_TRUE (labels.contains ("Rename track Bass to Lead"));
    EXPECT_TRUE (labels.contains ("Rename tab Song to Lead"));
    EXPECT_TRUE (labels.contains ("Create song tab Lead"));
    EXPECT_EQ (countWith (labels, "(pending user input)"), 8);
    EXPECT_EQ (countWith (labels, "Open normal new "), 0);

    // Schema candidates of the DAW-operation table: booleans, enums and the prompt's 12 wherever
    // the bounds allow it.
    EXPECT_EQ (labels.indexOf ("set_loop / project / enabled = 1") + 1, labels.indexOf ("set_loop / project / enabled = 0"));
    EXPECT_TRUE (labels.contains ("configure_track / Piano / role = drums"));
    EXPECT_TRUE (labels.contains ("configure_track / Bass / midiChannel = 12"));
    EXPECT_EQ (countWith (labels, "midiChannel = -200"), 0);
    const auto& channel = list[labels.indexOf ("configure_track / Bass / midiChannel = 12")];
    EXPECT_EQ (juce::JSON::toString (channel["args"], true), R"({"trackId": "id-Bass", "midiChannel": 12})");
    EXPECT_TRUE (labels.contains ("configure_recording / project / audioInput = 0"));
    EXPECT_LT (labels.indexOf ("set_loop / project / enabled = 1"), labels.indexOf ("configure_track / Piano / role = drums"));

    const int transpose = labels.indexOf ("Transpose Piano / Verse by 12 semitones");
    const auto& entry = list[transpose];
    EXPECT_EQ (entry["tool"].toString(), "edit_notes");
    EXPECT_EQ (juce::JSON::toString (entry["args"], true), R"({"trackId": "id-Piano", "clipId": "clip-Verse", "transpose": 12})");

    // The families in their order: tracks, then tabs (switch, duplicate, renames), creation,
    // workflows, then plug-in reads.
    const int select = labels.indexOf ("Select track Piano");
    const int tabSwitch = labels.indexOf ("switch tab Song");
    const int tabRename = labels.indexOf ("Rename tab Song to Lead");
    const int create = labels.indexOf ("Create song tab Lead");
    const int open = labels.indexOf ("Open normal open workflow (pending user input)");
    const int read = labels.indexOf ("Read VST settings / Piano FX 1");
    EXPECT_TRUE (0 < select && select < tabSwitch && tabSwitch < labels.indexOf ("duplicate tab Song")
                 && labels.indexOf ("duplicate tab Song") < tabRename && tabRename < create && create < open && open < read)
        << labels.joinIntoString ("\n");
    EXPECT_EQ (read, labels.size() - 1);
}

TEST_F (DawControlCandidates, NumberLimitsAndTranspositionRange)
{
    juce::String prompt;
    for (int i = 1; i <= 16; ++i)
        prompt << (200 + i) << " ";
    prompt << "5";
    const auto labels = labelsOf (collect (prompt));
    EXPECT_EQ (countWith (labels, " by 5 semitones"), 0);
    EXPECT_EQ (countWith (labels, "midiChannel = 5"), 0);
    EXPECT_EQ (countWith (collectDawControlCandidatesLabels ("5"), "midiChannel = 5"), 2);

    const auto ranged = labelsOf (collect ("127 -128 3.5 -127"));
    EXPECT_TRUE (ranged.contains ("Transpose Piano / Verse by 127 semitones"));
    EXPECT_TRUE (ranged.contains ("Transpose Piano / Verse by -127 semitones"));
    EXPECT_EQ (countWith (ranged, "by -128"), 0);
    EXPECT_EQ (countWith (ranged, "by 3 semitones"), 0);
}

TEST_F (DawControlCandidates, OnePhraseForBothQuoteKinds)
{
    const auto prompt = juce::String ("\"Lead\" and ") + juce::String::charToString ((juce::juce_wchar) 0x300C) + "Lead"
                        + juce::String::charToString ((juce::juce_wchar) 0x300D);
    const auto labels = labelsOf (collect (prompt));
    EXPECT_EQ (countWith (labels, "Rename track Piano to Lead"), 1);
    EXPECT_EQ (countWith (labels, "Rename tab Song to Lead"), 1);
    EXPECT_EQ (countWith (labels, "Create song tab Lead"), 1);
}

TEST_F (DawControlCandidates, PlugInSlotsAndPlainPrompts)
{
    const auto list = collect ("");
    const auto labels = labelsOf (list);
    // Built-in synth: no instrument read; its unloaded insert slot gets only the read entry.
    EXPECT_EQ (countWith (labels, "Piano instrument"), 0);
    EXPECT_EQ (countWith (labels, "Piano FX 1"), 1);
    const auto& read = list[labels.indexOf ("Read VST settings / Piano FX 1")];
    EXPECT_EQ (juce::JSON::toString (read["args"], true), R"({"trackId": "id-Piano", "target": "fx", "fxSlot": 1})");

    for (const char* expected : { "Select track Bass", "Duplicate track Piano", "Read MIDI notes in Piano / Chorus",
                                  "Clip mute Piano / Verse = on", "Clip mute Piano / Verse = off", "duplicate tab Song" })
        EXPECT_TRUE (labels.contains (expected)) << expected;
    EXPECT_EQ (countWith (labels, "Rename"), 0);

    // A master insert slot comes last.
    FxSlot master;
    master.pluginId = "VST3-Limit";
    editor->getProject().masterFxChain.push_back (master);
    const auto withMaster = collect ("");
    EXPECT_EQ (withMaster.getLast()["label"].toString(), "Read VST settings / Master FX 1");
    EXPECT_EQ (juce::JSON::toString (withMaster.getLast()["args"], true), R"({"trackId": "master", "target": "fx", "fxSlot": 1})");
}

TEST_F (DawControlCandidates, AMegabyteOfDigitsReturns)
{
    const auto labels = labelsOf (collect (juce::String::repeatedString ("1", 1000000)));
    EXPECT_EQ (labels[0], "Inspect the current DAW/project state");
    EXPECT_EQ (countWith (labels, "Transpose"), 0);
}

TEST_F (DawControlCandidates, PanelSoundChoicesEndWithTheBuiltInSet)
{
    const auto choices = panel->collectSoundChoices();
    ASSERT_GE (choices.size(), 129u);
    EXPECT_EQ (choices.back().label, "Built-in: GM Drums");
    std::vector<SoundChoice> appended;
    panel->collectSoundChoices (appended);
    panel->collectSoundChoices (appended);
    EXPECT_EQ (appended.size(), choices.size());
}
} // namespace
