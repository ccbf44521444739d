#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "IsolationTestSupport.h"

#include "plugins/IsolatedPluginProxy.h"
#include "plugins/ParameterCapture.h"
#include "plugins/PluginParameterText.h"

#include <algorithm>
#include <string>
#include <thread>

// Real VST3 bundles (tests/fixtures/plugins) hosted in a worker process.

namespace
{
using namespace IsolatedPlugin;

juce::PluginDescription describeFixture (const char* productName)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (juce::String (productName) + ".vst3").getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

float peakOf (const juce::AudioBuffer<float>& b) { return b.getMagnitude (0, b.getNumSamples()); }

TEST (Vst3Worker, TestSynthPlaysProgramsAndKeepsItsState)
{
    const auto description = describeFixture ("Velmora Test Synth");
    ASSERT_TRUE (description.name.isNotEmpty()) << "fixture bundles not built";

    juce::String error;
    auto proxy = createIsolatedPlugin (description, 48000.0, 512, error);
    ASSERT_NE (proxy, nullptr) << error;
    EXPECT_EQ (proxy->getName(), "Velmora Test Synth");
    EXPECT_EQ (proxy->getNumPrograms(), 20);
    EXPECT_EQ (proxy->getProgramName (5), "Deep Bass");
    EXPECT_EQ (proxy->getTotalNumOutputChannels(), 2);

    // The waveform choice arrives with its choices; text conversion off the message thread uses them.
    ASSERT_GE (proxy->getParameters().size(), 2);
    auto* waveform = proxy->getParameters()[1];
    EXPECT_EQ (waveform->getName (32), "Waveform");
    std::thread ([&] { EXPECT_EQ (waveform->getText (1.0f, 32), "Square"); }).join();

    // The worker's description of the plug-in: CR LF lines, no byte-order mark, keys in order.
    juce::MemoryBlock raw;
    ASSERT_TRUE (exchangeFolder (proxy.get()).getChildFile ("metadata.json").loadFileAsData (raw));
    const auto text = raw.toString();
    EXPECT_NE ((juce::uint8) static_cast<const char*> (raw.getData())[0], 0xef);
    const std::string bytes (static_cast<const char*> (raw.getData()), raw.getSize());
    const auto lineFeeds = std::count (bytes.begin(), bytes.end(), '\n');
    EXPECT_GT (lineFeeds, 0);
    EXPECT_EQ (std::count (bytes.begin(), bytes.end(), '\r'), lineFeeds);
    EXPECT_LT (text.indexOf ("\"programs\""), text.indexOf ("\"inputs\""));
    EXPECT_LT (text.indexOf ("\"inputs\""), text.indexOf ("\"outputs\""));
    EXPECT_LT (text.indexOf ("\"outputs\""), text.indexOf ("\"parameters\""));
    const auto metadata = juce::JSON::parse (text);
    EXPECT_EQ ((int) metadata["outputs"], 2);
    EXPECT_EQ (metadata["programs"].size(), 20);
    const auto waveformEntry = metadata["parameters"][1];
    EXPECT_EQ (waveformEntry["name"].toString(), "Waveform");
    EXPECT_TRUE ((bool) waveformEntry["discrete"]);
    ASSERT_EQ (waveformEntry["choices"].size(), 2);
    EXPECT_EQ (waveformEntry["choices"][1].toString(), "Square");
    EXPECT_FALSE ((bool) waveformEntry["readOnly"]);
    EXPECT_EQ (metadata["parameters"][0]["choices"].size(), 0); // continuous: no choices

    proxy->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    audio.clear();
    proxy->processBlock (audio, midi);
    EXPECT_GT (peakOf (audio), 0.01f);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));

    proxy->setCurrentProgram (3);
    EXPECT_EQ (proxy->getCurrentProgram(), 3);
    juce::MemoryBlock state;
    proxy->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    proxy->setCurrentProgram (0);
    EXPECT_EQ (proxy->getCurrentProgram(), 0);
    proxy->setStateInformation (state.getData(), (int) state.getSize());
    juce::MemoryBlock restored;
    proxy->getStateInformation (restored);
    EXPECT_EQ (restored, state);
    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_FALSE (refusedLastState (PluginIdentity (proxy.get())));
}

// A song's state in the host's binary XML form, nested 100,000 deep: the worker refuses it
// through the safe restore instead of overflowing its stack in the XML parser (the proxy reports
// the refusal), keeps the state it had and goes on playing.
TEST (Vst3Worker, HostileStateIsRefusedAndTheWorkerPlaysOn)
{
    const auto description = describeFixture ("Velmora Test Synth");
    ASSERT_TRUE (description.name.isNotEmpty()) << "fixture bundles not built";

    juce::String error;
    auto proxy = createIsolatedPlugin (description, 48000.0, 512, error);
    ASSERT_NE (proxy, nullptr) << error;
    proxy->prepareToPlay (48000.0, 512);
    juce::MemoryBlock before;
    proxy->getStateInformation (before);
    ASSERT_GT (before.getSize(), 0u);

    juce::String text;
    for (int i = 0; i < 100000; ++i)
        text << "<a>";
    juce::MemoryBlock deep;
    juce::MemoryOutputStream out (deep, false);
    out.writeInt (0x21324356); // the binary XML's magic number, as JUCE writes it
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    proxy->setStateInformation (deep.getData(), (int) deep.getSize());

    EXPECT_FALSE (hasFailed (PluginIdentity (proxy.get()))) << describeFailure (PluginIdentity (proxy.get()));
    EXPECT_TRUE (refusedLastState (PluginIdentity (proxy.get()))); // reported, so that the caller keeps the song's state and says so
    juce::MemoryBlock after;
    proxy->getStateInformation (after);
    EXPECT_EQ (after, before);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    audio.clear();
    proxy->processBlock (audio, midi);
    EXPECT_GT (peakOf (audio), 0.01f);
}

TEST (Vst3Worker, PlugInCrashingInAudioEndsOnlyTheWorker)
{
    const auto description = describeFixture ("Velmora Test Crash In Audio");
    ASSERT_TRUE (description.name.isNotEmpty()) << "fixture bundles not built";

    juce::String error;
    auto proxy = createIsolatedPlugin (description, 48000.0, 512, error);
    ASSERT_NE (proxy, nullptr) << error;
    proxy->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    audio.clear();
    proxy->processBlock (audio, midi);
    EXPECT_EQ (peakOf (audio), 0.0f);
    // Writing a core dump can outlast the block's deadline: wait for the end itself.
    EXPECT_TRUE (velmora::test::waitUntilGone (workerProcessId (proxy.get()), 10000));
    EXPECT_TRUE (hasFailed (PluginIdentity (proxy.get())));
    EXPECT_EQ (describeFailure (PluginIdentity (proxy.get())), "Plugin worker crashed (signal 11, SIGSEGV).");
}

TEST (Vst3Worker, PlugInThatCannotLoadGivesTheLoadText)
{
    auto description = describeFixture ("Velmora Test Synth");
    ASSERT_TRUE (description.name.isNotEmpty());
    description.fileOrIdentifier = "/nonexistent/Missing.vst3";

    juce::String error;
    auto proxy = createIsolatedPlugin (description, 48000.0, 512, error);
    EXPECT_EQ (proxy, nullptr);
    EXPECT_EQ (error, "Plugin crashed or failed while loading in its isolated process.");
}

TEST (Vst3Worker, MeterOfAVst3IsReadOnlyThroughTheWorker)
{
    const auto description = describeFixture ("Velmora Test Meter");
    ASSERT_TRUE (description.name.isNotEmpty()) << "fixture bundles not built";

    juce::String error;
    auto proxy = createIsolatedPlugin (description, 48000.0, 512, error);
    ASSERT_NE (proxy, nullptr) << error;

    // JUCE's wrapper adds a bypass parameter to the plug-in's two.
    const auto metadata = juce::JSON::parse (exchangeFolder (proxy.get()).getChildFile ("metadata.json"));
    const auto& parameters = proxy->getParameters();
    ASSERT_EQ (metadata["parameters"].size(), parameters.size());
    int meterIndex = -1, levelIndex = -1;
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto name = metadata["parameters"][i]["name"].toString();
        if (name == "Output Peak")
            meterIndex = i;
        if (name == "Level")
            levelIndex = i;
    }
    ASSERT_GE (meterIndex, 0);
    ASSERT_GE (levelIndex, 0);
    EXPECT_TRUE ((bool) metadata["parameters"][meterIndex]["readOnly"]);
    EXPECT_FALSE ((bool) metadata["parameters"][levelIndex]["readOnly"]);
    EXPECT_FALSE (isCapturablePluginParameter (*parameters[meterIndex]));
    EXPECT_TRUE (isCapturablePluginParameter (*parameters[levelIndex]));

    const auto values = capturePluginParameterValues (*proxy);
    const auto idOf = [&] (int i) { return dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i])->getParameterID(); };
    EXPECT_EQ (values.count (idOf (meterIndex)), 0u);
    EXPECT_EQ (values.count (idOf (levelIndex)), 1u);
}
} // namespace
