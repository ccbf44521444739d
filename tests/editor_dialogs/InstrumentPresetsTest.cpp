// Instrument presets: the category guess, saving a track's instrument, the "Instrument Presets"
// dialog's rename and delete, and the add-to-collection menu.

#include "DialogTestSupport.h"

#include "model/VstCollectionStore.h"

#include <gtest/gtest.h>

using namespace velmora::test;

TEST (GuessInstrumentCategory, OrderedRules)
{
    struct Case { MusicInstrument instrument; const char* role; const char* name; const char* expected; };
    auto vst = MusicInstrument();
    vst.kind = "vst3";
    auto channelTen = MusicInstrument::builtinSynth (0);
    channelTen.midiChannel = 10;
    const Case cases[] = {
        { channelTen, "melody", "Grand Piano", "drums" },
        { vst, "drums", "Strings", "drums" },
        { MusicInstrument::builtinSynth (114), "melody", "Steel Drums", "drums" },
        { MusicInstrument::builtinSynth (24), "melody", "Acoustic Guitar (nylon)", "other" },
        { MusicInstrument::builtinSynth (32), "bass", "Acoustic Bass", "keys" },
        { vst, "melody", "synth bass", "keys" },
        { vst, "melody", "Drum Strings", "drums" },
        { vst, "melody", "Solo Cello", "strings" },
        { vst, "melody", "Tuba Section", "brass" },
        { vst, "melody", "Alto Sax", "woodwinds" },
        { vst, "melody", "Warm Pad", "synth" },
        { MusicInstrument::builtinSynth (60), "melody", "Untitled", "brass" },
        { MusicInstrument::builtinSynth (90), "melody", "Untitled", "synth" },
        { MusicInstrument::builtinSynth (110), "melody", "Untitled", "other" },
        { vst, "melody", "Mystery", "other" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (guessInstrumentCategory (c.instrument, c.role, c.name), c.expected) << c.name;
}

class PresetsTest : public DialogTest
{
protected:
    void setTrack (int index, const MusicInstrument& instrument, const juce::String& name, const juce::String& role = "melody")
    {
        song().beginUndoableEdit ("edit");
        auto& t = song().tracks[(size_t) index];
        t.instrument = instrument;
        t.name = name;
        t.role = role;
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }

    InstrumentTemplateStore reload()
    {
        InstrumentTemplateStore stored;
        stored.load();
        return stored;
    }

    PresetDialogProbe* open()
    {
        editor->showTemplateManagementDialog();
        return waitForDialog<PresetDialogProbe>();
    }
};

TEST_F (PresetsTest, SavingABuiltInTrackNamesThePresetAfterItsProgram)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    presets().templates.clear();

    auto violin = MusicInstrument::builtinSynth (40);
    violin.preset = {};
    setTrack (0, violin, "Lead");
    editor->saveTrackInstrumentAsPreset (0);
    editor->saveTrackInstrumentAsPreset (7); // invalid: nothing

    const auto stored = reload();
    ASSERT_EQ (stored.templates.size(), 1u);
    const auto& t = stored.templates[0];
    EXPECT_EQ (t.name, juce::String (juce::MidiMessage::getGMInstrumentName (40)));
    EXPECT_EQ (t.category, "strings");
    EXPECT_EQ (t.pluginFormat, "builtin_synth");
    EXPECT_EQ (t.pluginId, "");
    EXPECT_EQ (t.pluginProgramName, "Built-in Synth");
    EXPECT_EQ (t.pluginProgramIndex, 40);
}

TEST_F (PresetsTest, APluginPresetReplacesOneOfTheSameNameInOtherCase)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    presets().templates = { preset ("Other", "builtin_synth"), preset ("BRIGHT KEYS", "vst3") };

    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.pluginId = "VST3-Fancy-1234";
    plugin.preset = "Fancy";
    plugin.pluginProgramName = "  Bright Keys ";
    plugin.pluginProgramIndex = 5;
    setTrack (0, plugin, "Piano Track");
    editor->saveTrackInstrumentAsPreset (0);

    const auto stored = reload();
    ASSERT_EQ (stored.templates.size(), 2u);
    EXPECT_EQ (stored.templates[1].name, "Bright Keys");
    EXPECT_EQ (stored.templates[1].pluginFormat, "vst3");
    EXPECT_EQ (stored.templates[1].pluginId, "VST3-Fancy-1234");
    EXPECT_EQ (stored.templates[1].pluginProgramIndex, 5);
    EXPECT_EQ (stored.templates[1].category, "keys");
}

TEST_F (PresetsTest, RenameAndDeleteInTheDialog)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    presets().templates = { preset ("One", "builtin_synth", "keys"), preset ("Two", "vst3", "synth"), preset ("Three", "builtin_synth") };

    juce::String answer;
    editor->askPresetName = [&] (const juce::String&, std::function<void (int, const juce::String&)> done) { done (1, answer); };
    int deleteQuestions = 0;
    editor->askDeletePreset = [&] (const juce::String& name) { ++deleteQuestions; return name != "Keep"; };

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getCountText(), "3 presets");
    EXPECT_FALSE (dialog->canRename());
    EXPECT_FALSE (dialog->canDelete());

    dialog->getList().selectRow (1);
    EXPECT_TRUE (dialog->canRename());
    answer = "   ";
    dialog->renameSelected();
    EXPECT_EQ (presets().templates[1].name, "Two") << "a blank name keeps the old one";
    answer = "  Second  ";
    dialog->renameSelected();
    EXPECT_EQ (presets().templates[1].name, "Second");
    EXPECT_EQ (reload().templates[1].name, "Second");

    // Deleting in the middle keeps the row selected, now on the next preset.
    dialog->deleteSelected();
    EXPECT_EQ (presets().templates.size(), 2u);
    EXPECT_EQ (dialog->getList().getSelectedRow(), 1);
    EXPECT_EQ (dialog->getCountText(), "2 presets");

    // Deleting the last row leaves nothing selected.
    dialog->deleteSelected();
    EXPECT_EQ (presets().templates.size(), 1u);
    EXPECT_EQ (reload().templates.size(), 1u);
    EXPECT_EQ (dialog->getList().getSelectedRow(), -1);
    EXPECT_FALSE (dialog->canRename());
    EXPECT_FALSE (dialog->canDelete());
    EXPECT_EQ (deleteQuestions, 2);

    presets().templates[0].name = "Keep";
    dialog->getList().selectRow (0);
    dialog->deleteSelected();
    EXPECT_EQ (presets().templates.size(), 1u) << "the question was answered with Cancel";
}

TEST_F (PresetsTest, SaveButtonAddsTheSelectedTracksInstrumentAndSelectsIt)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    presets().templates = { preset ("One", "builtin_synth") };
    setTrack (0, MusicInstrument::gmDrums(), "Beat", "drums");
    editor->selectTrack (0);

    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->saveSelectedTrack();
    ASSERT_EQ (presets().templates.size(), 2u);
    EXPECT_EQ (presets().templates[1].category, "drums");
    EXPECT_EQ (dialog->getList().getSelectedRow(), 1);
    EXPECT_TRUE (dialog->canDelete());

    savePng (windowOf<PresetDialogProbe>()->getContentComponent()->createComponentSnapshot (
                 windowOf<PresetDialogProbe>()->getContentComponent()->getLocalBounds()),
             "instrument-presets-selected.png");
}

TEST_F (PresetsTest, AddToCollectionCopiesTheInstrumentUnderItsLabel)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.pluginId = "VST3-Nameless";
    setTrack (0, plugin, "My Track");

    auto& store = editor->getCollections();
    store.collections.resize (1);
    store.collections[0].name = "Default";
    VstCollection favourites;
    favourites.id = VstCollectionStore::newIdentifier();
    favourites.name = "Favourites";
    store.collections.push_back (favourites);

    juce::StringArray offered;
    int answer = 2;
    editor->chooseCollection = [&] (const juce::StringArray& names, std::function<void (int)> done)
    {
        offered = names;
        done (answer);
    };
    editor->showAddToCollectionMenu (0);
    EXPECT_EQ (offered, juce::StringArray ({ "Default", "Favourites" }));
    ASSERT_EQ (store.collections[1].entries.size(), 1u);
    EXPECT_EQ (store.collections[1].entries[0].label, "My Track");
    EXPECT_EQ (store.collections[1].entries[0].instrument.pluginId, "VST3-Nameless");
    EXPECT_EQ (store.collections[1].entries[0].id.length(), 32);
    EXPECT_TRUE (store.collections[0].entries.empty());

    answer = 0;
    editor->showAddToCollectionMenu (0);
    answer = 3;
    editor->showAddToCollectionMenu (0);
    EXPECT_EQ (store.collections[0].entries.size() + store.collections[1].entries.size(), 1u);

    store.collections.clear();
    editor->showAddToCollectionMenu (0);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "No Collections|No collections found. Create one in the Inspector panel first.");
}
