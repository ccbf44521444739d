// Group 2 of the DAW-control self-test: the executor's schema refusals, the chat tool list and the
// system prompt, the panel's plug-in parameter tool on a live instrument with and without a state
// block (each undone through a synchronous processor rebuild), and the gain volume automation
// gives a song in the export and in the live engine.
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawOperations.h"
#include "ai/tools/PluginParameterAccess.h"
#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TransportState.h"
#include "export/AudioExportSettings.h"
#include "export/OfflineRenderer.h"
#include "audio/TrackProcessor.h"
#include "core/JsonReader.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/TestInstruments.h"

#include <cmath>
#include <limits>
#include <set>
#include <utility>

namespace
{
constexpr int group = 2;
constexpr float parameterTolerance = 1.0e-4f;

// The parameter instrument without any state block: its public controls are all a host can keep.
class Stateless final : public PluginParameterSmoke::Instrument
{
public:
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

bool schemaRefuses (const MusicProject& live, const juce::String& argsJson)
{
    MusicProject scratch;
    juce::var details;
    return DawOperations::execute (live, "set_loop", JsonReader::parse (argsJson).value, scratch, details).failed();
}

// Hands the instrument (ownership included) to track processor 0 as the plug-in of the fixture track.
void installFixtureInstrument (MainComponent& main, HostedPlugin instrument)
{
    main.getAudioEngine().modifyTrackProcessor (0, [&instrument] (TrackProcessor& processor)
    {
        processor.setInstrumentPlugin (instrument, true);
        processor.instrumentPluginId = "test-instrument";
        processor.trackId = "stateless";
    });
}

// The "cutoff" value of track processor 0's live instrument; NaN when there is none.
float liveCutoff (MainComponent& main)
{
    float value = std::numeric_limits<float>::quiet_NaN();
    main.getAudioEngine().modifyTrackProcessor (0, [&value] (TrackProcessor& processor)
    {
        if (auto* plugin = processor.getInstrumentPlugin())
            plugin->call ([&value] (auto& instance)
            {
                for (auto* parameter : instance.getParameters())
                    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                        if (hosted->getParameterID() == "cutoff")
                            value = parameter->getValue();
            });
    });
    return value;
}

juce::var parameterPage (MainComponent& main)
{
    juce::var page;
    main.getAudioEngine().modifyTrackProcessor (0, [&page] (TrackProcessor& processor)
    {
        if (auto* plugin = processor.getInstrumentPlugin())
            page = listPluginParameters (*plugin, {}, 0, 64);
    });
    return page;
}

const MusicInstrument* fixtureInstrument (const MusicProject& project)
{
    for (const auto& track : project.tracks)
        if (track.id == "stateless")
            return &track.instrument;
    return nullptr;
}

bool near (float value, float expected) { return std::abs (value - expected) < parameterTolerance; }

// One built-in organ track holding a note for 2.5 s at the given volume, with the lanes given.
// 120 BPM, 480 ppq: tick 960 is 1 s in.
MusicProject automationSong (float volume, std::vector<AutomationLane> lanes, bool read)
{
    MusicProject song;
    song.tabs.clear();
    song.masterFxChain.clear();
    song.ppq = 480;
    song.tempoBpm = 120.0f;
    song.masterVolume = 1.0f;
    song.masterEq.eqEnabled = false;
    song.masterComp.enabled = false;
    Track track;
    track.id = "automated";
    track.name = "Automated";
    track.instrument = MusicInstrument::builtinSynth (19);
    track.volume = volume;
    track.automationRead = read;
    track.automationLanes = std::move (lanes);
    MidiClip clip;
    clip.lengthTick = 2400;
    Note note;
    note.pitch = 60;
    note.startTick = 0;
    note.durationTick = 2400;
    note.velocity = 90;
    clip.notes.push_back (note);
    track.clips.push_back (clip);
    song.tracks = { track };
    return song;
}

// The song through the export and, live, through a private engine's device callback (blocks
// pulled, transport rolling from tick 0). Both at 48 kHz.
struct AutomationRenders
{
    juce::AudioBuffer<float> exported, live;
};

constexpr double automationRate = 48000.0;

AutomationRenders renderBothRoads (MusicProject song)
{
    AutomationRenders renders;
    auto settings = AudioExportSettings();
    settings.sampleRate = automationRate;
    settings.blockSize = 512;
    juce::String message;
    if (! renderProjectOffline (song, renders.exported, settings, nullptr, -1, true, {}, 0.0, 1.0, &message))
        renders.exported.setSize (2, 0);

    AudioEngine engine (false);
    TransportState transport;
    MidiOutputScheduler scheduler;
    HeadlessAudioDevice device ("Automation probe", "Test", automationRate, 512);
    engine.audioDeviceAboutToStart (&device);
    transport.setPositionTicks (0);
    prepareEngineForSmokeProject (&song, engine, transport, scheduler);
    renders.live = renderCallbackBlocks (512, (int) (2.0 * automationRate / 512.0) + 1, engine);
    transport.stop();
    engine.audioDeviceStopped();
    return renders;
}

// Peak of the left channel between two times in seconds; 0 when the render is shorter.
float peakBetween (const juce::AudioBuffer<float>& buffer, double from, double to)
{
    const auto start = (int) (from * automationRate), end = (int) (to * automationRate);
    return buffer.getNumSamples() < end ? 0.0f : buffer.getMagnitude (0, start, end - start);
}

// The automated render's gain against the plain one (no lanes, volume 1) in a window: the peaks' ratio.
float gainBetween (const juce::AudioBuffer<float>& automated, const juce::AudioBuffer<float>& plain, double from, double to)
{
    const auto reference = peakBetween (plain, from, to);
    return reference > 1.0e-3f ? peakBetween (automated, from, to) / reference : 0.0f;
}

// True when both roads gave the expected gains before tick 960 and after tick 1000.
bool gainsMatch (const AutomationRenders& automated, const AutomationRenders& plain, float before, float after)
{
    bool matches = true;
    for (const auto& [a, p] : { std::pair { &automated.exported, &plain.exported }, std::pair { &automated.live, &plain.live } })
        matches = matches && std::abs (gainBetween (*a, *p, 0.1, 0.95) - before) < 0.01f
                  && std::abs (gainBetween (*a, *p, 1.07, 1.95) - after) < 0.01f;
    return matches;
}
} // namespace

void runDawSchemaAndParameterChecks (DawSmokeRun& run)
{
    auto& main = run.main;
    auto& project = main.getProject();
    auto& engine = main.getAudioEngine();

    run.record ("schema rejects numeric strings", schemaRefuses (project, R"({"startTick":"480"})"));
    run.record ("schema rejects unknown fields", schemaRefuses (project, R"({"volume":0.2})"));
    run.record ("schema rejects fractional ticks", schemaRefuses (project, R"({"startTick":0.5})"));

    {
        std::set<juce::String> names;
        bool unique = true;
        for (const auto& tool : AgentToolCatalog::buildChatToolSchemas (1))
            unique = names.insert (tool["function"]["name"].toString()).second && unique;
        run.record ("model schemas have unique tool names",
                    unique && names.count ("set_vst_parameters") == 1 && names.count ("edit_notes") == 1
                        && names.count ("get_daw_state") == 1);
    }

    {
        const auto prompt = run.panel.buildAgentSystemPrompt();
        run.record ("internal model prompt discovers direct controls",
                    prompt.contains ("set_master_effects") && prompt.contains ("manage_tabs") && prompt.contains ("configure_recording"));
    }

    // Set-up A: hosting off, the song one plug-in track, the parameter instrument installed by hand.
    main.setPluginHostingEnabled (false);
    run.waitForProcessorIdle();
    project.clear();
    {
        Track fixture;
        fixture.id = "stateless";
        fixture.name = "Fixture";
        fixture.instrument.kind = "vst3";
        fixture.instrument.pluginId = "test-instrument";
        project.tracks.push_back (std::move (fixture));
    }
    project.normaliseTabs();
    main.projectChanged (false);
    run.waitForProcessorIdle();
    installFixtureInstrument (main, HostedPlugin (std::make_unique<PluginParameterSmoke::Instrument>()));

    juce::var arguments (new juce::DynamicObject());
    {
        auto* change = new juce::DynamicObject();
        change->setProperty ("parameterId", "cutoff");
        change->setProperty ("value", 0.65);
        arguments.getDynamicObject()->setProperty ("trackId", "stateless");
        arguments.getDynamicObject()->setProperty ("pluginId", parameterPage (main)["pluginId"]);
        arguments.getDynamicObject()->setProperty ("changes", juce::Array<juce::var> { juce::var (change) });
    }

    run.panel.runVstParameterTool (arguments, true);
    run.afterOperation (group, 6);
    {
        const auto* instrument = fixtureInstrument (std::as_const (project));
        run.record ("real AI VST handler applies and saves target state",
                    near (liveCutoff (main), 0.65f) && instrument != nullptr && ! instrument->state.isEmpty());
    }

    project.undo();
    engine.pluginHostingEnabled = true;
    engine.rebuildTrackProcessors (project, true);
    run.afterOperation (group, 7);
    run.record ("real AI VST handler undo restores live value", near (liveCutoff (main), 0.4f));

    // Set-up B: the state-less variant in the same place, the same arguments.
    installFixtureInstrument (main, run.hooks.makeStatelessInstrument ? run.hooks.makeStatelessInstrument()
                                                                      : HostedPlugin (std::make_unique<Stateless>()));
    run.panel.runVstParameterTool (arguments, true);
    run.afterOperation (group, 8);
    {
        const auto* instrument = fixtureInstrument (std::as_const (project));
        run.record ("state-less VST accepts public controls and persists fallback",
                    near (liveCutoff (main), 0.65f) && instrument != nullptr && instrument->state.isEmpty()
                        && instrument->parameterState.count ("cutoff") == 1);
    }

    project.undo();
    engine.rebuildTrackProcessors (project, true);
    run.afterOperation (group, 9);
    run.record ("state-less VST undo restores public controls", near (liveCutoff (main), 0.4f));

    // Automation through the product's two roads: a volume lane of 0.2 up to tick 960 and 0.8 from
    // tick 1000 on a track whose own volume is 0.6, against the same song without lanes at volume 1.
    AutomationLane lane;
    lane.param = "volume";
    lane.points.edit().push_back ({ 0, 0.2f });
    lane.points.edit().push_back ({ 960, 0.2f });
    lane.points.edit().push_back ({ 1000, 0.8f });
    const auto plain = renderBothRoads (automationSong (1.0f, {}, true));

    const auto automated = renderBothRoads (automationSong (0.6f, { lane }, true));
    run.afterOperation (group, 10);
    run.record ("mixer automation changes actual rendered gain", gainsMatch (automated, plain, 0.2f, 0.8f));

    const auto unread = renderBothRoads (automationSong (0.6f, { lane }, false));
    run.afterOperation (group, 11);
    run.record ("disabling automation restores base rendered gain", gainsMatch (unread, plain, 0.6f, 0.6f));
}
