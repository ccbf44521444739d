#include "selftest/SavedProjectAudioSmoke.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MidiEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "plugins/PluginHost.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/TestInstruments.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <iostream>
#include <memory>

namespace
{
constexpr int blockSize = 512;
constexpr float audibleLevel = 0.00001f;

bool switchOn (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {}) == "1";
}

// The block's note plan: note-ons at blocks 0 (the song's pitch), 250 (60) and 500 (72), each
// released 180 blocks later. Channel 1, velocity 100, timestamp 0.
juce::MidiBuffer notePlanBlock (int block, int pitch)
{
    juce::MidiBuffer midi;
    struct Step { int on, off, pitch; };
    const Step steps[] = { { 0, 180, pitch }, { 250, 430, 60 }, { 500, 680, 72 } };
    for (const auto& s : steps)
    {
        if (block == s.on)
            midi.addEvent (juce::MidiMessage::noteOn (1, s.pitch, (juce::uint8) 100), 0);
        if (block == s.off)
            midi.addEvent (juce::MidiMessage::noteOff (1, s.pitch), 0);
    }
    return midi;
}

int firstNotePitch (const Track& track)
{
    for (const auto& clip : track.clips)
        if (! clip.notes.empty())
            return clip.notes.front().pitch;
    return 60;
}

// A plain host graph around a fresh instance of the loaded instrument: MIDI in, the instance's first
// two channels out, played by a juce::AudioProcessorPlayer on the headless device.
struct ReferenceGraph
{
    PluginHost host { false };
    juce::AudioProcessorGraph graph;
    juce::AudioProcessorPlayer player;
    bool playing = false;

    ~ReferenceGraph()
    {
        if (playing)
        {
            player.audioDeviceStopped();
            player.setProcessor (nullptr);
        }
    }

    // Prints the failure line and returns false when the instance or a connection fails.
    bool build (const juce::PluginDescription& description, const juce::MemoryBlock& state, double rate,
                juce::AudioIODevice& device)
    {
        host.knownPlugins.addType (description);
        juce::String error;
        auto plugin = host.loadPlugin (description, rate, blockSize, error);
        if (plugin == nullptr)
        {
            std::cout << "JUCE reference failed: " << error << std::endl;
            return false;
        }
        int inputs = 0, outputs = 0;
        if (! plugin.call ([&] (auto& instance)
            {
                instance.enableAllBuses();
                inputs = instance.getTotalNumInputChannels();
                outputs = instance.getTotalNumOutputChannels();
            }))
        {
            std::cout << "JUCE reference failed: the instrument crashed while its buses were enabled" << std::endl;
            return false;
        }
        if (state.getSize() > 0 && plugin.restoreState (state) != HostedPlugin::Restore::applied)
        {
            std::cout << "JUCE reference failed: the saved state could not be restored" << std::endl;
            return false;
        }

        graph.setPlayConfigDetails (0, 2, rate, blockSize);
        graph.prepareToPlay (rate, blockSize);
        using IO = juce::AudioProcessorGraph::AudioGraphIOProcessor;
        auto node = graph.addNode (std::make_unique<HostedGraphNode> (std::move (plugin), inputs, outputs));
        auto midiIn = graph.addNode (std::make_unique<IO> (IO::midiInputNode));
        auto audioOut = graph.addNode (std::make_unique<IO> (IO::audioOutputNode));
        const int mc = juce::AudioProcessorGraph::midiChannelIndex;
        bool connected = node != nullptr && midiIn != nullptr && audioOut != nullptr
                         && graph.addConnection ({ { midiIn->nodeID, mc }, { node->nodeID, mc } });
        for (int ch = 0; ch < 2 && connected; ++ch)
            connected = graph.addConnection ({ { node->nodeID, ch }, { audioOut->nodeID, ch } });
        if (! connected)
        {
            std::cout << "JUCE reference connections failed" << std::endl;
            return false;
        }
        player.audioDeviceAboutToStart (&device);
        player.setProcessor (&graph);
        playing = true;
        return true;
    }

    void render (juce::AudioBuffer<float>& buffer)
    {
        player.audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(), 2, blockSize, {});
    }
};

// The text with every line end as "\r\n".
juce::String withWindowsLineEnds (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}
} // namespace

SavedProjectAudioSwitches SavedProjectAudioSwitches::fromEnvironment()
{
    SavedProjectAudioSwitches s;
    s.pipeline = switchOn ("VELMORA_AUDIO_TEST_PIPELINE");
    s.reference = switchOn ("VELMORA_AUDIO_TEST_JUCE");
    s.bypassMaster = switchOn ("VELMORA_AUDIO_TEST_BYPASS_MASTER");
    s.track = juce::SystemStats::getEnvironmentVariable ("VELMORA_AUDIO_TEST_TRACK", {}).trim();
    s.trace = juce::SystemStats::getEnvironmentVariable ("VELMORA_AUDIO_TRACE_DIR", {}).isNotEmpty();
    return s;
}

juce::String SavedProjectAudioSwitches::fileSuffix() const
{
    if (reference)
        return "-juce";
    if (pipeline)
        return bypassMaster ? "-pipeline-dry" : "-pipeline";
    return {};
}

bool runSavedProjectAudioSmoke (const juce::File& projectFile, const juce::File& outputFolder)
{
    if (! projectFile.existsAsFile())
    {
        std::cerr << "Project file not found: " << projectFile.getFullPathName() << std::endl;
        return false;
    }

    auto editor = std::make_unique<MainComponent> (false);
    std::cout << "Runtime VST2 host: " << (editor->getPluginHost().isVstFormatAvailable() ? "enabled" : "disabled")
              << std::endl;
    runMessageLoopFor (30);

    auto& song = editor->getProject();
    auto& engine = editor->getAudioEngine();
    // As a template: the file is neither bound to the song nor listed as recent, so nothing writes it.
    if (! editor->getProjectManager().openProjectFile (song, projectFile, true))
        return false;

    const auto switches = SavedProjectAudioSwitches::fromEnvironment();
    const bool reference = switches.reference;
    const bool pipeline = switches.pipeline && ! reference;
    if (switches.bypassMaster)
    {
        song.masterEq.eqEnabled = false;
        song.masterComp.enabled = false;
    }

    HeadlessAudioDevice device ("Offline callback probe", "Test", 44100.0, blockSize);
    const bool deviceStarted = switches.pipeline || reference;
    if (deviceStarted)
        engine.audioDeviceAboutToStart (&device);
    struct DeviceStop
    {
        AudioEngine& engine;
        bool started;
        ~DeviceStop() { if (started) engine.audioDeviceStopped(); }
    } deviceStop { engine, deviceStarted };

    if (switches.track.isNotEmpty())
    {
        const auto& text = switches.track;
        const bool integer = text.containsOnly ("0123456789") && text.length() <= 9;
        const int index = integer ? text.getIntValue() : -1;
        if (index < 0 || index >= (int) song.tracks.size())
            return false;
        const Track kept = std::as_const (song).tracks[(size_t) index];
        song.tracks.clear();
        song.tracks.push_back (kept);
        song.tabs.clear();
        song.activeTabIndex = 0;
        song.normaliseTabs();
    }

    editor->enablePluginHostingForProjectPlugins();
    editor->projectChanged (false);
    runMessageLoopFor (30);
    // Plug-in instruments load in the rebuild that projectChanged started.
    waitForLoadAndRebuild (*editor);
    if (song.tracks.empty())
        return false;

    const double rate = engine.getSampleRate();
    bool verdict = true;
    int tested = 0;
    for (int i = 0; i < (int) song.tracks.size(); ++i)
    {
        const Track& track = std::as_const (song).tracks[(size_t) i];
        if (track.instrument.kind != "vst3" && track.instrument.kind != "vst")
            continue;
        ++tested;

        auto* processor = engine.getTrackProcessor (i);
        auto* instrument = processor != nullptr ? processor->getInstrumentPlugin() : nullptr;
        if (instrument != nullptr && instrument->isFaulted())
            instrument = nullptr;
        std::cout << "Track " << i << " " << track.name << ": "
                  << (instrument != nullptr ? instrument->getName() : juce::String ("NOT LOADED")) << std::endl;
        if (instrument == nullptr)
        {
            verdict = false;
            continue;
        }
        int outputs = 0, inputBuses = 0, outputBuses = 0, parameters = 0;
        instrument->call ([&] (auto& instance)
        {
            outputs = instance.getTotalNumOutputChannels();
            inputBuses = instance.getBusCount (true);
            outputBuses = instance.getBusCount (false);
            parameters = instance.getParameters().size();
        });
        std::cout << "Buses in=" << inputBuses << " out=" << outputBuses << " channels=" << outputs
                  << " parameters=" << parameters << std::endl;
        const int pitch = firstNotePitch (track);

        std::unique_ptr<ReferenceGraph> graph;
        if (reference)
        {
            juce::PluginDescription loaded;
            graph = std::make_unique<ReferenceGraph>();
            if (! HostedPlugin::describe (instrument->identity(), loaded))
            {
                std::cout << "JUCE reference failed: the instrument has no plug-in description" << std::endl;
                return false;
            }
            if (! graph->build (loaded, track.instrument.state.get(), rate, device))
                return false;
        }

        juce::AudioBuffer<float> buffer (outputs >= 3 ? outputs : 2, blockSize);
        auto renderBlock = [&] (juce::MidiBuffer& midi)
        {
            buffer.clear();
            if (graph != nullptr)
            {
                auto& collector = graph->player.getMidiMessageCollector();
                for (const auto m : midi)
                {
                    auto message = m.getMessage();
                    message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
                    collector.addMessageToQueue (message);
                }
                graph->render (buffer);
            }
            else if (pipeline)
            {
                for (const auto m : midi)
                    editor->getMidiEngine().handleIncoming (nullptr, m.getMessage());
                engine.audioDeviceIOCallbackWithContext (nullptr, 0, buffer.getArrayOfWritePointers(),
                                                         buffer.getNumChannels(), blockSize, {});
            }
            else
            {
                processor->renderInstrument (buffer, midi);
            }
        };

        for (int w = 0; w < 100; ++w)
        {
            juce::MidiBuffer none;
            buffer.clear();
            if (graph != nullptr)
                graph->render (buffer);
            else
                processor->renderInstrument (buffer, none);
            runMessageLoopFor (20);
        }
        if (pipeline)
            engine.setMidiInputTarget (i, 1);

        const auto file = outputFolder.getChildFile ("saved-track-" + juce::String (i) + switches.fileSuffix() + ".wav");
        std::unique_ptr<juce::AudioFormatWriter> writer;
        if (auto stream = std::make_unique<juce::FileOutputStream> (file, 32768); stream->openedOk()
            && stream->setPosition (0) && stream->truncate().wasOk())
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::OutputStream> out (std::move (stream));
            writer.reset (wav.createWriterFor (out.get(), rate, 2, 24, {}, 0));
            if (writer != nullptr)
                out.release(); // the writer owns the stream now
        }
        if (writer == nullptr)
        {
            verdict = false;
            continue;
        }

        float peak = 0.0f;
        double slowest = 0.0;
        int late = 0;
        const double blockMs = 512000.0 / rate;
        for (int j = 0; j < switches.blockCount(); ++j)
        {
            auto midi = notePlanBlock (j, pitch);
            const double start = juce::Time::getMillisecondCounterHiRes();
            renderBlock (midi);
            const double elapsed = juce::Time::getMillisecondCounterHiRes() - start;
            slowest = juce::jmax (slowest, elapsed);
            if (elapsed > blockMs)
                ++late;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, blockSize));
            writer->writeFromAudioSampleBuffer (buffer, 0, blockSize);
            if (j % 20 == 0)
                runMessageLoopFor (10);
        }
        writer.reset();
        if (pipeline)
            engine.setMidiInputTarget (-1, 1);

        const bool sounded = peak > audibleLevel;
        std::cout << (sounded ? "PASS " : "FAIL ") << "saved plugin audio, pitch=" << pitch << " peak=" << peak << std::endl;
        std::cout << "juceReference=" << (reference ? 1 : 0) << " pipeline=" << (switches.pipeline ? 1 : 0)
                  << " bypassMaster=" << (switches.bypassMaster ? 1 : 0) << " maxCallbackMs=" << slowest
                  << " lateBlocks=" << late << std::endl;
        // A stalled block on a busy machine is no fault; a render that misses real time in more
        // than one block of ten would be heard as dropouts.
        const bool inTime = late * 10 <= switches.blockCount();
        std::cout << (inTime ? "PASS " : "FAIL ") << "saved plugin audio keeps real time, late blocks " << late << " of "
                  << switches.blockCount() << " (at most a tenth)" << std::endl;
        verdict = verdict && sounded && inTime;
    }

    if (tested == 0)
        return false;

    editor->capturePluginStatesIntoProject();
    const auto roundtrip = outputFolder.getChildFile ("saved-plugin-roundtrip.vlmx");
    const auto text = withWindowsLineEnds (song.toJsonText()).toStdString();
    const bool written = writeBytesFileAtomically (roundtrip, text.data(), text.size());
    if (written)
        std::cout << "Captured roundtrip: " << roundtrip.getFullPathName() << std::endl;
    return verdict && written;
}
