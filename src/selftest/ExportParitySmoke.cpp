// The export parity and isolation self-test (MainComponent::runExportParitySmoke): a saved song in a
// windowless editor, exported through the isolated worker process and compared with what the live
// paths play.

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/MasterEffectsChain.h"
#include "audio/TrackMidiMessages.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "export/ExportPluginLifecycle.h"
#include "export/IsolatedAudioExport.h"
#include "export/dialog/ExportDialogComponent.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "plugins/PluginHost.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/ScenarioCallbacks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <future>
#include <iostream>
#include <utility>

namespace
{
constexpr float audibleLevel = 0.00001f;
constexpr int liveBlock = 512;

// Waits for an export worker without blocking the message thread: the export posts plug-in work
// there. No time-out of its own (the export has its own).
bool pollWorker (std::future<bool>& worker)
{
    while (worker.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        runMessageLoopFor (20);
    return worker.get();
}

// Runs message-loop slices of sliceMs until done() holds or ceilingMs have passed.
bool runMessageLoopUntil (const std::function<bool()>& done, int sliceMs, double ceilingMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    do
    {
        runMessageLoopFor (sliceMs);
        if (done())
            return true;
    } while (juce::Time::getMillisecondCounterHiRes() - start < ceilingMs);
    return false;
}

// The first `samples` samples of an audio file in a cleared stereo buffer; false when no basic
// reader takes the file.
bool readFirstSamples (const juce::File& file, int samples, juce::AudioBuffer<float>& buffer, bool* filled = nullptr)
{
    buffer.setSize (2, samples);
    buffer.clear();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    const bool read = reader->read (&buffer, 0, samples, 0, true, true);
    if (filled != nullptr)
        *filled = read && reader->numChannels > 0;
    return true;
}

// Calls the export setup hand-over from a thread of its own; the runner asks it to exit at once, so
// the queued job must be given up and never run.
class CancelSetup final : public juce::Thread
{
public:
    CancelSetup() : juce::Thread ("Export setup cancellation fixture") {}
    ~CancelSetup() override { stopThread (5000); }

    void run() override
    {
        auto result = ExportPluginLifecycle::prepare<int> (makePrepareIntJob (ran));
        returnedNull = result == nullptr;
    }

    std::atomic<bool> ran { false }, returnedNull { false };
};

AudioExportSettings wavSettings (double rate, int blockSize, int bits)
{
    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::Wav;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.bitDepth = bits;
    settings.bitrateKbps = 192;
    return settings;
}

// An isolated export on a worker, polled from the message thread. A non-empty error text is printed
// as "Export diagnostic: <text>".
bool exportOnWorker (const MusicProject& project, const juce::File& file, const AudioExportSettings& settings,
                     const PluginDescriptionList& plugins)
{
    auto worker = std::async (std::launch::async, [&]
    {
        juce::String error;
        const bool exported = runIsolatedAudioExport (project, file, settings, plugins, {}, error);
        if (error.isNotEmpty())
            std::cout << "Export diagnostic: " << error << std::endl;
        return exported;
    });
    return pollWorker (worker);
}

// The song reduced to one track, as the per-track comparison plays it: no tabs, no master inserts,
// 120 BPM; the track unmuted, without solo, with one clip of four beats holding middle C for two.
MusicProject singleNoteProject (const MusicProject& song, int trackIndex)
{
    MusicProject copy (song);
    Track track = song.tracks[(size_t) trackIndex];
    track.muted = false;
    track.solo = false;
    track.clips.clear();
    track.audioClips.clear();
    MidiClip clip;
    clip.id = createProjectId();
    clip.name = track.name;
    clip.startTick = 0;
    clip.lengthTick = 4 * song.ppq;
    Note note;
    note.id = createProjectId();
    note.pitch = 60;
    note.startTick = 0;
    note.durationTick = 2 * song.ppq;
    note.velocity = 100;
    clip.notes.push_back (note);
    track.clips.push_back (clip);

    copy.tracks.clear();
    copy.tracks.push_back (track);
    copy.tabs.clear();
    copy.activeTabIndex = 0;
    copy.masterFxChain.clear();
    copy.tempoBpm = 120.0f;
    return copy;
}

// The tracks of the active tab, in its order, without tabs.
MusicProject activeTabProject (const MusicProject& song)
{
    MusicProject copy (song);
    copy.tracks.clear();
    for (const int index : validActiveTabTrackIndices (song))
        copy.tracks.push_back (song.tracks[(size_t) index]);
    copy.tabs.clear();
    copy.activeTabIndex = 0;
    return copy;
}

double channelRms (const juce::AudioBuffer<float>& buffer, int samples)
{
    return buffer.getNumChannels() > 0 ? (double) buffer.getRMSLevel (0, 0, juce::jmin (samples, buffer.getNumSamples())) : 0.0;
}

struct RmsComparison
{
    double live = 0.0, exported = 0.0, ratio = 0.0;
};

RmsComparison compareRms (const juce::AudioBuffer<float>& live, const juce::AudioBuffer<float>& exported, int samples)
{
    RmsComparison c;
    c.live = channelRms (live, samples);
    c.exported = channelRms (exported, samples);
    c.ratio = c.exported / juce::jmax (c.live, 1e-9);
    return c;
}

bool runIsolationChecks (MainComponent& editor, const juce::File& folder, bool verdict)
{
    auto& engine = editor.getAudioEngine();
    auto& transport = editor.getTransport();
    auto& dialog = editor.getExportDialogComponent();
    const auto& song = editor.getProject();
    const auto plugins = copyKnownPluginList (&editor.getPluginHost());

    for (int i = 0; i < 3; ++i)
    {
        transport.play();
        dialog.openForAudio();
        if (transport.playState.load() == 1)
        {
            std::cerr << "The export dialog left playback running." << std::endl;
            verdict = false;
        }
        engine.setProcessingSuspended (true);

        const auto file = folder.getChildFile ("isolated-export-" + juce::String (i) + ".wav");
        auto settings = wavSettings (44100.0, 512, 24);
        settings.maxSeconds = i < 2 ? 12.0 : 0.0;
        auto worker = std::async (std::launch::async, [&song, &plugins, file, settings, i]
        {
            juce::String error;
            const bool exported = runIsolatedAudioExport (song, file, settings, plugins, {}, error);
            std::cout << (exported ? "PASS " : "FAIL ") << "isolated export " << i << ": " << error << std::endl;
            return exported;
        });
        verdict = pollWorker (worker) && verdict;

        engine.setProcessingSuspended (false);
        dialog.cancelExport();

        juce::AudioBuffer<float> read;
        bool filled = false;
        const bool reader = readFirstSamples (file, 44100, read, &filled);
        const bool signal = reader && filled && read.getMagnitude (0, read.getNumSamples()) > audibleLevel;
        printSmokeCheck ("isolated output readable with signal", signal, verdict);
    }

    // A cancelled export must leave an existing output alone.
    std::atomic<bool> cancelled { true };
    auto settings = wavSettings (44100.0, 512, 16);
    settings.cancelFlag = &cancelled;
    const auto existing = folder.getChildFile ("cancel-preserves-existing.wav");
    const juce::String fixtureText ("existing output fixture");
    bool kept = writeSmokeTextFile (existing, fixtureText);
    auto worker = std::async (std::launch::async, [&song, &plugins, &settings, existing]
    {
        juce::String error;
        return runIsolatedAudioExport (song, existing, settings, plugins, {}, error);
    });
    const bool exported = pollWorker (worker);
    kept = kept && existing.loadFileAsString() == fixtureText;
    printSmokeCheck ("cancelled isolated export preserves existing output", ! exported && kept, verdict);
    return verdict;
}

bool runParityChecks (MainComponent& editor, const juce::File& folder, bool vst2Absent)
{
    auto& engine = editor.getAudioEngine();
    auto& transport = editor.getTransport();
    auto& song = editor.getProject();

    bool verdict = true;
    printSmokeCheck ("VST2 hosting absent", vst2Absent, verdict);

    // The set-up hand-over, asked to give up while its job waits in the queue (the message loop
    // does not run meanwhile).
    {
        CancelSetup setup;
        setup.startThread();
        setup.signalThreadShouldExit();
        const bool ended = setup.waitForThreadToExit (2000);
        runMessageLoopFor (30);
        printSmokeCheck ("queued export setup cancels without blocking shutdown",
                         ended && setup.returnedNull.load() && ! setup.ran.load(), verdict);
    }

    // Teardown from a worker returns without the message thread, and the probe dies there.
    {
        bool releasedOnMessageThread = false;
        auto worker = std::async (std::launch::async, [&releasedOnMessageThread]
                                  { postTeardownToMessageThread (&releasedOnMessageThread); });
        const bool returned = worker.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        const bool released = runMessageLoopUntil ([&] { return releasedOnMessageThread; }, 30, 2000.0);
        printSmokeCheck ("export teardown leaves worker without waiting for UI", returned && released, verdict);
    }

    const double rate = engine.getSampleRate();
    const int blockSize = engine.getBlockSize();
    const int samples = (int) rate;
    const auto plugins = copyKnownPluginList (&editor.getPluginHost());
    int tested = 0;

    for (int i = 0; i < (int) song.tracks.size(); ++i)
    {
        if (std::as_const (song).tracks[(size_t) i].instrument.kind != "vst3")
            continue;
        auto* processor = engine.getTrackProcessor (i);
        if (processor == nullptr || processor->getInstrumentPlugin() == nullptr)
        {
            verdict = false;
            continue;
        }
        ++tested;

        int outputs = 0;
        processor->getInstrumentPlugin()->call ([&outputs] (auto& instance) { outputs = instance.getTotalNumOutputChannels(); });
        const int channels = juce::jmax (2, outputs);
        juce::AudioBuffer<float> scratch (channels, liveBlock);
        for (int w = 0; w < 100; ++w)
        {
            juce::MidiBuffer none;
            scratch.clear();
            processor->renderInstrument (scratch, none);
            runMessageLoopFor (20);
        }

        editor.capturePluginStatesIntoProject();
        const auto copy = singleNoteProject (std::as_const (song), i);
        const Track& track = copy.tracks[0];
        const int channel = juce::jlimit (1, 16, track.instrument.midiChannel);

        // One second as the live road plays it: instrument, track effects, a fresh master chain.
        juce::AudioBuffer<float> live (2, samples);
        live.clear();
        MasterEffectsChain master;
        master.prepare (rate, liveBlock, 2);
        for (int start = 0; start < samples; start += liveBlock)
        {
            const int n = juce::jmin (liveBlock, samples - start);
            juce::AudioBuffer<float> slice (scratch.getArrayOfWritePointers(), channels, n);
            slice.clear();
            juce::MidiBuffer midi;
            if (start == 0)
            {
                appendChannelSetupMessages (track, midi);
                midi.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), 0);
            }
            processor->renderInstrument (slice, midi);
            juce::AudioBuffer<float> stereo (slice.getArrayOfWritePointers(), 2, n);
            processor->processEffects (stereo);
            master.process (stereo, copy);
            for (int ch = 0; ch < 2; ++ch)
                live.copyFrom (ch, start, stereo, ch, 0, n);
        }
        {
            juce::MidiBuffer off;
            off.addEvent (juce::MidiMessage::allNotesOff (channel), 0);
            scratch.clear();
            processor->renderInstrument (scratch, off);
        }

        const auto file = folder.getChildFile ("export-track-" + juce::String (i) + ".wav");
        const bool exported = exportOnWorker (copy, file, wavSettings (rate, blockSize, 24), plugins);
        juce::AudioBuffer<float> read;
        const bool reader = readFirstSamples (file, samples, read);
        const auto rms = compareRms (live, read, samples);
        const bool passed = exported && reader && rms.live > audibleLevel && rms.ratio > 0.75 && rms.ratio < 1.25;
        std::cout << (passed ? "PASS " : "FAIL ") << track.name << " first-second live RMS=" << rms.live
                  << " export RMS=" << rms.exported << " ratio=" << rms.ratio << std::endl;
        verdict = verdict && passed;
    }

    // The saved mix of the active tab, exported, against twelve seconds of production playback.
    const auto compositionFile = folder.getChildFile ("export-saved-composition.wav");
    bool composition = true;
    printSmokeCheck ("saved composition export",
                     exportOnWorker (activeTabProject (std::as_const (song)), compositionFile,
                                     wavSettings (rate, blockSize, 24), plugins),
                     composition);

    transport.stop();
    transport.loopEnabled = false;
    transport.endTick = 0;
    // The windowless editor's engine never had a device, so its master section is unprepared and
    // would play without master volume, EQ and compressor. The offline device prepares it as a
    // sound card would, at the playback rate and the 512-sample blocks pulled here.
    HeadlessAudioDevice device ("Offline callback probe", "Test", rate, liveBlock);
    engine.audioDeviceAboutToStart (&device);
    struct DeviceStop
    {
        AudioEngine& engine;
        ~DeviceStop() { engine.audioDeviceStopped(); }
    } deviceStop { engine };
    {
        juce::AudioBuffer<float> warmUp (2, liveBlock);
        for (int w = 0; w < (int) (rate * 2 / liveBlock); ++w)
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, warmUp.getArrayOfWritePointers(), 2, liveBlock, {});
    }
    const int twelveSeconds = (int) (rate * 12);
    juce::AudioBuffer<float> played (2, twelveSeconds);
    played.clear();
    transport.setPositionTicks (0);
    transport.play();
    for (int start = 0; start < twelveSeconds; start += liveBlock)
    {
        const int n = juce::jmin (liveBlock, twelveSeconds - start);
        float* outputs[2] = { played.getWritePointer (0, start), played.getWritePointer (1, start) };
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, n, {});
    }
    transport.stop();

    juce::AudioBuffer<float> exportedMix;
    readFirstSamples (compositionFile, twelveSeconds, exportedMix);
    const auto rms = compareRms (played, exportedMix, twelveSeconds);
    const bool production = rms.live > audibleLevel && rms.ratio > 0.95 && rms.ratio < 1.05;
    std::cout << (production ? "PASS " : "FAIL ") << "production playback vs saved mix: live RMS=" << rms.live
              << " export RMS=" << rms.exported << " ratio=" << rms.ratio << std::endl;

    // Through the one atomic writer: an earlier file is only ever replaced by a complete one.
    juce::String error;
    const bool written = writeAudioFileAtomically (played, folder.getChildFile ("live-saved-composition-first12s.wav"),
                                                   wavSettings (rate, liveBlock, 24), {}, 0.0, 1.0, &error);
    if (! written)
        std::cerr << "live-saved-composition-first12s.wav: " << error << std::endl;

    return verdict && composition && production && written && tested > 0;
}
} // namespace

bool MainComponent::runExportParitySmoke (const juce::File& projectFile, const juce::File& outputFolder)
{
    const bool isolation = juce::JUCEApplicationBase::getCommandLineParameters().contains ("--export-isolation-smoke");

    auto editor = std::make_unique<MainComponent> (false);
    runMessageLoopFor (30);

    // As a template: the file is neither bound to the song nor listed as recent, so nothing writes it.
    if (! projectFile.existsAsFile() || ! editor->getProjectManager().openProjectFile (editor->getProject(), projectFile, true))
        return false;

    editor->enablePluginHostingForProjectPlugins();
    editor->projectChanged (false);
    runMessageLoopFor (30);
    // Plug-in instruments load in the rebuild that projectChanged started.
    waitForLoadAndRebuild (*editor);

    const bool vst2Absent = ! editor->getPluginHost().isVstFormatAvailable();
    return isolation ? runIsolationChecks (*editor, outputFolder, vst2Absent)
                     : runParityChecks (*editor, outputFolder, vst2Absent);
}
