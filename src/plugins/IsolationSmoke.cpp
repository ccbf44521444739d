#include "IsolationSmoke.h"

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

std::unique_ptr<juce::AudioPluginInstance> launch (const juce::PluginDescription& description, juce::String& error)
{
    return createIsolatedPlugin (description, 48000.0, 512, error);
}

int fail (int code, const char* what)
{
    std::cerr << "FAIL isolated " << what << " (code " << code << ")" << std::endl;
    return code;
}

float parameterValue (juce::AudioProcessor& p, int index)
{
    return p.getParameters()[index]->getValue();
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
    proxy->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90);
    juce::MidiBuffer midi;
    midi.addEvent (noteOn, 17);
    proxy->processBlock (buffer, midi);
    if (buffer.getSample (0, 511) != 0.125f || midi.getNumEvents() != 1)
        return fail (2, "first block level or MIDI");

    // Parameters.
    const auto& parameters = proxy->getParameters();
    if (parameters.size() != 2)
        return fail (14, "parameter count");
    const auto* meter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[1]);
    if (parameters[0]->isAutomatable() || meter == nullptr || ! isHostReadOnly (*meter))
        return fail (15, "parameter metadata");
    if (parameters[0]->getText (0.7f, 32) != "70%" || ! near (parameters[0]->getValueForText ("40%"), 0.4f))
        return fail (16, "text conversion");

    parameters[0]->setValue (0.7f);
    if (! near (parameterValue (*proxy, 0), 0.5f))
        return fail (17, "value changed before confirmation");
    if (confirmParameterChanges (proxy.get()).failed() || ! near (parameterValue (*proxy, 0), 0.7f))
        return fail (18, "confirmation");

    proxy->processBlock (buffer, midi);
    if (! near (buffer.getSample (0, 511), 0.175f))
        return fail (19, "level after the parameter change");

    parameters[0]->setValue (0.5f);
    if (confirmParameterChanges (proxy.get()).failed())
        return fail (20, "second confirmation");
    std::cout << "PASS isolated non-automatable controls, read-only metadata, native text conversion and acknowledged DSP parameter change"
              << std::endl;

    // State.
    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    if (state != juce::MemoryBlock ("fixture", 7))
        return fail (3, "state");

    // Re-preparation with other block sizes and rates.
    const std::pair<double, int> configurations[] { { 48000.0, 1024 }, { 48000.0, 512 }, { 44100.0, 512 },
                                                    { 96000.0, 256 },  { 48000.0, 1024 }, { 48000.0, 512 } };
    for (const auto& [rate, blockSize] : configurations)
    {
        proxy->prepareToPlay (rate, blockSize);
        buffer.setSize (2, blockSize);
        buffer.clear();
        proxy->processBlock (buffer, midi);
        if (hasFailed (proxy.get()) || buffer.getSample (0, blockSize - 1) != 0.125f)
        {
            std::cout << "FAIL isolated reprepare rate=" << rate << " block=" << blockSize << std::endl;
            return 13;
        }
    }
    std::cout << "PASS isolated 1024/512/256 and sample-rate changes reconfigure active processor" << std::endl;

    // A realtime block that misses its deadline is silent; the proxy recovers without a reload.
    proxy->setCurrentProgram (2);
    proxy->processBlock (buffer, midi);
    if (hasFailed (proxy.get()) || ! allSilent (buffer))
        return fail (9, "late realtime block");
    proxy->processBlock (buffer, midi);
    if (hasFailed (proxy.get()))
        return fail (10, "block after the late block");
    juce::Thread::sleep (300);
    proxy->processBlock (buffer, midi);
    if (hasFailed (proxy.get()) || buffer.getSample (0, 511) != 0.125f)
        return fail (11, "recovery after the late block");
    std::cout << "PASS slow isolated audio block survives deadline and resumes without reload" << std::endl;

    // Offline, the same slow block is waited for and keeps its audio and MIDI.
    proxy->setNonRealtime (true);
    proxy->setCurrentProgram (2);
    buffer.clear();
    midi.clear();
    midi.addEvent (noteOn, 17);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    proxy->processBlock (buffer, midi);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    if (hasFailed (proxy.get()) || buffer.getSample (0, 0) != 0.125f || buffer.getSample (1, 511) != 0.125f
        || midi.getNumEvents() != 1 || elapsed < 200.0)
        return fail (12, "slow offline block");
    std::cout << "PASS offline isolated 250ms block retains audio and MIDI instead of dropping it (" << juce::roundToInt (elapsed)
              << "ms)" << std::endl;

    // A crash of the worker is contained: the proxy fails, is silent at once and keeps its state.
    proxy->setNonRealtime (false);
    proxy->setCurrentProgram (1);
    juce::Thread::sleep (100);
    const auto crashNoted = juce::Time::getMillisecondCounter();
    proxy->processBlock (buffer, midi);
    if (! hasFailed (proxy.get()) || ! allSilent (buffer) || juce::Time::getMillisecondCounter() - crashNoted > 1000)
        return fail (4, "crash containment");
    state.reset();
    proxy->getStateInformation (state);
    if (state != juce::MemoryBlock ("fixture", 7))
        return fail (5, "state after the crash");

    // Reload.
    proxy.reset();
    proxy = launch (description, error);
    if (proxy == nullptr)
        return fail (6, "relaunch");
    proxy->prepareToPlay (48000.0, 512);
    buffer.setSize (2, 512);
    buffer.clear();
    midi.clear();
    proxy->processBlock (buffer, midi);
    if (buffer.getSample (1, 511) != 0.125f)
        return fail (7, "relaunched worker audio");
    proxy.reset();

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

    proxy->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 0);

    for (int i = 0; i < 100; ++i)
    {
        buffer.clear();
        proxy->processBlock (buffer, midi);
        midi.clear();
        if (hasFailed (proxy.get()))
            return fail (2, "installed plugin audio block");
    }

    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    if (hasFailed (proxy.get()) || state.isEmpty())
        return fail (3, "installed plugin state capture");

    proxy->setStateInformation (state.getData(), (int) state.getSize());
    juce::Thread::sleep (1000);
    buffer.clear();
    proxy->processBlock (buffer, midi);
    if (hasFailed (proxy.get()))
        return fail (4, "installed plugin state restore");

    proxy.reset();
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
