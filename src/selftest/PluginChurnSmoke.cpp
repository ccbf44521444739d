#include "selftest/PluginChurnSmoke.h"
#include "selftest/SmokeHarness.h"

#include "audio/AudioEngine.h"
#include "audio/AudioSwitchTestType.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"

#include <array>
#include <cmath>
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
void printLine (const juce::String& text)
{
    std::cout << text << std::endl;
}

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Three tracks k = 0..2 of one instrument, one beat apart for 32 beats, ids new for each generation.
void makeChurnTracks (MusicProject& project, const juce::PluginDescription& description, int generation,
                      const juce::String& programName)
{
    project.tracks.clear();
    const int ppq = project.ppq;
    for (int k = 0; k < 3; ++k)
    {
        Track track;
        track.id = "gen" + juce::String (generation) + "-track" + juce::String (k);
        track.name = "Churn " + juce::String (k);
        track.instrument.kind = "vst3";
        track.instrument.preset = description.name;
        track.instrument.pluginId = description.createIdentifierString();
        track.instrument.pluginProgramName = programName;

        MidiClip clip;
        clip.startTick = 0;
        clip.lengthTick = ppq * 64;
        for (int j = 0; j < 32; ++j)
        {
            Note note;
            note.pitch = 48 + 7 * k + j % 5;
            note.startTick = j * ppq;
            note.durationTick = ppq / 2;
            note.velocity = 100;
            clip.notes.push_back (note);
        }
        track.clips.push_back (clip);
        project.tracks.push_back (track);
    }
    project.normaliseTabs();
}

HostedPlugin* instrumentOf (AudioEngine& engine, int index)
{
    auto* processor = engine.getTrackProcessor (index);
    auto* plugin = processor != nullptr ? processor->getInstrumentPlugin() : nullptr;
    return plugin != nullptr && ! plugin->isFaulted() ? plugin : nullptr;
}

PluginIdentity instrumentIdentityOf (AudioEngine& engine, int index)
{
    auto* plugin = instrumentOf (engine, index);
    return plugin != nullptr ? plugin->identity() : PluginIdentity();
}

// Calls the engine's callback every 5 ms with two output channels of 512 samples, as a device would,
// and reads what the engine left in them. A device's buffer holds old data when the callback
// starts, so each block starts filled with a value no output has (3.0): a block is written when
// none of it is left, and audible when it is written and its peak is above 1e-4.
class ChurnAudioThread
{
public:
    explicit ChurnAudioThread (AudioEngine& e) : engine (e)
    {
        running.store (true);
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            while (running.load())
            {
                for (int channel = 0; channel < 2; ++channel)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), unwritten, 512);
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, 512, {});

                bool written = true;
                float peak = 0.0f;
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < 512; ++i)
                    {
                        const auto sample = buffer.getSample (channel, i);
                        if (! std::isfinite (sample) || std::abs (sample) > 1.5f)
                            written = false;
                        else
                            peak = juce::jmax (peak, std::abs (sample));
                    }
                if (! written)
                    unwrittenBlocks.fetch_add (1);
                else if (peak > 1.0e-4f)
                    audibleBlocks.fetch_add (1);
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~ChurnAudioThread() { join(); }

    void join()
    {
        running.store (false);
        if (thread.joinable())
            thread.join();
    }

    int getBlocks() const noexcept { return blocks.load(); }
    int getAudibleBlocks() const noexcept { return audibleBlocks.load(); }
    int getUnwrittenBlocks() const noexcept { return unwrittenBlocks.load(); }

private:
    static constexpr float unwritten = 3.0f;
    AudioEngine& engine;
    std::atomic<bool> running { false };
    std::atomic<std::int32_t> blocks { 0 }, audibleBlocks { 0 }, unwrittenBlocks { 0 };
    std::thread thread;
};
} // namespace

bool resolveInstrumentDescription (PluginHost& host, const juce::String& text, juce::PluginDescription& description)
{
    for (const auto& candidate : resolvePlugin (host, text, "VST3"))
    {
        if (candidate.isInstrument)
        {
            description = candidate;
            return true;
        }
    }
    return false;
}

bool runPluginChurnSmoke (const juce::String& pluginText)
{
    auto host = std::make_unique<PluginHost> (false);
    juce::PluginDescription description;
    if (! resolveInstrumentDescription (*host, pluginText, description))
    {
        printLine ("plugin-churn-smoke: could not resolve an instrument in " + pluginText);
        return false;
    }
    host->knownPlugins.addType (description);

    auto engine = std::make_unique<AudioEngine> (false);
    engine->pluginHost = host.get();
    engine->pluginHostingEnabled = true;

    auto project = std::make_unique<MusicProject>();
    makeChurnTracks (*project, description, 0, {});

    const int loopEnd = project->ppq * 64;
    auto transport = std::make_unique<TransportState>();
    transport->setTempoBpm (project->tempoBpm);
    transport->setPpq (project->ppq);
    transport->endTick.store (juce::jmax (0, loopEnd));
    transport->setLoopRange (0, loopEnd);
    transport->loopEnabled.store (true);
    auto scheduler = std::make_unique<MidiOutputScheduler>();
    scheduler->setTransportClock (transport.get());
    scheduler->setProject (*project);
    engine->transport = transport.get();
    engine->midiOutputScheduler = scheduler.get();

    auto deviceType = std::make_unique<AudioSwitchTestType> ("ASIO");
    deviceType->deviceNames = { "Working" };
    deviceType->outputChannelNames = { "L", "R" };
    auto device = std::make_unique<AudioSwitchTestType::Device> (*deviceType, "churn fixture");
    device->activeOutputs = 3;
    device->currentSampleRate = 44100.0;
    device->currentBufferSize = 512;
    engine->audioDeviceAboutToStart (device.get());

    engine->rebuildTrackProcessors (*project, false);
    engine->setActiveTrackIndices ({ 0, 1, 2 });

    std::array<PluginIdentity, 3> first {};
    for (int k = 0; k < 3; ++k)
        first[(size_t) k] = instrumentIdentityOf (*engine, k);
    const bool loaded = std::all_of (first.begin(), first.end(), [] (const auto& p) { return static_cast<bool> (p); });

    ChurnAudioThread audio (*engine);
    transport->play();
    pump (1500);
    // The notes sound in each stretch of the run while the transport plays: before the churn,
    // through the six regenerations and after a track was removed.
    std::vector<int> audibleAtEnds { audio.getAudibleBlocks() };

    bool adopted = loaded;
    for (int generation = 1; generation <= 6; ++generation)
    {
        makeChurnTracks (*project, description, generation, {});
        scheduler->setProject (*project);
        engine->rebuildTrackProcessors (*project, false);
        for (int k = 0; k < 3; ++k)
        {
            const auto instance = instrumentIdentityOf (*engine, k);
            if (! instance || std::find (first.begin(), first.end(), instance) == first.end())
                adopted = false;
        }
        pump (400);
    }
    audibleAtEnds.push_back (audio.getAudibleBlocks());

    const auto timerPasses = [&engine] (int passes)
    {
        for (int i = 0; i < passes; ++i)
        {
            engine->timerCallback();
            pump (200);
        }
    };

    // A removed track's instance waits a moment after its retirement, then goes within 2 s while
    // the transport still plays; once stopped, the next one goes after the rest.
    project->tracks.pop_back();
    scheduler->setProject (*project);
    engine->rebuildTrackProcessors (*project, false);
    const auto retiredAtMs = juce::Time::getMillisecondCounterHiRes();
    timerPasses (2);
    const bool keptWhilePlaying = engine->getNumRetiredEntries() > 0;
    while (engine->getNumRetiredEntries() > 0 && juce::Time::getMillisecondCounterHiRes() - retiredAtMs < 2000.0)
        timerPasses (1);
    const bool destroyedWhilePlaying = engine->getNumRetiredEntries() == 0;
    audibleAtEnds.push_back (audio.getAudibleBlocks());

    transport->stop();
    project->tracks.pop_back();
    scheduler->setProject (*project);
    engine->rebuildTrackProcessors (*project, false);
    timerPasses (25);
    const bool destroyedWhenStopped = engine->getNumRetiredEntries() == 0;

    audio.join();
    bool soundedThroughout = audibleAtEnds.front() > 0;
    for (size_t i = 1; i < audibleAtEnds.size(); ++i)
        soundedThroughout = soundedThroughout && audibleAtEnds[i] > audibleAtEnds[i - 1];
    const bool rendered = audio.getBlocks() > 100 && audio.getUnwrittenBlocks() == 0 && soundedThroughout;
    if (! rendered)
        printLine ("plugin-churn-smoke: " + juce::String (audio.getBlocks()) + " blocks, " + juce::String (audio.getUnwrittenBlocks())
                   + " left unwritten, audible blocks at the ends of the three stretches "
                   + juce::String (audibleAtEnds[0]) + ", " + juce::String (audibleAtEnds[1]) + ", " + juce::String (audibleAtEnds[2]));

    engine->audioDeviceStopped();
    engine.reset();

    bool passed = true;
    for (const auto& [label, ok] : { std::pair { "three instances of the instrument load", loaded },
                                     std::pair { "re-applied tracks adopt the live instances instead of loading new ones", adopted },
                                     std::pair { "displaced instance is kept a moment after its retirement", keptWhilePlaying },
                                     std::pair { "displaced instance is destroyed within 2 s while the transport plays", destroyedWhilePlaying },
                                     std::pair { "displaced instance is destroyed once stopped", destroyedWhenStopped },
                                     std::pair { "audio callback rendered throughout", rendered } })
    {
        printLine (juce::String (ok ? "PASS " : "FAIL ") + label);
        passed = passed && ok;
    }
    printLine (juce::String ("Plugin churn smoke: ") + (passed ? "PASS" : "FAIL"));

    device.reset();
    deviceType.reset();
    scheduler.reset();
    project.reset();
    host.reset();
    return passed;
}

int runVstSwitchSmoke (const juce::String& pluginPair)
{
    const int bar = pluginPair.indexOfChar ('|');
    if (bar <= 0 || bar == pluginPair.length() - 1)
    {
        std::cout << "vst-switch-smoke: expected <first-plugin>|<second-plugin>\n" << std::flush;
        return 1;
    }
    const auto firstText = pluginPair.substring (0, bar).trim();
    const auto secondText = pluginPair.substring (bar + 1).trim();

    PluginHost host (false);
    juce::PluginDescription first, second;
    if (! resolveInstrumentDescription (host, firstText, first) || ! resolveInstrumentDescription (host, secondText, second))
    {
        std::cout << "vst-switch-smoke: could not resolve both instrument plugins\n" << std::flush;
        return 1;
    }
    host.knownPlugins.addType (first);
    host.knownPlugins.addType (second);

    const auto fail = [&host] (const char* text)
    {
        host.closeAllEditors();
        std::cout << "vst-switch-smoke: " << text << "\n" << std::flush;
        return 1;
    };

    AudioEngine engine (true);
    engine.pluginHost = &host;
    engine.pluginHostingEnabled = true;

    MusicProject project;
    project.tracks.clear();
    {
        Track track;
        track.id = "vst-switch-smoke-track";
        track.name = "VST switch smoke";
        track.instrument.kind = "vst3";
        track.instrument.preset = first.name;
        track.instrument.pluginId = first.createIdentifierString();
        project.tracks.push_back (track);
    }

    engine.rebuildTrackProcessors (project, false);
    auto* firstInstance = instrumentOf (engine, 0);
    if (firstInstance == nullptr)
        return fail ("first plugin failed to load");

    host.showPluginEditor (*firstInstance, "VST switch smoke A", {}, {});
    host.closeAllEditors();

    engine.storePluginStatesInProject (project, true);

    {
        auto& instrument = project.tracks[0].instrument;
        instrument.kind = "vst3";
        instrument.preset = second.name;
        instrument.pluginId = second.createIdentifierString();
        // The first plug-in's sound choice is part of its saved state: the second has no such sound.
        instrument.pluginProgramName = {};
        instrument.pluginProgramIndex = -1;
        instrument.clearPluginState();
    }

    {
        auto step = engine.createTrackProcessorRebuild (project, false, {});
        if (step())
            return fail ("incremental rebuild did not stage a track");
    }

    engine.rebuildTrackProcessors (project, false);
    auto* processor = engine.getTrackProcessor (0);
    auto* secondInstance = instrumentOf (engine, 0);
    if (secondInstance == nullptr || processor->instrumentPluginId != project.tracks[0].instrument.pluginId)
        return fail ("second plugin failed to replace the first");

    host.showPluginEditor (*secondInstance, "VST switch smoke B", {}, {});
    host.closeAllEditors();

    if (project.tracks[0].instrument.state.getSize() > 0)
        return fail ("stale first-plugin state survived replacement");

    std::cout << "vst-switch-smoke: PASS " << first.name << " -> " << second.name << "\n" << std::flush;
    return 0;
}
