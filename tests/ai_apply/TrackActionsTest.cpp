#include "ApplyTestSupport.h"

#include "model/InstrumentTemplateStore.h"
#include "model/VstCollectionStore.h"

using namespace velmora::test::apply;
using SA = SuggestionApplier;

TEST (ApplyTrackActions, AddTrackRoleDefaultsAndNames)
{
    struct Case
    {
        const char* details;
        const char* name;
        const char* role;
        const char* preset;
        int program;
        int channel;
    };
    const Case cases[] = {
        { "", "Lead Synth", "melody", "Lead Synth", 80, 1 },
        { R"({"role": "Drums"})", "GM Drums", "drums", "GM Drums", -1, 10 },
        { R"({"role": "keys"})", "Electric Piano", "chords", "Electric Piano", 4, 1 },
        { R"({"role": "atmosphere"})", "Synth Pad", "pad", "Synth Pad", 89, 1 },
        { R"({"role": "violin"})", "Lead Synth", "melody", "Lead Synth", 80, 1 },
        { R"({"name": "T1", "role": "bass"})", "Bass", "bass", "Bass", 33, 1 },
        { R"({"name": "808", "role": "bass", "midiChannel": 10})", "808", "bass", "Bass", 33, 1 },
        { R"({"name": "Sub", "midiChannel": 17, "gmProgram": 128})", "Sub", "melody", "Lead Synth", 80, 1 },
        { R"({"name": "Organ", "instrumentPreset": "Rock Organ", "gmProgram": 18, "midiChannel": 3})",
          "Organ", "melody", "Rock Organ", 18, 3 },
    };

    for (const auto& c : cases)
    {
        auto p = projectWith ({});
        SA::applyAddTrack ({}, p, suggestion ("ADD_TRACK", c.details));
        ASSERT_EQ (p.tracks.size(), 1u) << c.details;
        const auto& t = p.tracks[0];
        EXPECT_EQ (t.name, c.name) << c.details;
        EXPECT_EQ (t.role, c.role) << c.details;
        EXPECT_EQ (t.instrument.kind, "builtin_synth") << c.details;
        EXPECT_EQ (t.instrument.preset, c.preset) << c.details;
        EXPECT_EQ (t.instrument.gmProgram, c.program) << c.details;
        EXPECT_EQ (t.instrument.midiChannel, c.channel) << c.details;
        EXPECT_EQ (t.id.length(), 32) << c.details;
    }
}

TEST (ApplyTrackActions, AddTrackMakesNamesUniqueIgnoringCase)
{
    auto p = projectWith ({ track ("lead synth"), track ("Lead Synth 2"), track ("bass") });
    SA::applyAddTrack ({}, p, suggestion ("ADD_TRACK"));
    SA::applyAddTrack ({}, p, suggestion ("ADD_TRACK", R"({"name": "Bass", "role": "bass"})"));
    EXPECT_EQ (p.tracks[3].name, "Lead Synth 3");
    EXPECT_EQ (p.tracks[4].name, "Bass 2");
}

TEST (ApplyTrackActions, AddTrackInstrumentSources)
{
    RecentInstrument favourite;
    favourite.favorite = true;
    favourite.instrument.kind = "vst3";
    favourite.instrument.pluginId = "VST3-Strings";
    favourite.instrument.preset = "Silk Strings";
    favourite.instrument.midiChannel = 0;
    favourite.instrument.state = SharedMemoryBlock ("abc", 3);

    RecentInstrument recent;
    recent.instrument.kind = "vst3";
    recent.instrument.pluginId = "VST3-Keys";
    recent.instrument.preset = "Stage Keys";
    recent.instrument.midiChannel = 7;

    SuggestionApplyContext context;
    context.setRecentInstruments ({ favourite, recent });

    auto p = projectWith ({});
    SA::applyAddTrack (context, p, suggestion ("ADD_TRACK", R"({"favoriteLabel": "silk strings", "role": "pad"})"));
    const auto& strings = p.tracks[0];
    EXPECT_EQ (strings.instrument.pluginId, "VST3-Strings");
    EXPECT_EQ (strings.instrument.midiChannel, 1); // the favourite's channel 0 is not taken
    EXPECT_TRUE (strings.instrument.pendingStateRestore);
    EXPECT_EQ (strings.name, "Silk Strings");

    SA::applyAddTrack (context, p, suggestion ("ADD_TRACK", R"({"instrumentPreset": "stage keys", "role": "chords"})"));
    EXPECT_EQ (p.tracks[1].instrument.pluginId, "VST3-Keys");
    EXPECT_EQ (p.tracks[1].instrument.midiChannel, 1); // the track keeps its channel
    EXPECT_FALSE (p.tracks[1].instrument.pendingStateRestore);

    // A collection entry by label; a template by name takes identity but not the channel.
    VstCollectionStore collections;
    VstCollectionEntry entry;
    entry.id = "e1";
    entry.label = "Dark Piano";
    entry.instrument.kind = "vst3";
    entry.instrument.pluginId = "VST3-Piano";
    entry.instrument.preset = "Dark";
    entry.instrument.parameterState["Tone"] = 0.25f;
    collections.collections.front().entries.push_back (entry);

    InstrumentTemplateStore templates;
    InstrumentTemplate drumKit;
    drumKit.name = "Big Kit";
    drumKit.pluginFormat = "VST3";
    drumKit.pluginId = "VST3-Kit";
    templates.templates.push_back (drumKit);

    context.setVstCollections (&collections);
    context.setInstrumentTemplates (&templates);
    SA::applyAddTrack (context, p, suggestion ("ADD_TRACK", R"({"collectionEntryId": " dark piano ", "role": "chords"})"));
    EXPECT_EQ (p.tracks[2].instrument.pluginId, "VST3-Piano");
    EXPECT_TRUE (p.tracks[2].instrument.pendingStateRestore);

    SA::applyAddTrack (context, p, suggestion ("ADD_TRACK", R"({"templateName": "big kit", "role": "drums", "name": "Kit"})"));
    EXPECT_EQ (p.tracks[3].instrument.kind, "vst3");
    EXPECT_EQ (p.tracks[3].instrument.pluginId, "VST3-Kit");
    EXPECT_EQ (p.tracks[3].instrument.preset, "Big Kit");
    EXPECT_EQ (p.tracks[3].instrument.midiChannel, 10);

    // A plug-in id without a kind makes a VST3 instrument.
    SA::applyAddTrack ({}, p, suggestion ("ADD_TRACK", R"({"pluginId": "VST3-Other", "name": "Other"})"));
    EXPECT_EQ (p.tracks[4].instrument.kind, "vst3");
}

TEST (ApplyTrackActions, UpdateTrackChangesIdentityAndClearsPluginState)
{
    auto t = track ("Lead Synth");
    t.instrument.preset = "Lead Synth";
    t.instrument.state = SharedMemoryBlock ("xyz", 3);
    t.instrument.pendingStateRestore = true;
    auto mine = track ("My Part");
    mine.instrument.preset = "Lead Synth";
    mine.instrument.state = SharedMemoryBlock ("xyz", 3);
    auto p = projectWith ({ t, mine });

    SA::applyUpdateTrack ({}, p, suggestion ("UPDATE_TRACK", R"({"instrumentPreset": "Warm Pad"})", "Lead Synth"));
    EXPECT_EQ (p.tracks[0].name, "Warm Pad");
    EXPECT_EQ (p.tracks[0].instrument.preset, "Warm Pad");
    EXPECT_EQ (p.tracks[0].instrument.state.getSize(), 0u);
    EXPECT_FALSE (p.tracks[0].instrument.pendingStateRestore);

    SA::applyUpdateTrack ({}, p, suggestion ("UPDATE_TRACK", R"({"preset": "Warm Pad"})", "My Part"));
    EXPECT_EQ (p.tracks[1].name, "My Part");
    EXPECT_EQ (p.tracks[1].instrument.state.getSize(), 0u);

    // A program index alone clears the state but keeps the name.
    p.tracks[1].instrument.state = SharedMemoryBlock ("xyz", 3);
    SA::applyUpdateTrack ({}, p, suggestion ("UPDATE_TRACK", R"({"programIndex": 3})", "My Part"));
    EXPECT_EQ (p.tracks[1].instrument.pluginProgramIndex, 3);
    EXPECT_EQ (p.tracks[1].instrument.state.getSize(), 0u);
    EXPECT_EQ (p.tracks[1].name, "My Part");
}

TEST (ApplyTrackActions, UpdateTrackFlagsAndPluginKeys)
{
    auto p = projectWith ({ track ("A"), track ("B"), track ("C") });
    p.tracks[0].solo = true;

    SA::applyUpdateTrack ({}, p, suggestion ("UPDATE_TRACK",
        R"({"soloExclusive": true, "mute": true, "muted": false, "volume": 3, "pan": -2,
            "useBuiltinSynth": true, "pluginId": "VST3-X"})", "B"));
    EXPECT_FALSE (p.tracks[0].solo);
    EXPECT_TRUE (p.tracks[1].solo);
    EXPECT_FALSE (p.tracks[1].muted);
    EXPECT_EQ (p.tracks[1].volume, 1.0f);
    EXPECT_EQ (p.tracks[1].pan, -1.0f);
    EXPECT_EQ (p.tracks[1].instrument.kind, "vst3");

    SA::applyUpdateTrack ({}, p, suggestion ("UPDATE_TRACK", R"({"pluginId": "VST3-X", "clearPlugin": true})", "C"));
    EXPECT_EQ (p.tracks[2].instrument.kind, "builtin_synth");
    EXPECT_TRUE (p.tracks[2].instrument.pluginId.isEmpty());
}

TEST (ApplyTrackActions, SetActiveTracksMutesAndSolos)
{
    auto p = projectWith ({ track ("A"), track ("B"), track ("C") });
    SA::applySetActiveTracks ({}, p, suggestion ("SET_ACTIVE_TRACKS", R"({"activeTrackIds": "1, 3"})"));
    EXPECT_FALSE (p.tracks[0].muted);
    EXPECT_TRUE (p.tracks[1].muted);
    EXPECT_FALSE (p.tracks[2].muted);

    SA::applySetActiveTracks ({}, p, suggestion ("MUTE_UNUSED_TRACKS", R"({"tracks": ["B"], "soloActive": true})"));
    EXPECT_TRUE (p.tracks[0].muted);
    EXPECT_FALSE (p.tracks[1].muted);
    EXPECT_TRUE (p.tracks[1].solo);
    EXPECT_FALSE (p.tracks[2].solo);

    const auto before = stableJson (p);
    SA::applySetActiveTracks ({}, p, suggestion ("SET_ACTIVE_TRACKS", R"({"activeTrackIds": "nothing"})"));
    EXPECT_EQ (stableJson (p), before);
}

TEST (ApplyTrackActions, DeleteTrackRenumbersTabsAndClearTrackKeepsClips)
{
    auto withEvents = clip ("c", 0, 480, { note (60, 0) });
    withEvents.midiEvents.push_back (makeControllerEvent (0, 64, 127, 1));
    auto p = projectWith ({ track ("A", "melody", { withEvents }), track ("B"), track ("C") });
    ProjectTab tab;
    tab.trackIndices = { 0, 1, 2 };
    p.tabs = { tab, tab };
    p.activeTabIndex = 1;

    SA::applyDeleteTrack ({}, p, suggestion ("DELETE_TRACK", {}, "B"));
    ASSERT_EQ (p.tracks.size(), 2u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (p.tabs[1].trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (p.activeTabIndex, 1);

    SA::applyDeleteTrack ({}, p, suggestion ("DELETE_TRACK", {}, "nothing"));
    EXPECT_EQ (p.tracks.size(), 2u); // no fallback to a default track

    SA::applyClearTrack ({}, p, suggestion ("CLEAR_TRACK", {}, "A"));
    ASSERT_EQ (p.tracks[0].clips.size(), 1u);
    EXPECT_TRUE (p.tracks[0].clips[0].notes.empty());
    EXPECT_EQ (p.tracks[0].clips[0].midiEvents.size(), 1u);
}

TEST (ApplyTrackActions, GenericNames)
{
    for (const char* generic : { "", "Track 3", "midi track", "New Track", "instrument", "t1", "ch 2", "a-3" })
        EXPECT_TRUE (SA::isGenericTrackName (generic)) << generic;
    for (const char* specific : { "808", "Bass", "Lead 2", "abc1" })
        EXPECT_FALSE (SA::isGenericTrackName (specific)) << specific;

    Track t;
    t.role = "pad";
    t.instrument.preset = "GM 12";
    EXPECT_EQ (SA::nameFromInstrument (t), "Pad");
    t.instrument.preset = " Choir ";
    EXPECT_EQ (SA::nameFromInstrument (t), "Choir");
}
