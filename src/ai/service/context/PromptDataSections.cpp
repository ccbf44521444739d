#include "ai/service/context/PromptDataSections.h"

#include "ai/service/prompts/PromptNumbers.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"

#include <set>

namespace
{
using velmora::prompts::fixedNumber;
using velmora::prompts::generalNumber;

constexpr int maxSnapshotTracks = 40;
constexpr int maxSnapshotClips = 16;
constexpr int maxConfiguredTracks = 32;
constexpr int maxPluginEntries = 48;
constexpr int maxSoundPlugins = 8;
constexpr int maxSoundsPerPlugin = 60;

// Free instruments offered when the user asks for them: name, maker, category, download page.
struct FreeInstrument
{
    const char* name;
    const char* maker;
    const char* category;
    const char* url;
};

constexpr FreeInstrument freeInstruments[] = {
    { "Surge XT", "Surge Synth Team", "synth", "https://surge-synthesizer.github.io/" },
    { "Vital", "Vital Audio", "synth", "https://vital.audio/" },
    { "Dexed", "Digital Suburban", "synth", "https://asb2m10.github.io/dexed/" },
    { "Helm", "independent developer", "synth", "https://tytel.org/helm/" },
    { "Spitfire LABS", "Spitfire Audio", "orchestra", "https://labs.spitfireaudio.com/" },
    { "BBC Symphony Orchestra Discover", "Spitfire Audio", "orchestra",
      "https://www.spitfireaudio.com/bbc-symphony-orchestra-discover" },
    { "SINEfactory", "Orchestral Tools", "orchestra", "https://www.orchestraltools.com/store/collections/sinefactory" },
    { "MT Power Drum Kit 2", "Manda Audio", "drums", "https://www.powerdrumkit.com/" },
    { "Ample Guitar M Lite II", "Ample Sound", "guitar", "https://www.amplesound.net/en/download.asp" },
    { "Ample Bass P Lite II", "Ample Sound", "bass", "https://www.amplesound.net/en/download.asp" },
    { "Decent Sampler", "Decent Samples", "sfx", "https://www.decentsamples.com/product/decent-sampler-plugin/" },
    { "Pianobook (free sample libraries)", "Pianobook", "sfx", "https://www.pianobook.co.uk/" },
};

// Controller lanes of the "controllers=" part, in listing order; -1 is pitch bend.
struct ControllerLabel
{
    const char* label;
    int controller;
};

constexpr ControllerLabel controllerLabels[] = {
    { "SUS", 64 }, { "SOS", 66 }, { "SOFT", 67 }, { "MOD", 1 },   { "EXP", 11 },
    { "VOL", 7 },  { "PAN", 10 }, { "CC2", 2 },   { "CC74", 74 }, { "PB", -1 },
};

juce::String snapshotBool (bool value)
{
    return value ? "true" : "false";
}

juce::String sectionText (const char* text)
{
    return juce::String::fromUTF8 (text);
}

juce::String fxLine (const juce::String& trackId, int slotIndex, const FxSlot& slot)
{
    return "  VST target: trackId=" + trackId + " target=fx fxSlot=" + juce::String (slotIndex + 1)
           + " plugin=" + slot.pluginName + " bypass=" + snapshotBool (slot.bypass) + "\n";
}

// Counts per entry of controllerLabels over the clip's raw three-byte events.
void countControllers (const MidiClip& clip, std::array<int, std::size (controllerLabels)>& counts)
{
    for (const auto& event : clip.midiEvents)
    {
        if (event.data.getSize() != 3)
            continue;
        const auto* bytes = static_cast<const juce::uint8*> (event.data.getData());
        const int type = bytes[0] & 0xF0;
        for (size_t i = 0; i < std::size (controllerLabels); ++i)
        {
            const int controller = controllerLabels[i].controller;
            if ((controller < 0 && type == 0xE0) || (controller >= 0 && type == 0xB0 && bytes[1] == controller))
                ++counts[i];
        }
    }
}

juce::String trackBlock (const Track& track)
{
    int notes = 0, rangeStart = 0, rangeEnd = 0;
    int lowestVelocity = 127, highestVelocity = 0;
    double velocitySum = 0.0;
    std::array<int, std::size (controllerLabels)> controllerCounts {};

    for (size_t c = 0; c < track.clips.size(); ++c)
    {
        const auto& clip = track.clips[c];
        rangeStart = c == 0 ? clip.startTick : juce::jmin (rangeStart, clip.startTick);
        rangeEnd = c == 0 ? clip.getEndTick() : juce::jmax (rangeEnd, clip.getEndTick());
        for (const auto& note : clip.notes)
        {
            ++notes;
            lowestVelocity = juce::jmin (lowestVelocity, note.velocity);
            highestVelocity = juce::jmax (highestVelocity, note.velocity);
            velocitySum += note.velocity;
        }
        countControllers (clip, controllerCounts);
    }

    const auto& instrument = track.instrument;
    juce::String text;
    text << "- id=" << track.id << " name=" << track.name << " role=" << track.role
         << " instrument=" << (instrument.preset.isNotEmpty() ? instrument.preset : instrument.kind)
         << " clips=" << (int) track.clips.size() << " notes=" << notes
         << " rangeTick=" << rangeStart << "-" << rangeEnd
         << " volume=" << fixedNumber (track.volume, 2) << " pan=" << fixedNumber (track.pan, 2)
         << " mute=" << snapshotBool (track.muted) << " solo=" << snapshotBool (track.solo);

    if (notes > 0)
        text << " velocity=" << lowestVelocity << "-" << highestVelocity
             << " (avg " << generalNumber (velocitySum / notes) << ")";

    juce::StringArray controllers;
    for (size_t i = 0; i < controllerCounts.size(); ++i)
        if (controllerCounts[i] > 0)
            controllers.add (juce::String (controllerLabels[i].label) + ":" + juce::String (controllerCounts[i]));
    if (! controllers.isEmpty())
        text << " controllers=" << controllers.joinIntoString (",");
    text << "\n";

    for (size_t s = 0; s < track.fxChain.size(); ++s)
        text << fxLine (track.id, (int) s, track.fxChain[s]);

    for (size_t c = 0; c < track.clips.size(); ++c)
    {
        if ((int) c == maxSnapshotClips)
        {
            text << "  (further clips omitted)\n";
            break;
        }
        const auto& clip = track.clips[c];
        text << "  clipId=" << clip.id << " name=" << clip.name << " startTick=" << clip.startTick
             << " endTick=" << clip.getEndTick() << " notes=" << (int) clip.notes.size() << "\n";
    }
    return text;
}

juce::String configuredTracksPart (const MusicProject& project, const std::vector<int>& activeTracks)
{
    if (project.tracks.empty())
        return "Configured tracks: none.\n";
    if (activeTracks.empty())
        return "Configured tracks in active tab: none.\n";

    juce::String text;
    text << "Configured track instruments in the active tab only:\n"
         << "(Tools currently edit the active tab only; the user must switch tabs before editing another tab.)\n";
    for (size_t i = 0; i < activeTracks.size() && (int) i < maxConfiguredTracks; ++i)
    {
        const auto& track = project.tracks[(size_t) activeTracks[i]];
        const auto& instrument = track.instrument;
        text << "- trackId=" << track.id << " name=" << track.name << " role=" << track.role
             << " instrumentKind=" << instrument.kind
             << " preset=" << (instrument.preset.isNotEmpty() ? instrument.preset : juce::String ("(none)"))
             << " midiCh=" << instrument.midiChannel << " volume=" << fixedNumber (track.volume, 2)
             << " pan=" << fixedNumber (track.pan, 2) << " mute=" << snapshotBool (track.muted)
             << " solo=" << snapshotBool (track.solo);
        if (instrument.pluginId.isNotEmpty())
            text << " pluginId=" << instrument.pluginId;
        if (instrument.pluginProgramName.isNotEmpty())
            text << " program=" << instrument.pluginProgramName;
        text << "\n";
    }
    return text;
}

juce::String pluginInstrumentsPart (PluginHost& host)
{
    // The panel may ask before anything read the list file.
    if (host.knownPlugins.getNumTypes() == 0)
        host.loadPluginList();

    juce::String text;
    const auto descriptions = getInstrumentDescriptions (host);
    if (! descriptions.isEmpty())
    {
        text << "Available plugin instruments (use exact name as pluginName in set_instrument/change_vst):\n";
        for (int i = 0; i < descriptions.size() && i < maxPluginEntries; ++i)
        {
            const auto& d = descriptions.getReference (i);
            text << "- name=" << d.name;
            if (d.manufacturerName.isNotEmpty())
                text << " | vendor=" << d.manufacturerName;
            if (d.pluginFormatName.isNotEmpty())
                text << " | format=" << d.pluginFormatName;
            if (d.fileOrIdentifier.isNotEmpty())
                text << " | pluginId=" << pluginIdForPrompt (d.fileOrIdentifier);
            text << "\n";
        }
        text << "(Use pluginName to assign an instrument. Parameter pluginId values must come from get_vst_parameters.)\n";
        return text;
    }

    const auto names = getInstrumentNames (host);
    if (! names.isEmpty())
    {
        text << "Plugin names found on disk (not yet scan-verified; request rescan_plugins before assignment):\n";
        for (int i = 0; i < names.size() && i < maxPluginEntries; ++i)
            text << "- " << names[i] << "\n";
        return text;
    }
    return "Available plugin instruments: none scanned. Use existing presets or Built-in Synth.\n";
}

juce::String pluginSoundsPart (const AgentPromptContext& context, const std::vector<int>& activeTracks)
{
    juce::StringArray entries;
    std::set<juce::String> seen;
    for (const int index : activeTracks)
    {
        if ((int) seen.size() >= maxSoundPlugins)
            break;
        const auto& instrument = context.project.tracks[(size_t) index].instrument;
        if ((instrument.kind != "vst" && instrument.kind != "vst3") || instrument.pluginId.isEmpty())
            continue;
        if (! seen.insert (instrument.pluginId).second)
            continue;

        const auto sounds = findCachedSounds (context.pluginHost, instrument.pluginId);
        if (sounds.names.isEmpty())
            continue;
        juce::StringArray shown;
        for (int i = 0; i < sounds.names.size() && i < maxSoundsPerPlugin; ++i)
            shown.add (sounds.names[i]);
        entries.add ((instrument.preset.isNotEmpty() ? instrument.preset : instrument.pluginId) + ": "
                     + shown.joinIntoString (", "));
    }

    if (entries.isEmpty())
        return {};
    juce::String text;
    text << sectionText ("\nAvailable sounds inside plugins already on tracks \xe2\x80\x94 use these exact names as soundName in "
                  "set_instrument or change_vst:\n");
    for (const auto& entry : entries)
        text << "- " << entry << "\n";
    return text;
}
} // namespace

bool promptAsksForFreeInstruments (const juce::String& prompt)
{
    for (const char* word : { "download", "free", "recommend", "install" })
        if (prompt.containsIgnoreCase (word))
            return true;
    for (const char* word : { "\xe7\x84\xa1\xe6\x96\x99",                                     // 無料
                              "\xe3\x81\x8a\xe3\x81\x99\xe3\x81\x99\xe3\x82\x81",             // おすすめ
                              "\xe5\x85\xa5\xe6\x89\x8b",                                     // 入手
                              "\xe3\x83\x80\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\xad\xe3\x83\xbc\xe3\x83\x89", // ダウンロード
                              "\xe3\x82\xa4\xe3\x83\xb3\xe3\x82\xb9\xe3\x83\x88\xe3\x83\xbc\xe3\x83\xab" }) // インストール
        if (prompt.contains (juce::String::fromUTF8 (word)))
            return true;
    return false;
}

juce::String pluginIdForPrompt (const juce::String& identifier)
{
    const auto trimmed = identifier.trim();
    if (juce::File::isAbsolutePath (trimmed))
        if (const auto name = juce::File (trimmed).getFileName(); name.isNotEmpty())
            return name;

    const int slash = juce::jmax (trimmed.lastIndexOfChar ('/'), trimmed.lastIndexOfChar ('\\'));
    if (slash < 0 || slash == trimmed.length() - 1)
        return trimmed;
    return trimmed.substring (slash + 1);
}

juce::String buildProjectSnapshot (const AgentPromptContext& context)
{
    const auto& project = context.project;
    const auto activeTracks = validActiveTabTrackIndices (project);

    int notes = 0;
    for (const int index : activeTracks)
        for (const auto& clip : project.tracks[(size_t) index].clips)
            notes += (int) clip.notes.size();

    juce::String text;
    text << "### Project Snapshot\n"
         << "- tempo: " << fixedNumber (project.tempoBpm, 2) << " BPM\n"
         << "- time signature: " << project.numerator << "/" << project.denominator << "\n"
         << "- ppq: " << project.ppq << "\n"
         << "- project tabs: " << (int) project.tabs.size() << "\n"
         << "- active tab index: " << project.activeTabIndex << "\n";
    if (project.activeTabIndex >= 0 && project.activeTabIndex < (int) project.tabs.size())
        text << "- active tab name: " << project.tabs[(size_t) project.activeTabIndex].name << "\n";
    text << "- active tab tracks: " << (int) activeTracks.size() << "\n"
         << "- notes: " << notes << "\n"
         << "- scope: active tab only for alpha apply\n"
         << "- loop range ticks: " << project.loopStartTick << "-" << project.loopEndTick << " (end 0 = song end)\n"
         << "- selected track index (0-based): " << context.selectedTrackIndex
         << "; selected MIDI clip index (0-based): " << context.selectedClipIndex << "\n";
    for (size_t s = 0; s < project.masterFxChain.size(); ++s)
        text << fxLine ("master", (int) s, project.masterFxChain[s]);

    if (activeTracks.empty())
        return text + "- no tracks available in the active tab\n";

    text << "\n### Active Tab Tracks\n";
    for (size_t i = 0; i < activeTracks.size() && (int) i < maxSnapshotTracks; ++i)
        text << trackBlock (project.tracks[(size_t) activeTracks[i]]);
    text << "(volume is linear 0.0-1.0 where 1.0 = unity gain; pan is -1.0 left to 1.0 right. If a track is "
            "inaudible, check volume, mute, solo on other tracks, and note velocities.)\n";
    return text;
}

juce::String buildInstrumentAvailabilitySection (const AgentPromptContext& context)
{
    const auto activeTracks = validActiveTabTrackIndices (context.project);

    juce::String text;
    text << "### Instrument availability and track control\n"
         << "- Prefer reusing already configured track instruments when they fit the request.\n"
         << "- When adding or updating tracks, choose instrumentPreset/plugin from the available instruments list when possible.\n"
         << "- Use set_volume for mute/solo/volume/pan and set_instrument for instrument settings.\n"
         << "- Only call tools in the supplied schemas. Composition action names such as UPDATE_TRACK are not chat tools.\n"
         << configuredTracksPart (context.project, activeTracks)
         << pluginInstrumentsPart (context.pluginHost)
         << pluginSoundsPart (context, activeTracks);

    if (const auto templates = context.instrumentTemplates.buildPromptSection(); templates.isNotEmpty())
        text << "\n" << templates;
    if (const auto collections = context.vstCollections.buildPromptSection(); collections.isNotEmpty())
        text << "\n" << collections;

    if (promptAsksForFreeInstruments (context.prompt))
    {
        text << "\nFree VST instruments the user can download (recommend these by name and give the URL):\n";
        for (const auto& row : freeInstruments)
            text << "- " << row.name << " (" << row.maker << ", " << row.category << ")"
                 << sectionText (" \xe2\x80\x94 ") << row.url << "\n";
    }
    return text;
}
