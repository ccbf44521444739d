#include "ContextTestSupport.h"

#include "ai/service/context/PromptDataSections.h"
#include "plugins/PluginSounds.h"

#include <gtest/gtest.h>

using namespace velmora::test::context;

namespace
{
juce::PluginDescription instrumentDescription (const juce::String& name, const juce::String& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file;
    d.manufacturerName = "Velmora";
    d.version = "1.0.0";
    d.isInstrument = true;
    d.uniqueId = d.deprecatedUid = name.hashCode();
    return d;
}

// Two tracks: one with a clip holding notes, pedal and pitch-bend events and an insert effect,
// one without clips; a master effect; tempo 92.5 and a loop.
void fillSong (MusicProject& project)
{
    auto lead = makeTrack ("t1", "Lead");
    auto clip = makeClip ("c1", 480, 1920, { 80, 93 });
    for (int i = 0; i < 4; ++i)
        clip.midiEvents.push_back (rawEvent (i * 100, { 0xB0, 64, i % 2 == 0 ? 127 : 0 }));
    clip.midiEvents.push_back (rawEvent (10, { 0xE1, 0, 64 }));
    clip.midiEvents.push_back (rawEvent (20, { 0xE0, 0, 70 }));
    clip.midiEvents.push_back (rawEvent (30, { 0xB0, 64 }));        // two bytes: not counted
    clip.midiEvents.push_back (rawEvent (40, { 0x90, 64, 100 }));   // a note-on on 64 is no pedal
    lead.clips.push_back (clip);
    lead.fxChain.push_back (FxSlot { "fx-1", "Room Verb", true, {}, {} });
    lead.volume = 0.8f;
    lead.pan = -0.25f;

    auto empty = makeTrack ("t2", "Pad");
    empty.instrument.preset = {};
    empty.instrument.kind = "builtin_synth";
    empty.muted = true;

    setTracks (project, { lead, empty });
    project.tempoBpm = 92.5f;
    project.loopStartTick = 960;
    project.loopEndTick = 3840;
    project.masterFxChain.push_back (FxSlot { "fx-m", "Master Limiter", false, {}, {} });
}
} // namespace

TEST (ProjectSnapshot, SongWithControllersVelocitiesAndEffects)
{
    ContextFixture f;
    fillSong (f.project);
    auto context = f.makeContext();
    context.selectedTrackIndex = 0;
    context.selectedClipIndex = 0;
    const auto snapshot = buildProjectSnapshot (context);

    EXPECT_TRUE (snapshot.contains (" controllers=SUS:4,PB:2\n")) << snapshot;
    EXPECT_TRUE (snapshot.contains (" velocity=80-93 (avg 86.5)")) << snapshot;
    EXPECT_TRUE (snapshot.contains ("- id=t2 name=Pad role=melody instrument=builtin_synth clips=0 notes=0 rangeTick=0-0 "
                                    "volume=1.00 pan=0.00 mute=true solo=false\n")) << snapshot;
    expectMatchesGolden (snapshot, "snapshot-song.txt");
}

TEST (ProjectSnapshot, EmptyAndHiddenTracksAndTabIndex)
{
    ContextFixture f;
    f.project.clear();
    auto snapshot = buildProjectSnapshot (f.makeContext());
    EXPECT_TRUE (snapshot.endsWith ("- no tracks available in the active tab\n")) << snapshot;
    EXPECT_FALSE (snapshot.contains ("(volume is linear"));
    EXPECT_TRUE (buildInstrumentAvailabilitySection (f.makeContext()).contains ("\nConfigured tracks: none.\n"));
    expectMatchesGolden (snapshot, "snapshot-empty.txt");

    // Tracks shown only in the second tab while the first is active.
    fillSong (f.project);
    f.project.tabs.push_back (ProjectTab { "tab-2", "Second", f.project.tabs[0].trackIndices, {} });
    f.project.tabs[0].trackIndices.clear();
    f.project.activeTabIndex = 0;
    snapshot = buildProjectSnapshot (f.makeContext());
    EXPECT_TRUE (snapshot.endsWith ("- no tracks available in the active tab\n")) << snapshot;
    EXPECT_TRUE (buildInstrumentAvailabilitySection (f.makeContext()).contains ("\nConfigured tracks in active tab: none.\n"));

    // An index past the single tab: no name line, the stored index is shown.
    fillSong (f.project);
    ASSERT_EQ (f.project.tabs.size(), 1u);
    f.project.activeTabIndex = 5;
    snapshot = buildProjectSnapshot (f.makeContext());
    EXPECT_TRUE (snapshot.contains ("- active tab index: 5\n"));
    EXPECT_FALSE (snapshot.contains ("- active tab name: "));
    EXPECT_TRUE (snapshot.contains ("- active tab tracks: 2\n"));
}

TEST (ProjectSnapshot, TrackAndClipCaps)
{
    ContextFixture f;
    std::vector<Track> tracks;
    for (int i = 0; i < 41; ++i)
        tracks.push_back (makeTrack ("t" + juce::String (i), "Track " + juce::String (i)));
    for (int c = 0; c < 17; ++c)
        tracks[0].clips.push_back (makeClip ("c" + juce::String (c), c * 1920, 1920, { 100 }));
    setTracks (f.project, tracks);

    const auto snapshot = buildProjectSnapshot (f.makeContext());
    const auto lines = juce::StringArray::fromLines (snapshot);
    int trackLines = 0, clipLines = 0;
    for (const auto& line : lines)
    {
        trackLines += line.startsWith ("- id=") ? 1 : 0;
        clipLines += line.startsWith ("  clipId=") ? 1 : 0;
    }
    EXPECT_EQ (trackLines, 40);
    EXPECT_EQ (clipLines, 16);
    EXPECT_TRUE (snapshot.contains ("  clipId=c15 ") && ! snapshot.contains ("  clipId=c16 "));
    EXPECT_TRUE (snapshot.contains ("notes=1\n  (further clips omitted)\n- id=t1 "));
    EXPECT_TRUE (snapshot.contains ("- id=t39 ") && ! snapshot.contains ("- id=t40 "));
    EXPECT_TRUE (snapshot.endsWith ("mute=false solo=false\n(volume is linear 0.0-1.0 where 1.0 = unity gain; pan is "
                                    "-1.0 left to 1.0 right. If a track is inaudible, check volume, mute, solo on other "
                                    "tracks, and note velocities.)\n")) << snapshot.getLastCharacters (300);
    EXPECT_TRUE (snapshot.contains ("- notes: 17\n"));

    // 33 tracks: 32 configured lines.
    const auto section = buildInstrumentAvailabilitySection (f.makeContext());
    int configured = 0;
    for (const auto& line : juce::StringArray::fromLines (section))
        configured += line.startsWith ("- trackId=") ? 1 : 0;
    EXPECT_EQ (configured, 32);
}

TEST (InstrumentSection, PluginsSoundsAndFreeList)
{
    ContextFixture f;
    fillSong (f.project);

    // Without any plug-in: the "none scanned" line, and no free list for a plain request.
    auto section = buildInstrumentAvailabilitySection (f.makeContext ("a piano please"));
    EXPECT_TRUE (section.contains ("\nAvailable plugin instruments: none scanned. Use existing presets or Built-in Synth.\n"));
    EXPECT_FALSE (section.contains ("Free VST instruments"));

    const auto bundle = velmora::test::testDataDir().getParentDirectory().getChildFile ("fixtures/plugins/Velmora Test Synth.vst3");
    const auto first = instrumentDescription ("Velmora Test Synth", bundle.getFullPathName());
    const auto second = instrumentDescription ("Other Synth", "/opt/vst3/Other Synth.vst3/");
    f.host.knownPlugins.addType (first);
    f.host.knownPlugins.addType (second);

    PluginSoundList sounds;
    for (int i = 0; i < 70; ++i)
        sounds.names.add ("Sound " + juce::String (i));
    sounds.available = true;
    ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), first, sounds, computeFileFingerprint (first.fileOrIdentifier)));

    // Two tracks share the plug-in: one entry, labelled by the first track's preset.
    for (int i = 0; i < 2; ++i)
    {
        auto& instrument = f.project.tracks[(size_t) i].instrument;
        instrument.kind = "vst3";
        instrument.pluginId = first.fileOrIdentifier;
        instrument.preset = i == 0 ? "Warm Keys" : "Second";
    }

    section = buildInstrumentAvailabilitySection (f.makeContext ("where can I download a free piano"));
    EXPECT_TRUE (section.contains ("- name=Velmora Test Synth | vendor=Velmora | format=VST3 | pluginId=Velmora Test Synth.vst3\n"))
        << section;
    EXPECT_TRUE (section.contains ("- name=Other Synth | vendor=Velmora | format=VST3 | pluginId=Other Synth.vst3\n")) << section;
    EXPECT_TRUE (section.contains ("\n- Warm Keys: Sound 0, Sound 1, "));
    EXPECT_EQ (section.indexOf ("Sound 0, "), section.lastIndexOf ("Sound 0, "));
    EXPECT_TRUE (section.contains ("Sound 59\n") && ! section.contains ("Sound 60"));
    EXPECT_FALSE (section.contains ("Second: "));
    EXPECT_TRUE (section.contains ("Free VST instruments the user can download"));

    // Golden with the bundle's path replaced, so that it does not depend on the checkout.
    expectMatchesGolden (section.replace (bundle.getFullPathName(), "<bundle>"), "instruments-song.txt");
}

TEST (InstrumentSection, TriggerWordsAndPluginIds)
{
    struct Case { const char* prompt; bool free; };
    const Case cases[] = {
        { "where can I download a free piano", true }, { "a piano please", false },
        { "Please RECOMMEND a synth", true },           { "how to Install it", true },
        { "\xe7\x84\xa1\xe6\x96\x99\xe3\x81\xae\xe9\x9f\xb3\xe6\xba\x90", true }, // 無料の音源
        { "\xe3\x83\x94\xe3\x82\xa2\xe3\x83\x8e", false },                         // ピアノ
    };
    for (const auto& c : cases)
        EXPECT_EQ (promptAsksForFreeInstruments (juce::String::fromUTF8 (c.prompt)), c.free) << c.prompt;

    struct IdCase { const char* identifier; const char* expected; };
    const IdCase ids[] = {
        { "/usr/lib/vst3/Synth.vst3", "Synth.vst3" }, { "  C:\\Plugins\\Keys.vst3 ", "Keys.vst3" },
        { "VST3-Synth-abc", "VST3-Synth-abc" },       { "vendor/", "vendor/" },
    };
    for (const auto& c : ids)
        EXPECT_EQ (pluginIdForPrompt (c.identifier), juce::String (c.expected)) << c.identifier;
}
