#include "IsolationSmoke.h"

#include "plugins/HostedPlugin.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/IsolationFixture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginParameterText.h"
#include "plugins/RemoteParameter.h"

#include <cmath>
#include <iostream>

namespace IsolatedPlugin
{
namespace
{
bool near (float a, float b) { return std::abs (a - b) <= 0.0001f; }

bool allSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;
    return true;
}

HostedPlugin launch (const juce::PluginDescription& description, juce::String& error)
{
    return HostedPlugin (createIsolatedPlugin (description, 48000.0, 512, error));
}

int fail (int code, const char* what)
{
    std::cerr << "FAIL isolated " << what << " (code " << code << ")" << std::endl;
    return code;
}

// A parameter's value as the proxy holds it; -1 when the call faulted.
float parameterValue (HostedPlugin& proxy, int index)
{
    float value = -1.0f;
    proxy.call ([&] (auto& instance) { value = instance.getParameters()[index]->getValue(); });
    return value;
}

// Sets a parameter's value in the proxy; false when the call faulted.
bool setParameter (HostedPlugin& proxy, int index, float value)
{
    return proxy.call ([&] (auto& instance) { instance.getParameters()[index]->setValue (value); });
}

bool confirmed (HostedPlugin& proxy)
{
    auto result = juce::Result::fail ("faulted");
    proxy.call ([&] (auto& instance) { result = confirmParameterChanges (&instance); });
    return result.wasOk();
}

bool failed (const HostedPlugin& proxy) { return hasFailed (proxy.identity()); }

bool setProgram (HostedPlugin& proxy, int index)
{
    return proxy.call ([&] (auto& instance) { instance.setCurrentProgram (index); });
}

bool setNonRealtime (HostedPlugin& proxy, bool offline)
{
    return proxy.call ([&] (auto& instance) { instance.setNonRealtime (offline); });
}
} // namespace

int runIsolationSmoke()
{
    const auto description = fixtureDescription();
    juce::String error;
    auto proxy = launch (description, error);
    if (proxy == nullptr)
    {
        std::cerr << "FAIL isolated worker startup: " << error << std::endl;
        return 1;
    }

    // First block: level and MIDI pass-through.
    proxy.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn, 17);
    proxy.process (buffer, midi);
    if (buffer.getSample (0, 511) != 0.125f || midi.getNumEvents() != 1)
        return fail (2, "first block level or MIDI");

    // Parameters.
    std::pair<int, const char*> metadata { 0, "" };
    if (! proxy.call ([&] (auto& instance)
        {
            const auto& parameters = instance.getParameters();
            if (parameters.size() != 2)
            {
                metadata = { 14, "parameter count" };
                return;
            }
            const auto* meter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[1]);
            if (parameters[0]->isAutomatable() || meter == nullptr || ! isHostReadOnly (*meter))
                metadata = { 15, "parameter metadata" };
            else if (parameters[0]->getText (0.7f, 32) != "70%" || ! near (parameters[0]->getValueForText ("40%"), 0.4f))
                metadata = { 16, "text conversion" };
        }))
        metadata = { 14, "parameter calls" };
    if (metadata.first != 0)
        return fail (metadata.first, metadata.second);

    setParameter (proxy, 0, 0.7f);
    if (! near (parameterValue (proxy, 0), 0.5f))
        return fail (17, "value changed before confirmation");
    if (! confirmed (proxy) || ! near (parameterValue (proxy, 0), 0.7f))
        return fail (18, "confirmation");

    proxy.process (buffer, midi);
    if (! near (buffer.getSample (0, 511), 0.175f))
        return fail (19, "level after the parameter change");

    if (! setParameter (proxy, 0, 0.5f) || ! confirmed (proxy))
        return fail (20, "second confirmation");
    std::cout << "PASS isolated non-automatable controls, read-only metadata, native text conversion and acknowledged DSP parameter change"
              << std::endl;

    // State.
    juce::MemoryBlock state;
    proxy.readState (state);
    if (state != juce::MemoryBlock ("fixture", 7))
        return fail (3, "state");

    // Re-preparation with other block sizes and rates.
    const std::pair<double, int> configurations[] { { 48000.0, 1024 }, { 48000.0, 512 }, { 44100.0, 512 },
                                                    { 96000.0, 256 },  { 48000.0, 1024 }, { 48000.0, 512 } };
    for (const auto& [rate, blockSize] : configurations)
    {
        proxy.prepare (rate, blockSize);
        buffer.setSize (2, blockSize);
        buffer.clear();
        proxy.process (buffer, midi);
        if (failed (proxy) || buffer.getSample (0, blockSize - 1) != 0.125f)
        {
            std::cout << "FAIL isolated reprepare rate=" << rate << " block=" << blockSize << std::endl;
            return 13;
        }
    }
    std::cout << "PASS isolated 1024/512/256 and sample-rate changes reconfigure active processor" << std::endl;

    // A realtime block that misses its deadline is silent; the proxy recovers without a reload.
    setProgram (proxy, 2);
    proxy.process (buffer, midi);
    if (failed (proxy) || ! allSilent (buffer))
        return fail (9, "late realtime block");
    proxy.process (buffer, midi);
    if (failed (proxy))
        return fail (10, "block after the late block");
    juce::Thread::sleep (300);
    proxy.process (buffer, midi);
    if (failed (proxy) || buffer.getSample (0, 511) != 0.125f)
        return fail (11, "recovery after the late block");
    std::cout << "PASS slow isolated audio block survives deadline and resumes without reload" << std::endl;

    // Offline, the same slow block is waited for and keeps its audio and MIDI.
    setNonRealtime (proxy, true);
    setProgram (proxy, 2);
    buffer.clear();
    midi.clear();
    midi.addEvent (noteOn, 17);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    proxy.process (buffer, midi);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    if (failed (proxy) || buffer.getSample (0, 0) != 0.125f || buffer.getSample (1, 511) != 0.125f
        || midi.getNumEvents() != 1 || elapsed < 200.0)
        return fail (12, "slow offline block");
    std::cout << "PASS offline isolated 250ms block retains audio and MIDI instead of dropping it (" << juce::roundToInt (elapsed)
              << "ms)" << std::endl;

    // A crash of the worker is contained: the proxy fails, is silent at once and keeps its state.
    setNonRealtime (proxy, false);
    setProgram (proxy, 1);
    juce::Thread::sleep (100);
    const auto crashNoted = juce::Time::getMillisecondCounter();
    proxy.process (buffer, midi);
    if (! failed (proxy) || ! allSilent (buffer) || juce::Time::getMillisecondCounter() - crashNoted > 1000)
        return fail (4, "crash containment");
    state.reset();
    proxy.readState (state);
    if (state != juce::MemoryBlock ("fixture", 7))
        return fail (5, "state after the crash");

    // Reload.
    proxy = {};
    proxy = launch (description, error);
    if (proxy == nullptr)
        return fail (6, "relaunch");
    proxy.prepare (48000.0, 512);
    buffer.setSize (2, 512);
    buffer.clear();
    midi.clear();
    proxy.process (buffer, midi);
    if (buffer.getSample (1, 511) != 0.125f)
        return fail (7, "relaunched worker audio");
    proxy = {};

    std::cout << "PASS isolated audio and MIDI, private-loader crash containment, saved state retention, reload" << std::endl;
    return 0;
}

int runInstalledIsolationSmoke (const juce::PluginDescription& description)
{
    juce::String error;
    auto proxy = launch (description, error);
    if (proxy == nullptr)
    {
        std::cout << "FAIL isolated installed plugin load: " << error << std::endl;
        return 1;
    }

    proxy.prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 0);

    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        const auto processed = proxy.process (buffer, midi);
        midi.clear();
        if (! processed || failed (proxy))
            return fail (2, "installed plugin audio block");
    }

    juce::MemoryBlock state;
    if (! proxy.readState (state) || failed (proxy) || state.isEmpty())
        return fail (3, "installed plugin state capture");

    proxy.call ([&] (auto& instance) { instance.setStateInformation (state.getData(), (int) state.getSize()); });
    juce::Thread::sleep (1000);
    buffer.clear();
    if (! proxy.process (buffer, midi) || failed (proxy))
        return fail (4, "installed plugin state restore");

    proxy = {};
    std::cout << "PASS installed isolated plugin: " << description.name
              << "; load, prepare, 100 audio blocks, full-state capture/restore; no editor or audio device opened" << std::endl;
    return 0;
}

int runInstalledIsolationSmokeByName (const juce::String& instrumentName)
{
    juce::PluginDescription found;
    bool haveIt = false;
    {
        PluginHost host (false);
        host.loadPluginList();
        for (const auto& d : host.knownPlugins.getTypes())
        {
            if (d.name.equalsIgnoreCase (instrumentName) && (! haveIt || (d.isInstrument && ! found.isInstrument)))
            {
                found = d;
                haveIt = true;
            }
        }
    }

    if (! haveIt)
    {
        std::cerr << "SKIP " << instrumentName << " is not installed (not among the known plug-ins)" << std::endl;
        return 8;
    }
    return runInstalledIsolationSmoke (found);
}
} // namespace IsolatedPlugin
