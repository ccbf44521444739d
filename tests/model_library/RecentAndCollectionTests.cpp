#include "TestAppData.h"

#include "model/ProjectJson.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"

using namespace velmora::test;

namespace
{
MusicInstrument plugin (const juce::String& id, const juce::String& preset = "Plug")
{
    MusicInstrument i;
    i.kind = "vst3";
    i.pluginId = id;
    i.preset = preset;
    return i;
}

MusicInstrument builtin (const juce::String& preset)
{
    MusicInstrument i;
    i.preset = preset;
    return i;
}

juce::StringArray keys (const RecentInstrumentStore& store)
{
    juce::StringArray result;
    for (const auto& e : store.entries)
        result.add (RecentInstrument::keyOf (e.instrument));
    return result;
}

class RecentInstruments : public AppDataTest
{
protected:
    void SetUp() override { store.clock = [this] { return ++time; }; }

    RecentInstrumentStore store;
    juce::int64 time = 1000;
};

class VstCollections : public AppDataTest
{
protected:
    juce::File file() const { return appData().getChildFile ("vst-collections.json"); }
};
} // namespace

TEST_F (RecentInstruments, RecordingUseMovesToFrontAndCounts)
{
    EXPECT_FALSE (store.load()); // fresh folder: no file
    EXPECT_TRUE (store.entries.empty());

    store.recordUse (plugin ("VST3-A"));
    store.recordUse (builtin ("Piano"));
    store.recordUse (plugin ("VST3-A", "another name"));

    EXPECT_EQ (keys (store), juce::StringArray ({ "VST3-A", "builtin_synth:Piano" }));
    EXPECT_EQ (store.entries[0].useCount, 2);
    EXPECT_EQ (store.entries[0].usedAt, 1003);
    EXPECT_EQ (store.entries[0].instrument.preset, "Plug"); // the stored instrument stays

    // Nothing to remember about the bare built-in synth.
    store.recordUse (builtin (""));
    EXPECT_EQ (store.entries.size(), 2u);

    // A favourite keeps its place when used again.
    store.setFavorite (builtin ("Piano"), true);
    store.recordUse (plugin ("VST3-B"));
    store.recordUse (builtin ("Piano"));
    EXPECT_EQ (keys (store), juce::StringArray ({ "VST3-B", "VST3-A", "builtin_synth:Piano" }));
}

TEST_F (RecentInstruments, LimitDropsOldestButNeverFavourites)
{
    for (int i = 0; i < 30; ++i)
        store.recordUse (plugin ("VST3-" + juce::String (i)));

    store.recordUse (plugin ("VST3-new"));
    ASSERT_EQ (store.entries.size(), 30u);
    EXPECT_EQ (keys (store)[0], "VST3-new");
    EXPECT_FALSE (keys (store).contains ("VST3-0"));
    EXPECT_TRUE (keys (store).contains ("VST3-1"));

    RecentInstrumentStore favourites;
    for (int i = 0; i < 31; ++i)
        favourites.setFavorite (plugin ("VST3-F" + juce::String (i)), true);
    favourites.recordUse (plugin ("VST3-plain"));
    EXPECT_EQ (favourites.entries.size(), 31u); // the new one goes again, every favourite stays
    EXPECT_FALSE (keys (favourites).contains ("VST3-plain"));
    EXPECT_EQ (favourites.getFavorites().size(), 31u);
}

TEST_F (RecentInstruments, Favourites)
{
    store.recordUse (plugin ("VST3-A"));

    store.setFavorite (plugin ("VST3-B"), true); // not listed: added at the front
    EXPECT_EQ (keys (store), juce::StringArray ({ "VST3-B", "VST3-A" }));
    EXPECT_TRUE (store.isFavorite (plugin ("VST3-B")));

    store.setFavorite (plugin ("VST3-C"), false); // not listed: nothing happens
    EXPECT_EQ (store.entries.size(), 2u);
    EXPECT_FALSE (store.isFavorite (plugin ("VST3-C")));

    store.setFavorite (builtin (""), true); // the bare key is never stored
    EXPECT_EQ (store.entries.size(), 2u);

    store.setFavorite (plugin ("VST3-A"), true);
    store.setFavorite (plugin ("VST3-B"), false);
    EXPECT_EQ (keys (store), juce::StringArray ({ "VST3-B", "VST3-A" }));
    ASSERT_EQ (store.getFavorites().size(), 1u);
    EXPECT_EQ (store.getFavorites()[0].instrument.pluginId, "VST3-A");
}

TEST_F (RecentInstruments, FileRoundTripAndRepair)
{
    auto withState = plugin ("VST3-S");
    withState.state.append ("\x01\x02\x03", 3);
    withState.statePluginId = "VST3-S";
    withState.parameterState["gain"] = 0.25f;

    store.recordUse (withState);
    store.setFavorite (builtin ("Strings"), true);
    ASSERT_TRUE (store.save());

    const auto text = appData().getChildFile ("recent-instruments.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith (R"({"version": 1, "recents": [{"instrument": )")) << text;
    EXPECT_FALSE (text.containsChar ('\n'));

    RecentInstrumentStore loaded;
    ASSERT_TRUE (loaded.load());
    ASSERT_EQ (loaded.entries.size(), 2u);
    EXPECT_TRUE (loaded.entries[0].favorite);
    EXPECT_TRUE (loaded.entries[1].instrument == withState);
    EXPECT_EQ (loaded.entries[1].usedAt, 1001);

    // Duplicates, the bare built-in key and out-of-range numbers are repaired on load.
    ASSERT_TRUE (appData().getChildFile ("recent-instruments.json").replaceWithText (
        R"({"recents": [{"instrument": {"kind": "vst3", "pluginId": "VST3-X"}, "usedAt": -5, "useCount": 0},)"
        R"({"instrument": {"kind": "vst3", "pluginId": "VST3-X"}, "useCount": 7},)"
        R"({"instrument": {"kind": "builtin_synth"}},)"
        R"({"instrument": {"kind": "vst3", "pluginId": "VST3-Y"}, "useCount": 5000000, "favorite": true}]})"));
    ASSERT_TRUE (loaded.load());
    ASSERT_EQ (keys (loaded), juce::StringArray ({ "VST3-X", "VST3-Y" }));
    EXPECT_EQ (loaded.entries[0].usedAt, 0);
    EXPECT_EQ (loaded.entries[0].useCount, 1);
    EXPECT_EQ (loaded.entries[1].useCount, 1000000);

    ASSERT_TRUE (appData().getChildFile ("recent-instruments.json").replaceWithText (R"({"recents": 3})"));
    EXPECT_FALSE (loaded.load());
    EXPECT_EQ (loaded.entries.size(), 2u);
}

TEST_F (VstCollections, FreshStoreHoldsAnEmptyDefault)
{
    VstCollectionStore store;
    EXPECT_FALSE (store.load());
    ASSERT_EQ (store.collections.size(), 1u);
    EXPECT_EQ (store.collections[0].name, "Default");
    EXPECT_TRUE (store.collections[0].entries.empty());
    EXPECT_TRUE (store.collections[0].id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (store.collections[0].id.length(), 32);
    EXPECT_TRUE (store.buildPromptSection().isEmpty());

    ASSERT_TRUE (file().replaceWithText (R"({"version": 1, "collections": []})"));
    ASSERT_TRUE (store.load());
    ASSERT_EQ (store.collections.size(), 1u);
    EXPECT_EQ (store.collections[0].name, "Default");
}

TEST_F (VstCollections, OnePresetPerPlugin)
{
    VstCollection collection;
    collection.addEntry ({ "", "Warm", plugin ("VST3-Pad", "Pad") });
    collection.addEntry ({ "", "Bright", plugin ("VST3-Pad", "Pad") });
    collection.addEntry ({ "e2", "Piano", builtin ("Piano") });
    collection.addEntry ({ "", "Piano again", builtin ("Piano") });
    collection.addEntry ({ "", "Organ", builtin ("Organ") });

    ASSERT_EQ (collection.entries.size(), 3u);
    EXPECT_EQ (collection.entries[0].label, "Warm");
    EXPECT_EQ (collection.entries[0].id.length(), 32);
    EXPECT_EQ (collection.entries[1].id, "e2");

    EXPECT_FALSE (collection.removeEntry ("missing"));
    EXPECT_TRUE (collection.removeEntry ("e2"));
    EXPECT_EQ (collection.entries.size(), 2u);
}

TEST_F (VstCollections, CollectionsAreSavedWhenChanged)
{
    VstCollectionStore store;
    auto& strings = store.getOrCreateCollection ("  Strings ");
    EXPECT_EQ (strings.name, "Strings");
    strings.addEntry ({ "id1", "", plugin ("VST3-Vl", "Violins") });
    ASSERT_TRUE (store.save());

    EXPECT_EQ (&store.getOrCreateCollection ("STRINGS"), &store.collections[1]);

    VstCollectionStore loaded;
    ASSERT_TRUE (loaded.load());
    ASSERT_EQ (loaded.collections.size(), 2u);
    EXPECT_EQ (loaded.collections[1].entries[0].label, "Violins");

    const auto id = loaded.collections[1].id;
    EXPECT_TRUE (loaded.renameCollection (id, "   "));
    EXPECT_EQ (loaded.collections[1].name, "Collection");
    EXPECT_FALSE (loaded.renameCollection ("nope", "x"));

    // Removing every collection leaves a new empty Default, also in the file.
    EXPECT_TRUE (loaded.removeCollection (loaded.collections[0].id));
    EXPECT_TRUE (loaded.removeCollection (id));
    EXPECT_FALSE (loaded.removeCollection (id));

    VstCollectionStore reread;
    ASSERT_TRUE (reread.load());
    ASSERT_EQ (reread.collections.size(), 1u);
    EXPECT_EQ (reread.collections[0].name, "Default");
    EXPECT_TRUE (reread.collections[0].entries.empty());
}

TEST_F (VstCollections, FileRepairAndPromptSection)
{
    ASSERT_TRUE (file().replaceWithText (
        R"({"collections": [{"name": "Empty"},)"
        R"({"id": "c1", "name": " Keys ", "entries": [)"
        R"({"id": "e1", "label": "Grand", "instrument": {"kind": "vst3", "preset": "Grand", "pluginId": "VST3-G"}},)"
        R"({"id": "e9", "label": "Dup", "instrument": {"kind": "vst3", "pluginId": "VST3-G"}},)"
        R"({"instrument": {"kind": "builtin_synth", "preset": "Celesta"}}]}]})"));

    VstCollectionStore store;
    ASSERT_TRUE (store.load());
    ASSERT_EQ (store.collections.size(), 2u);
    EXPECT_EQ (store.collections[0].id.length(), 32);
    EXPECT_EQ (store.collections[1].name, "Keys");
    ASSERT_EQ (store.collections[1].entries.size(), 2u);
    const auto& celesta = store.collections[1].entries[1];
    EXPECT_EQ (celesta.label, "Celesta");

    const auto expected =
        "\n## Saved instrument presets (VST collections)\n"
        "Each entry stores the plug-in plus its full patch/state. This is the ONLY way to select a sound inside "
        "plug-ins that do not expose their browser to the host (SampleTank, Kontakt, sample libraries).\n"
        "- To change an existing track: set_instrument with `collectionLabel` = the label below.\n"
        "- To create a track with one: ADD_TRACK with `collectionEntryId` = the entryId (or label) below.\n\n"
        "### Collection: \"Keys\"\n"
        "  - entryId=\"e1\" label=\"Grand\" plugin=VST3-G\n"
        "  - entryId=\"" + celesta.id + "\" label=\"Celesta\" preset=Celesta\n";
    EXPECT_EQ (store.buildPromptSection(), expected);

    ASSERT_TRUE (file().replaceWithText ("{broken"));
    EXPECT_FALSE (store.load());
    EXPECT_EQ (store.collections.size(), 2u);
}
