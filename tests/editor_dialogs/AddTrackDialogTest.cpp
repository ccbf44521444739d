// The "Choose Instrument" dialog: its size and preset grid, the names of new tracks, preset
// tracks, and the plug-in source's hand-over to the VST-only picker.

#include "DialogTestSupport.h"

#include "ExternalTools.h"
#include "MidoReader.h"

#include "export/MidiFileExport.h"
#include "panels/InspectorComponent.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

using namespace velmora::test;

class AddTrackDialogTest : public DialogTest
{
protected:
    AddTrackDialogProbe* open()
    {
        editor->showAddTrackDialog();
        return waitForDialog<AddTrackDialogProbe>();
    }

    juce::Component* content() { return windowOf<AddTrackDialogProbe>()->getContentComponent(); }

    // Four tracks, of which the active tab shows two.
    void fourTracksTwoShown()
    {
        ensureTracks (4);
        song().beginUndoableEdit ("edit");
        song().tabs.resize (1);
        song().tabs[0].trackIndices = { 0, 2 };
        ProjectTab other;
        other.id = "other";
        other.name = "Other";
        other.trackIndices = { 1, 3 };
        song().tabs.push_back (other);
        song().activeTabIndex = 0;
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
        ASSERT_EQ (song().getActiveTabTrackIndices().size(), 2u);
    }
};

TEST_F (AddTrackDialogTest, SizeFollowsThePresetCount)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());

    struct Case { int presets; int height; bool hint; bool scrolls; };
    for (const auto& c : { Case { 0, 404, true, false }, Case { 2, 420, false, false }, Case { 5, 548, false, false },
                           Case { 7, 548, false, true } })
    {
        presets().templates.clear();
        for (int i = 0; i < c.presets; ++i)
            presets().addTemplate (preset (("Preset " + juce::String (i)).toRawUTF8(), "builtin_synth"));
        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getDesignedBounds().getWidth(), 620);
        EXPECT_EQ (dialog->getDesignedBounds().getHeight(), c.height) << c.presets;
        EXPECT_EQ (windowOf<AddTrackDialogProbe>()->getConstrainer()->getMaximumHeight(), c.height + 40);
        EXPECT_EQ (dialog->isHintShown(), c.hint) << c.presets;
        EXPECT_EQ (dialog->canScrollPresets(), c.scrolls) << c.presets;
        closeAllDialogs();
        pump (20);
    }
}

TEST_F (AddTrackDialogTest, PluginPresetsComeFirstInStoreOrder)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    presets().templates = { preset ("Piano", "builtin_synth"), preset ("Pad", "vst3"), preset ("Old", ""),
                            preset ("Keys", "vst3"), preset ("Bass", "builtin_synth") };
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getPresetNames(), juce::StringArray ({ "Pad", "Keys", "Piano", "Old", "Bass" }));
}

TEST_F (AddTrackDialogTest, NewTracksAreNumberedAfterTheActiveTab)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    fourTracksTwoShown();
    presets().templates = { preset ("", "builtin_synth") };

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackWithInstrument (false);
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    EXPECT_EQ (track (4).name, "Synth 3");
    EXPECT_EQ (track (4).instrument.kind, "builtin_synth");
    EXPECT_EQ (editor->getSelectedTrack(), 4);
    ASSERT_TRUE (waitForIdle());

    // Each added track joins the tab, so the next number is one higher.
    dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackFromPreset (0);
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    EXPECT_EQ (track (5).name, "Track 4");
    ASSERT_TRUE (waitForIdle());

    dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackWithInstrument (true);
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    EXPECT_EQ (track (6).name, "Instrument 5");

    // The plug-in source hands the new track to the VST-only picker; cancelling removes it.
    auto* picker = waitForDialog<InstrumentPickerProbe>();
    ASSERT_NE (picker, nullptr);
    EXPECT_FALSE (picker->areTabsVisible());
    ASSERT_TRUE (waitForIdle());
    windowOf<InstrumentPickerProbe>()->exitModalState (0);
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());
    EXPECT_EQ ((int) song().tracks.size(), 6);
}

TEST_F (AddTrackDialogTest, APresetTrackIsOneUndoStep)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    editor->storePluginHostingEnabled (false);
    auto violin = preset ("My Violin", "builtin_synth", "strings");
    violin.pluginProgramIndex = 40;
    auto pad = preset ("Big Pad", "vst3", "synth");
    presets().templates = { violin, pad };

    const int tracksBefore = (int) song().tracks.size();
    const int undoBefore = undoSteps();
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackFromPreset (1); // "My Violin": built-in presets follow the plug-in one
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    ASSERT_TRUE (waitForIdle());

    ASSERT_EQ ((int) song().tracks.size(), tracksBefore + 1);
    const auto& added = track (tracksBefore);
    EXPECT_EQ (added.name, "My Violin");
    EXPECT_EQ (added.instrument.kind, "builtin_synth");
    EXPECT_EQ (added.instrument.gmProgram, 40);
    EXPECT_EQ (undoSteps(), undoBefore + 1);
    EXPECT_FALSE (editor->isPluginHostingEnabled()) << "a built-in preset leaves hosting off";

    song().undo();
    EXPECT_EQ ((int) song().tracks.size(), tracksBefore);

    // A plug-in preset switches hosting on.
    dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackFromPreset (0);
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    EXPECT_EQ (track (tracksBefore).instrument.kind, "vst3");
    EXPECT_TRUE (editor->isPluginHostingEnabled());
}

TEST_F (AddTrackDialogTest, APresetTrackShowsItsInstrumentInTheInspector)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    // The shipped presets: built-in sounds whose program field says "Built-in Synth".
    presets().templates = InstrumentTemplateStore::loadOrCreateDefaults().templates;
    const auto strings = std::find_if (presets().templates.begin(), presets().templates.end(),
                                       [] (const InstrumentTemplate& t) { return t.name == "Strings"; });
    ASSERT_NE (strings, presets().templates.end());

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    const int index = dialog->getPresetNames().indexOf ("Strings");
    ASSERT_GE (index, 0);
    dialog->addTrackFromPreset (index);
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    ASSERT_TRUE (waitForIdle());

    const int added = (int) song().tracks.size() - 1;
    ASSERT_EQ (editor->getSelectedTrack(), added);
    EXPECT_EQ (track (added).instrument.gmProgram, 48);
    auto& inspector = *editor->getInspector();
    EXPECT_EQ (inspector.instrumentLabel.getText(), "Strings");
    EXPECT_EQ (inspector.changeInstrumentButton.getButtonText(), "Strings");
    EXPECT_FALSE (inspector.changeInstrumentButton.getTooltip().contains ("Built-in Synth"));
}

// A song of piano, strings and drums from the shipped presets: the exported MIDI file, read back
// with mido, plays them on three channels with their programs, drums on 10.
TEST_F (AddTrackDialogTest, PianoStringsAndDrumsExportOnThreeChannels)
{
    const juce::File python3 ("/usr/bin/python3");
    if (! python3.existsAsFile() || runTool (python3, { "-c", "import mido" }).exitCode != 0)
        GTEST_SKIP() << "python3 with the mido module is not installed";

    makeEditor();
    ASSERT_TRUE (waitForIdle());
    presets().templates = InstrumentTemplateStore::loadOrCreateDefaults().templates;
    song().beginUndoableEdit ("delete tracks");
    song().tracks.clear();
    song().normaliseTabs();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());

    for (const char* name : { "Piano", "Strings", "Drums" })
    {
        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        const int index = dialog->getPresetNames().indexOf (name);
        ASSERT_GE (index, 0) << name;
        dialog->addTrackFromPreset (index);
        ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
        ASSERT_TRUE (waitForIdle());
    }
    ASSERT_EQ ((int) song().tracks.size(), 3);

    // One note each, as drawn in the piano roll.
    for (auto& t : song().tracks)
    {
        MidiClip clip;
        clip.id = createProjectId();
        clip.lengthTick = 1920;
        Note note;
        note.pitch = 42;
        note.durationTick = 240;
        clip.notes.push_back (note);
        t.clips.push_back (clip);
    }

    const auto file = appData.folder().getChildFile ("three.mid");
    juce::String error;
    ASSERT_TRUE (exportProjectMidiFile (song(), file, &error)) << error;
    const auto json = readMidiFileWithMido (file, python3);
    const auto* tracks = json["tracks"].getArray();
    ASSERT_NE (tracks, nullptr);
    ASSERT_EQ (tracks->size(), 4) << "a conductor track and three";

    struct Expected { const char* name; int channel; int program; };
    const Expected expected[] { { "Piano", 1, 0 }, { "Strings", 2, 48 }, { "Drums", 10, -1 } };
    for (int t = 0; t < 3; ++t)
    {
        std::set<int> channels;
        std::vector<int> programs;
        juce::String name;
        for (const auto& m : *(*tracks)[t + 1].getArray())
        {
            if (m.hasProperty ("channel"))
                channels.insert ((int) m["channel"] + 1);
            if (m["type"].toString() == "program_change")
                programs.push_back ((int) m["program"]);
            if (m["type"].toString() == "track_name")
                name = m["name"].toString();
        }
        EXPECT_EQ (name, expected[t].name);
        EXPECT_EQ (channels, (std::set<int> { expected[t].channel })) << expected[t].name;
        EXPECT_EQ (programs, expected[t].program < 0 ? std::vector<int>() : std::vector<int> { expected[t].program })
            << expected[t].name;
    }
}

// The "Drums" preset gives the drums role: Ctrl+D opens the drum sequencer for the new track.
TEST_F (AddTrackDialogTest, DrumsPresetOpensTheDrumSequencerWithCtrlD)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    presets().templates = InstrumentTemplateStore::loadOrCreateDefaults().templates;

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->addTrackFromPreset (dialog->getPresetNames().indexOf ("Drums"));
    ASSERT_TRUE (waitForDialogGone<AddTrackDialogProbe>());
    ASSERT_TRUE (waitForIdle());

    const int added = (int) song().tracks.size() - 1;
    ASSERT_EQ (editor->getSelectedTrack(), added);
    EXPECT_EQ (track (added).instrument.midiChannel, 10);
    EXPECT_EQ (track (added).role, "drums");
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('d', juce::ModifierKeys::ctrlModifier, 0)));
    ASSERT_NE (editor->getDrumSequencerWindow(), nullptr);
    EXPECT_EQ (editor->getDrumSequencerTrack(), added);
}

TEST (PresetGridHitTest, GapsHitNoTile)
{
    // Grid 520 wide: tiles 256 wide, second column from 264; rows 64 apart, tiles 56 high.
    struct Case { int x, y, count, expected; };
    for (const auto& c : { Case { 0, 0, 5, 0 }, Case { 255, 55, 5, 0 }, Case { 256, 10, 5, -1 }, Case { 263, 10, 5, -1 },
                           Case { 264, 10, 5, 1 }, Case { 10, 56, 5, -1 }, Case { 10, 63, 5, -1 }, Case { 10, 64, 5, 2 },
                           Case { 300, 130, 5, -1 }, Case { 10, 130, 5, 4 }, Case { 10, 10, 0, -1 } })
        EXPECT_EQ (PresetGrid::itemAt ({ c.x, c.y }, 520, c.count), c.expected) << c.x << "," << c.y;
}

TEST_F (AddTrackDialogTest, Snapshot)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    presets().templates = { preset ("Warm Strings", "builtin_synth", "strings"), preset ("Analog Pad", "vst3", "synth"),
                            preset ("Grand Piano", "builtin_synth", "keys"), preset ("Studio Kit", "vst3", "drums"),
                            preset ("French Horn", "builtin_synth", "brass") };
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->setHoveredPreset (1);
    savePng (content()->createComponentSnapshot (content()->getLocalBounds()), "choose-instrument-presets.png");
}
