// Group 2 of the DAW-control self-test: the executor's schema refusals, the chat tool list and the
// system prompt, the panel's plug-in parameter tool on a live instrument with and without a state
// block (each undone through a synchronous processor rebuild), and the gain a track processor
// renders under volume automation.
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/DawOperations.h"
#include "ai/tools/PluginParameterAccess.h"
#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/JsonReader.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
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
void installFixtureInstrument (MainComponent& main, std::unique_ptr<juce::AudioPluginInstance> instrument)
{
    main.getAudioEngine().modifyTrackProcessor (0, [&instrument] (TrackProcessor& processor)
    {
        std::unique_ptr<juce::AudioPluginInstance> plugin (std::move (instrument));
        processor.setInstrumentPlugin (plugin, true);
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
            for (auto* parameter : plugin->getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                    if (hosted->getParameterID() == "cutoff")
                        value = parameter->getValue();
    });
    return value;
}

juce::var parameterPage (MainComponent& main)
{
    juce::var page;
    main.getAudioEngine().modifyTrackProcessor (0, [&page] (TrackProcessor& processor)
    {
        if (auto* plugin = dynamic_cast<juce::AudioPluginInstance*> (processor.getInstrumentPlugin()))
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

// Sets the processor's mixer values from the track (and its lanes at tick when automation applies),
// runs eight blocks of full-scale input through its effects and returns the block's peak.
float renderAutomationGain (const Track& track, TrackProcessor& processor, juce::AudioBuffer<float>& buffer, int tick,
                            bool applyAutomation)
{
    const bool automate = track.automationRead && applyAutomation;
    for (const auto& lane : track.automationLanes)
    {
        if (lane.points.empty())
            continue;
        if (lane.param == "volume")
            processor.volume = automate ? juce::jlimit (0.0f, 1.0f, lane.valueAt (tick, track.volume)) : track.volume;
        else if (lane.param == "pan")
            processor.pan = automate ? juce::jlimit (-1.0f, 1.0f, lane.valueAt (tick, (track.pan + 1.0f) * 0.5f) * 2.0f - 1.0f)
                                     : track.pan;
    }

    for (int block = 0; block < 8; ++block)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, buffer.getNumSamples());
        processor.processEffects (buffer);
    }

    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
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
    installFixtureInstrument (main, std::make_unique<PluginParameterSmoke::Instrument>());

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
                                                                      : std::make_unique<Stateless>());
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

    // The automation fixture and the runner's own processor: the engine's are not touched.
    Track automated;
    automated.volume = 0.6f;
    {
        AutomationLane lane;
        lane.param = "volume";
        lane.points.edit().push_back ({ 0, 0.2f });
        lane.points.edit().push_back ({ 960, 0.8f });
        automated.automationLanes.push_back (lane);
    }
    TrackProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);

    const float g0 = renderAutomationGain (automated, processor, buffer, 0, true);
    const float g960 = renderAutomationGain (automated, processor, buffer, 960, true);
    run.afterOperation (group, 10);
    run.record ("mixer automation changes actual rendered gain", g0 > 0.0f && std::abs (g960 / g0 - 4.0f) < 0.01f);

    automated.automationRead = false;
    const float base = renderAutomationGain (automated, processor, buffer, 960, true);
    run.afterOperation (group, 11);
    run.record ("disabling automation restores base rendered gain", g0 > 0.0f && std::abs (base / g0 - 3.0f) < 0.01f);
}
