#include "selftest/AudioContinuitySmoke.h"

#include "audio/AudioEngine.h"
#include "audio/AudioSwitchTestType.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "export/AudioExport.h"
#include "export/AudioExportSettings.h"
#include "export/ExportPlugins.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"
#include "panels/InspectorComponent.h"
#include "panels/MixerDrawing.h"
#include "panels/ToolbarComponent.h"
#include "plugins/PluginHost.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/TestInstruments.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <thread>

// Named, so that its helpers stay apart from those of other runners built in the same unit.
namespace continuity
{
namespace
{
// The song clock of every fixture song: 120 BPM at 480 ticks per quarter on a 48 kHz device is
// exactly 50 samples per tick.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int ppq = 480;
constexpr int samplesPerTick = 50;
constexpr int rampSamples = 240;    // 5 ms at 48 kHz
constexpr int releaseSamples = 480; // the releasing instrument's 10 ms at 48 kHz
constexpr float fixtureLevel = 0.25f;
constexpr float trackVolume = 0.5f;
constexpr float heldLevel = fixtureLevel * trackVolume; // master volume 1, pan centre
constexpr float tolerance = 1.0e-6f;
constexpr int impulseLatency = 300;

void report (const juce::String& label, bool passed, const juce::String& seen, bool& allPassed)
{
    printSmokeCheck (passed ? label : label + ": " + seen, passed, allPassed);
}

//==============================================================================
// The fixture instruments as installed VST3 instruments: the host's known list describes them, and
// this format (named like the VST3 one, claiming only its own identifiers) makes them, so that the
// engine's rebuild and the export load them by the same roads as any installed instrument.
enum class Fixture
{
    releasing,
    probe,
    impulse,
    latentImpulse
};

class FixtureFormat final : public juce::AudioPluginFormat
{
public:
    static constexpr const char* extension = ".continuity-fixture";

    explicit FixtureFormat (juce::File fixtureFolder) : folder (std::move (fixtureFolder)) {}

    juce::PluginDescription describe (Fixture fixture) const
    {
        juce::PluginDescription d;
        d.name = d.descriptiveName = juce::String ("Continuity ") + names[(int) fixture];
        d.pluginFormatName = getName();
        d.category = "Instrument";
        d.manufacturerName = "Velmora fixtures";
        d.version = "1.0";
        d.fileOrIdentifier = folder.getChildFile (fileName (fixture)).getFullPathName();
        d.uniqueId = d.deprecatedUid = 0x56430000 + (int) fixture;
        d.isInstrument = true;
        d.numInputChannels = 0;
        d.numOutputChannels = 2;
        return d;
    }

    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String& file) override
    {
        return file.endsWith (extension) && juce::File (file).getParentDirectory() == folder;
    }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    // The instances made last, for inspection while their owner keeps them.
    StopPlaybackSmoke::ReleasingInstrument* lastReleasing = nullptr;
    AudioFidelitySmoke::Probe* lastProbe = nullptr;

private:
    void createPluginInstance (const juce::PluginDescription& description, double, int,
                               PluginCreationCallback callback) override
    {
        // Instruments the self-test implements; the host that asked for them puts each in its owner.
        std::unique_ptr<PluginStateRestoreSmoke::TestInstrument> made;
        const auto file = juce::File (description.fileOrIdentifier).getFileName();
        if (file == fileName (Fixture::releasing))
        {
            auto instrument = std::make_unique<StopPlaybackSmoke::ReleasingInstrument>();
            lastReleasing = instrument.get();
            made = std::move (instrument);
        }
        else if (file == fileName (Fixture::probe))
        {
            auto probe = AudioFidelitySmoke::createProbe();
            lastProbe = probe.get();
            made = std::move (probe);
        }
        else if (file == fileName (Fixture::impulse))
        {
            made = std::make_unique<AudioFidelitySmoke::DelayedImpulse> (0);
        }
        else if (file == fileName (Fixture::latentImpulse))
        {
            made = std::make_unique<AudioFidelitySmoke::DelayedImpulse> (impulseLatency);
        }
        const bool ok = made != nullptr;
        callback (std::move (made), ok ? juce::String() : juce::String ("Unknown fixture: ") + file);
    }

    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    static constexpr const char* names[] { "Releasing", "Probe", "Impulse", "Latent Impulse" };
    static juce::String fileName (Fixture fixture) { return juce::String (names[(int) fixture]).removeCharacters (" ") + extension; }

    const juce::File folder;
};

//==============================================================================
// Pulls blocks from the engine's device callback on a thread of its own, as a device thread would.
// A device may deliver fewer samples than its buffer size: size may be below blockSize.
juce::AudioBuffer<float> pull (AudioEngine& engine, int blocks, int size = blockSize)
{
    juce::AudioBuffer<float> rendered;
    std::thread device ([&] { rendered = renderCallbackBlocks (size, blocks, engine); });
    device.join();
    return rendered;
}

// One channel of a buffer, as a buffer of its own.
juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> one (1, buffer.getNumSamples());
    one.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return one;
}

juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> both (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        both.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
        both.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
    }
    return both;
}

// The largest difference between neighbouring samples of any channel, the step from previous
// (the last sample before the buffer) included.
float largestStep (const juce::AudioBuffer<float>& buffer, float previous)
{
    float largest = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto last = previous;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (ch, i);
            largest = juce::jmax (largest, std::abs (x - last));
            last = x;
        }
    }
    return largest;
}

// The first sample index from which every channel stays at target (within tolerance) to the end;
// -1 when they never settle there.
int settledFrom (const juce::AudioBuffer<float>& buffer, float target)
{
    int from = buffer.getNumSamples();
    for (int i = buffer.getNumSamples(); --i >= 0;)
    {
        bool settled = true;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            settled = settled && std::abs (buffer.getSample (ch, i) - target) <= tolerance;
        if (! settled)
            break;
        from = i;
    }
    return from < buffer.getNumSamples() ? from : -1;
}

float smallestMagnitude (const juce::AudioBuffer<float>& buffer)
{
    float smallest = std::numeric_limits<float>::max();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            smallest = juce::jmin (smallest, std::abs (buffer.getSample (ch, i)));
    return smallest;
}

juce::String number (double value)
{
    return juce::String (value, 7);
}

//==============================================================================
// The position clip: an audio file whose sample n holds n x positionUnit, so that every sample a
// track plays from it tells which sample of the song it is (the clip starts at tick 0).
constexpr double positionUnit = 1.0 / 131072.0;
constexpr int positionClipSamples = 72000; // 1.5 s: past the 2-quarter loop at 90 BPM

juce::File writePositionClip (const juce::File& file)
{
    file.deleteFile();
    juce::AudioBuffer<float> ramp (1, positionClipSamples);
    for (int n = 0; n < positionClipSamples; ++n)
        ramp.setSample (0, n, (float) (n * positionUnit));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // owned by the writer now
    writer->writeFromAudioSampleBuffer (ramp, 0, ramp.getNumSamples());
    return file;
}

// The song sample a played sample of the position clip comes from (its track at trackVolume).
int positionOf (float sample)
{
    return (int) std::lround (sample / (positionUnit * trackVolume));
}

//==============================================================================
struct NoteSpec
{
    int startTick = 0;
    int lengthTicks = 0;
};

struct TrackSpec
{
    Fixture fixture = Fixture::releasing;
    std::vector<NoteSpec> notes;
    float pan = 0.0f;
    bool positionClip = false; // the position clip from tick 0
};

// The editor (windowless) on a test device ("ASIO": "Working" and "Second"), its plug-in host
// offering the fixture instruments. Songs are loaded into the editor's project; the checks drive the
// editor's own controls and pull the engine's blocks as its device would.
class Rig
{
public:
    Rig()
        : editor (makeEditor()),
          engine (editor->getAudioEngine()),
          transport (editor->getTransport()),
          song (editor->getProject())
    {
        auto& host = editor->getPluginHost();
        format = new FixtureFormat (appDataDirectory().getChildFile ("continuity-fixtures"));
        host.formatManager.addFormat (format);
        // Installed like any plug-in: each fixture has its file, which the host checks before a load.
        for (auto fixture : { Fixture::releasing, Fixture::probe, Fixture::impulse, Fixture::latentImpulse })
        {
            const auto description = format->describe (fixture);
            juce::File (description.fileOrIdentifier).create();
            host.knownPlugins.addType (description);
        }
        positionClip = writePositionClip (appDataDirectory().getChildFile ("continuity-position.wav"));

        engine.createDeviceTypes = [this]
        {
            auto type = std::make_unique<AudioSwitchTestType> ("ASIO");
            type->deviceNames = { "Working", "Second" };
            asio = type.get();
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::move (type));
            return types;
        };
        engine.pluginHostingEnabled = true;
        engine.restoreAudioDevice();
        auto& manager = engine.getDeviceManager();
        auto setup = manager.getAudioDeviceSetup();
        setup.sampleRate = rate;
        setup.bufferSize = blockSize;
        deviceError = manager.setAudioDeviceSetup (setup, true);
    }

    ~Rig()
    {
        transport.stop();
        editor.reset();
        positionClip.deleteFile();
    }

    bool deviceReady() const
    {
        auto* device = engine.getDeviceManager().getCurrentAudioDevice();
        return deviceError.isEmpty() && device != nullptr && device->getCurrentSampleRate() == rate
               && device->getCurrentBufferSizeSamples() == blockSize && engine.getSampleRate() == rate
               && engine.getBlockSize() == blockSize && positionClip.existsAsFile();
    }

    // Replaces the editor's song (every track at trackVolume) as an edit does, then rebuilds the
    // processors at once, so that each check starts from fresh instruments; the transport stands at
    // 0, stopped, looping over [0, loopEnd) when loopEnd is above 0, with no song end.
    void load (const std::vector<TrackSpec>& specs, int loopEnd = 0)
    {
        transport.stop();
        song = MusicProject();
        song.tracks.clear(); // the default song's tracks
        song.tabs.clear();
        song.ppq = ppq;
        song.tempoBpm = 120.0f;
        song.masterVolume = 1.0f;
        song.loopStartTick = 0;
        song.loopEndTick = loopEnd;
        song.loopEnabled = loopEnd > 0;
        for (size_t i = 0; i < specs.size(); ++i)
        {
            const auto description = format->describe (specs[i].fixture);
            Track track;
            track.id = "continuity-" + juce::String ((int) i);
            track.name = "Continuity " + juce::String ((int) i + 1);
            track.instrument.kind = "vst3";
            track.instrument.preset = description.name;
            track.instrument.pluginId = description.createIdentifierString();
            track.volume = trackVolume;
            track.pan = specs[i].pan;

            MidiClip clip;
            clip.id = track.id + "-clip";
            clip.startTick = 0;
            int end = ppq;
            for (const auto& spec : specs[i].notes)
            {
                Note note;
                note.id = clip.id + "-" + juce::String (spec.startTick);
                note.pitch = 60;
                note.velocity = 100;
                note.startTick = spec.startTick;
                note.durationTick = spec.lengthTicks;
                clip.notes.push_back (note);
                end = juce::jmax (end, spec.startTick + spec.lengthTicks);
            }
            clip.lengthTick = end;
            track.clips.push_back (clip);

            if (specs[i].positionClip)
            {
                AudioClip audio;
                audio.id = track.id + "-position";
                audio.name = "Position";
                audio.filePath = positionClip.getFullPathName();
                audio.startTick = 0;
                audio.lengthTick = positionClipSamples / samplesPerTick;
                audio.sourceSampleRate = rate;
                audio.sourceLengthSamples = positionClipSamples;
                track.audioClips.push_back (audio);
            }
            song.tracks.push_back (track);
        }
        song.normaliseTabs();

        // The editor's own rebuild (when the instruments changed) ends first; the checks then play
        // through processors built at once from this song.
        editor->projectChanged (true);
        waitForLoadAndRebuild (*editor);
        engine.rebuildTrackProcessors (song, false);
        std::vector<int> all;
        for (int i = 0; i < (int) song.tracks.size(); ++i)
            all.push_back (i);
        engine.setActiveTrackIndices (all);
        transport.endTick.store (0);
        transport.setPositionTicks (0);
    }

    void playFromStart()
    {
        transport.setPositionTicks (0);
        transport.play();
    }

    // The toolbar's Stop button, clicked; true once the transport stopped.
    bool clickStop()
    {
        auto* toolbar = editor->getToolbar();
        if (toolbar == nullptr)
            return false;
        toolbar->getButton ("Stop").triggerClick();
        for (int i = 0; i < 100 && transport.playState.load() != 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return transport.playState.load() == 0;
    }

    TrackProcessor* processor (int index) { return engine.getTrackProcessor (index); }

    std::unique_ptr<MainComponent> editor;
    AudioEngine& engine;
    TransportState& transport;
    MusicProject& song;
    FixtureFormat* format = nullptr; // owned by the host's format manager
    AudioSwitchTestType* asio = nullptr; // owned by the engine's device manager
    juce::String deviceError;
    juce::File positionClip;

private:
    static std::unique_ptr<MainComponent> makeEditor()
    {
        auto made = std::make_unique<MainComponent> (false);
        makeEditorUnattended (*made);
        return made;
    }
};

// Collects the log lines of the calls in its lifetime, then puts the previous logger back.
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }

    juce::Logger* previous;
};

//==============================================================================
// Device set-up, on engines of their own.
void checkDeviceSetUp (bool& allPassed)
{
    // The saved-state rule on its own, with the values the rule names.
    struct StateCase
    {
        const char* type;
        const char* size; // null: no attribute
        const char* expected; // null: still no attribute
    };
    const StateCase cases[] { { "Windows Audio", nullptr, "2048" }, { "Windows Audio", "512", "512" }, { "ASIO", nullptr, nullptr } };
    juce::StringArray wrong;
    for (const auto& c : cases)
    {
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", c.type);
        if (c.size != nullptr)
            state.setAttribute ("audioDeviceBufferSize", c.size);
        applyWindowsAudioBufferDefault (&state);
        const auto got = state.hasAttribute ("audioDeviceBufferSize") ? state.getStringAttribute ("audioDeviceBufferSize")
                                                                       : juce::String ("(none)");
        if (got != (c.expected != nullptr ? juce::String (c.expected) : juce::String ("(none)")))
            wrong.add (juce::String (c.type) + " with " + (c.size != nullptr ? c.size : "no size") + " gave " + got);
    }

    // The engine's start-up on a saved Windows Audio state without a buffer size.
    bool engineTook2048 = false;
    juce::String seen;
    {
        {
            juce::XmlElement state ("DEVICESETUP");
            state.setAttribute ("deviceType", windowsAudioTypeName);
            state.setAttribute ("audioOutputDeviceName", "Working");
            SettingsFile settings;
            settings.setValue ("audioDeviceState", &state);
            settings.saveIfNeeded();
        }
        AudioSwitchTestType* type = nullptr;
        AudioEngine engine (false);
        engine.createDeviceTypes = [&type]
        {
            auto made = std::make_unique<AudioSwitchTestType> (windowsAudioTypeName);
            made->bufferSizes = { 256, 512, 2048 };
            type = made.get();
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::move (made));
            return types;
        };
        engine.restoreAudioDevice();
        auto* device = engine.getDeviceManager().getCurrentAudioDevice();
        engineTook2048 = device != nullptr && type != nullptr && type->lastRequestedBufferSize == 2048
                         && device->getCurrentBufferSizeSamples() == 2048 && engine.getBlockSize() == 2048;
        seen = device == nullptr ? juce::String ("no device after start-up")
                                 : "device buffer " + juce::String (device->getCurrentBufferSizeSamples()) + ", engine block "
                                       + juce::String (engine.getBlockSize());
    }
    {
        SettingsFile settings;
        settings.removeValue ("audioDeviceState");
        settings.saveIfNeeded();
    }
    report ("saved Windows Audio state without a buffer size gets 2048", wrong.isEmpty() && engineTook2048,
            (wrong.isEmpty() ? juce::String() : wrong.joinIntoString ("; ") + "; ") + "engine start-up: " + seen, allPassed);

    // A device that refuses the buffer the start-up asks for: the error is reported and the engine
    // stays on the device as it was.
    {
        TransportState transport;
        MidiOutputScheduler scheduler;
        scheduler.setTransportClock (&transport);
        AudioSwitchTestType* type = nullptr;
        AudioEngine engine (false);
        engine.transport = &transport;
        engine.midiOutputScheduler = &scheduler;
        engine.createDeviceTypes = [&type]
        {
            auto made = std::make_unique<AudioSwitchTestType> (windowsAudioTypeName);
            made->bufferSizes = { 256, 512, 2048 };
            made->refusedBufferSize = 2048;
            type = made.get();
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::move (made));
            return types;
        };

        juce::StringArray log;
        {
            const LogCapture capture;
            engine.restoreAudioDevice();
            log = capture.lines;
        }
        const bool reported = log.contains ("[AudioEngine] Windows Audio buffer change failed: Buffer size refused");
        auto* device = engine.getDeviceManager().getCurrentAudioDevice();
        const bool open = device != nullptr && device->isOpen() && device->getCurrentBufferSizeSamples() == 256
                          && engine.getBlockSize() == 256 && engine.isDeviceRunning();
        engine.playTestTone (69, 0.2f, 0.18f);
        const auto block = open ? renderCallbackBlocks (256, 1, engine) : juce::AudioBuffer<float> (2, 1);
        const auto peak = block.getMagnitude (0, 0, block.getNumSamples());
        report ("a refused open reports the device's error and keeps the working device", reported && open && peak > 0.01f,
                juce::String (reported ? "error logged" : "no \"Buffer size refused\" line")
                    + (device == nullptr ? juce::String (", no device") : ", device buffer " + juce::String (device->getCurrentBufferSizeSamples()))
                    + ", engine block " + juce::String (engine.getBlockSize()) + ", tone peak " + number (peak),
                allPassed);
    }
}

void checkDeviceSwitch (Rig& rig, bool& allPassed)
{
    rig.load ({ { Fixture::releasing, { { 0, ppq * 256 } } } });
    rig.playFromStart();
    pull (rig.engine, 4);

    auto* processorBefore = rig.processor (0);
    auto* instrumentBefore = selfTestInstrumentOf (processorBefore);
    const int positionBefore = rig.transport.positionTicks.load();

    auto& manager = rig.engine.getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Second";
    const auto error = manager.setAudioDeviceSetup (setup, true);
    auto* device = manager.getCurrentAudioDevice();
    const bool switched = error.isEmpty() && device != nullptr && device->getName() == "Second" && rig.asio->liveDevices == 1;
    const bool transportKept = rig.transport.playState.load() == 1 && rig.transport.positionTicks.load() == positionBefore;
    const bool processorsKept = rig.processor (0) == processorBefore && processorBefore != nullptr
                                && selfTestInstrumentOf (processorBefore) == instrumentBefore && instrumentBefore != nullptr;

    const auto after = pull (rig.engine, 2);
    const bool sounding = smallestMagnitude (after) > heldLevel - tolerance && after.getMagnitude (0, after.getNumSamples()) < heldLevel + tolerance;
    const bool moved = rig.transport.positionTicks.load() > positionBefore;
    report ("a device switch while playing keeps the transport and the processors",
            instrumentBefore != nullptr && switched && transportKept && processorsKept && sounding && moved,
            juce::String (instrumentBefore == nullptr ? "no fixture instrument; " : "")
                + (switched ? "switched" : "switch failed: " + error) + (transportKept ? ", transport kept" : ", transport moved or stopped")
                + (processorsKept ? ", processors kept" : ", processors replaced")
                + ", held note after the switch " + (sounding ? "sounds" : "lost") + (moved ? "" : ", position stuck"),
            allPassed);
    rig.transport.stop();
}

// One ramp: from `from` to `to` starting with the first sample of the buffer.
struct RampSeen
{
    int settledAt = -1;
    float step = 0.0f;
    float allowed = 0.0f;

    bool passed() const { return settledAt == rampSamples - 1 && step <= allowed; }
    juce::String describe (float to) const
    {
        return "reached " + number (to) + " at sample " + juce::String (settledAt) + " (ramp end " + juce::String (rampSamples - 1)
               + "), largest step " + number (step) + " (one increment " + number (allowed) + ")";
    }
};

RampSeen readRamp (const juce::AudioBuffer<float>& buffer, float from, float to)
{
    RampSeen seen;
    seen.settledAt = settledFrom (buffer, to);
    seen.step = largestStep (buffer, from);
    seen.allowed = std::abs (to - from) / (float) rampSamples + tolerance;
    return seen;
}

// The editor's roads to a running track's volume and mute: the mixer strip's fader and mute button,
// the track header's volume slider, the inspector's mute button.
struct MixRoad
{
    const char* name;
    std::function<void (Rig&, float)> apply; // volume roads: the new gain; mute roads: ignored
};

const MixRoad volumeRoads[] {
    { "mixer fader", [] (Rig& rig, float gain) { applyTrackVolumeLive (*rig.editor, 0, gain); } },
    { "track header slider", [] (Rig& rig, float gain) { rig.editor->setTrackVolume (0, gain); } },
};

const MixRoad muteRoads[] {
    { "mixer mute", [] (Rig& rig, float) { rig.editor->toggleTrackSoloMute (0, false); } },
    { "inspector mute", [] (Rig& rig, float)
      {
          rig.editor->selectTrack (0);
          if (auto* inspector = rig.editor->getInspector(); inspector != nullptr && inspector->muteButton.onClick)
              inspector->muteButton.onClick();
      } },
};

void checkGainRamps (Rig& rig, bool& allPassed)
{
    rig.load ({ { Fixture::releasing, { { 0, ppq * 256 } } } });
    rig.playFromStart();
    const auto steady = pull (rig.engine, 4);
    auto* processor = rig.processor (0);
    const bool holding = processor != nullptr && settledFrom (steady, heldLevel) >= 0
                         && settledFrom (steady, heldLevel) <= steady.getNumSamples() - blockSize;

    const char* labels[] { "a volume change ramps to its target over 5 ms", "mute ramps out over 5 ms", "unmute ramps in over 5 ms",
                           "a fader moved during a ramp continues from the gain reached" };
    if (! holding)
    {
        for (const char* label : labels)
            report (label, false, "the held note does not sound steadily at " + number (heldLevel), allPassed);
        return;
    }

    // Up and back down, each by its own road.
    juce::StringArray volumeFaults;
    const float gains[] { 1.0f, trackVolume };
    float level = heldLevel;
    for (size_t i = 0; i < std::size (volumeRoads); ++i)
    {
        volumeRoads[i].apply (rig, gains[i]);
        const auto seen = readRamp (pull (rig.engine, 2), level, fixtureLevel * gains[i]);
        if (! seen.passed())
            volumeFaults.add (juce::String (volumeRoads[i].name) + ": " + seen.describe (fixtureLevel * gains[i]));
        level = fixtureLevel * gains[i];
    }
    report (labels[0], volumeFaults.isEmpty(), volumeFaults.joinIntoString ("; "), allPassed);

    // Out and in by each road, the other road undoing it.
    juce::StringArray outFaults, inFaults;
    for (size_t i = 0; i < std::size (muteRoads); ++i)
    {
        muteRoads[i].apply (rig, 0.0f);
        const auto out = readRamp (pull (rig.engine, 2), heldLevel, 0.0f);
        if (! out.passed())
            outFaults.add (juce::String (muteRoads[i].name) + ": " + out.describe (0.0f));
        const auto& other = muteRoads[(i + 1) % std::size (muteRoads)];
        other.apply (rig, 0.0f);
        const auto in = readRamp (pull (rig.engine, 2), 0.0f, heldLevel);
        if (! in.passed())
            inFaults.add (juce::String (other.name) + ": " + in.describe (heldLevel));
    }
    report (labels[1], outFaults.isEmpty(), outFaults.joinIntoString ("; "), allPassed);
    report (labels[2], inFaults.isEmpty(), inFaults.joinIntoString ("; "), allPassed);

    // A fader that moves again while its ramp runs (the device delivers short blocks): the new ramp
    // starts where the gain is, and ends one ramp length after the second move.
    constexpr int shortBlock = 128;
    volumeRoads[0].apply (rig, 1.0f);
    const auto first = pull (rig.engine, 1, shortBlock);
    volumeRoads[0].apply (rig, 0.25f);
    const auto second = pull (rig.engine, 4, shortBlock);
    const auto both = joined (first, second);
    const float reached = trackVolume + (1.0f - trackVolume) * (float) shortBlock / (float) rampSamples;
    const float allowed = fixtureLevel * juce::jmax (1.0f - trackVolume, reached - 0.25f) / (float) rampSamples + tolerance;
    const auto step = largestStep (both, heldLevel);
    const auto settledAt = settledFrom (both, fixtureLevel * 0.25f);
    report (labels[3], step <= allowed && settledAt == shortBlock + rampSamples - 1,
            "largest step " + number (step) + " (one increment at most " + number (allowed) + "), at "
                + number (both.getSample (0, shortBlock - 1)) + " before the second move and " + number (both.getSample (0, shortBlock))
                + " after it, reached " + number (fixtureLevel * 0.25f) + " at sample " + juce::String (settledAt) + " (ramp end "
                + juce::String (shortBlock + rampSamples - 1) + ")",
            allPassed);
    rig.transport.stop();
}

// Samples of one tick at a tempo, at ppq and rate.
double samplesPerTickAt (double bpm)
{
    return rate * 60.0 / (bpm * ppq);
}

void checkContinuity (Rig& rig, bool& allPassed)
{
    // The held note on the left, the position clip on the right.
    const int loopEnd = ppq * 2; // 48000 samples at 120 BPM: about 94 blocks
    rig.load ({ { Fixture::releasing, { { 0, ppq * 256 } }, -1.0f }, { Fixture::impulse, {}, 1.0f, true } }, loopEnd);
    rig.playFromStart();
    pull (rig.engine, 4);

    // Every block from here on must hold the note at its level, none silent, no step; and play the
    // clip's samples one after another from the song position the block starts at.
    juce::StringArray faults;
    struct Played
    {
        int position; // the song sample of the block's first sample
        double bpm;   // the tempo the block played at
    };
    std::vector<Played> played;
    float previous = heldLevel;
    int blocks = 0;
    double bpm = 120.0;
    const auto pullChecked = [&] (const juce::String& during)
    {
        const auto block = pull (rig.engine, 1);
        ++blocks;
        const auto note = channelOf (block, 0);
        const auto step = largestStep (note, previous);
        const auto quietest = smallestMagnitude (note);
        previous = note.getSample (0, blockSize - 1);
        if (faults.size() < 4 && (quietest < heldLevel - tolerance || step > heldLevel / (float) rampSamples + tolerance))
            faults.add (during + " block " + juce::String (blocks) + ": held note quietest " + number (quietest) + ", step " + number (step));

        const int start = positionOf (block.getSample (1, 0));
        for (int i = 1; i < blockSize; ++i)
            if (positionOf (block.getSample (1, i)) != start + i)
            {
                if (faults.size() < 4)
                    faults.add (during + " block " + juce::String (blocks) + ": sample " + juce::String (i) + " plays song sample "
                                + juce::String (positionOf (block.getSample (1, i))) + " after " + juce::String (start));
                break;
            }
        played.push_back ({ start, bpm });
    };

    // A processor rebuild in its steps, a block between each, as the message thread runs it.
    auto* processorBefore = rig.processor (0);
    auto* instrumentBefore = selfTestInstrumentOf (processorBefore);
    {
        auto step = rig.engine.createTrackProcessorRebuild (rig.song, false, {});
        while (! step())
            pullChecked ("rebuild");
        pullChecked ("rebuild");
    }
    auto* processorAfter = rig.processor (0);
    const bool rebuilt = processorAfter != nullptr && processorAfter != processorBefore && instrumentBefore != nullptr
                         && selfTestInstrumentOf (processorAfter) == instrumentBefore;

    // Through the loop end and back to its start.
    for (int i = 0; i < 110; ++i)
        pullChecked ("loop");

    // A tempo change from the toolbar while the note is held.
    if (auto* toolbar = rig.editor->getToolbar())
        toolbar->commitTempo (90.0f, true);
    bpm = 90.0;
    for (int i = 0; i < 8; ++i)
        pullChecked ("tempo change");

    // Each block starts a block's time after the previous one, at the tempo that block played at;
    // at the loop end it starts that much after the loop start instead.
    int wraps = 0;
    for (size_t k = 1; k < played.size(); ++k)
    {
        const auto before = played[k - 1].position / samplesPerTickAt (played[k - 1].bpm);
        const auto now = played[k].position / samplesPerTickAt (played[k].bpm);
        const auto expected = blockSize / samplesPerTickAt (played[k - 1].bpm);
        auto advanced = now - before;
        if (advanced < 0.0)
        {
            advanced += loopEnd;
            ++wraps;
        }
        if (std::abs (advanced - expected) > 0.1 && faults.size() < 4)
            faults.add ("block " + juce::String ((int) k + 1) + " starts at tick " + juce::String (now, 2) + ", "
                        + juce::String (advanced, 2) + " ticks after the block before it (a block is " + juce::String (expected, 2)
                        + " ticks)");
    }

    report ("a held note stays whole and the song plays on block by block through a rebuild, a loop wrap and a tempo change",
            rebuilt && wraps == 1 && faults.isEmpty(),
            juce::String (rebuilt ? "" : "the rebuild did not replace the processor around the running instrument; ")
                + juce::String (wraps) + " loop wraps (1 expected); " + faults.joinIntoString ("; "),
            allPassed);
    rig.transport.stop();
}

void checkStop (Rig& rig, bool& allPassed)
{
    // The held note on the left, the position clip on the right.
    rig.load ({ { Fixture::releasing, { { 0, ppq * 256 } }, -1.0f }, { Fixture::impulse, {}, 1.0f, true } });
    auto* instrument = rig.format->lastReleasing;
    // Far enough into the clip that it plays well above its first samples.
    rig.playFromStart();
    const auto before = pull (rig.engine, 64);
    const auto noteBefore = channelOf (before, 0);
    const auto clipBefore = before.getSample (1, before.getNumSamples() - 1);
    const bool held = instrument != nullptr && instrument->holding && settledFrom (noteBefore, heldLevel) >= 0
                      && clipBefore > 0.0f;

    if (! held)
    {
        report ("Stop releases the held note and fades the audio clip without a click", false,
                "the held note or the clip does not sound", allPassed);
        report ("a hard reset silences at once", false, "the held note does not sound", allPassed);
        return;
    }

    // The transport bar's Stop button.
    const int cutsBefore = instrument->allSoundOffCount;
    const bool stopped = rig.clickStop();
    const auto first = pull (rig.engine, 1);
    const int noteOffs = instrument->noteOffsInBlock;
    const auto after = joined (first, pull (rig.engine, 3));

    // The note falls over the instrument's release; the clip over the 5 ms stop fade, while its
    // samples still move on by one per sample.
    const auto note = channelOf (after, 0);
    const float releaseStep = heldLevel / (float) releaseSamples;
    const auto noteStep = largestStep (note, heldLevel);
    const auto noteSilentFrom = settledFrom (note, 0.0f);
    const auto clip = channelOf (after, 1);
    const float fadeStep = clipBefore / (float) rampSamples + 2.0f * (float) (positionUnit * trackVolume) + tolerance;
    const auto clipStep = largestStep (clip, clipBefore);
    const auto clipSilentFrom = settledFrom (clip, 0.0f);
    const bool released = stopped && noteOffs > 0 && ! instrument->holding && instrument->allSoundOffCount == cutsBefore;
    report ("Stop releases the held note and fades the audio clip without a click",
            released && noteStep <= releaseStep + tolerance && noteSilentFrom >= 0 && noteSilentFrom <= releaseSamples
                && clipStep <= fadeStep && clipSilentFrom >= 0 && clipSilentFrom <= rampSamples,
            juce::String (stopped ? "" : "the Stop button did not stop the transport; ") + juce::String (noteOffs) + " note-offs, "
                + juce::String (instrument->allSoundOffCount - cutsBefore) + " all-sound-off, note: largest step " + number (noteStep)
                + " (one release step " + number (releaseStep) + "), silent from sample " + juce::String (noteSilentFrom)
                + " (release end " + juce::String (releaseSamples) + "); clip: largest step " + number (clipStep)
                + " (one fade step " + number (fadeStep) + "), silent from sample " + juce::String (clipSilentFrom) + " (fade end "
                + juce::String (rampSamples) + ")",
            allPassed);

    // A hard reset (what a jump or an edit asks for) cuts the sound in the next block.
    rig.playFromStart();
    pull (rig.engine, 4);
    const bool heldAgain = instrument->holding;
    const int cutsBeforeReset = instrument->allSoundOffCount;
    rig.transport.stop();
    rig.engine.requestHardReset();
    const auto cut = channelOf (pull (rig.engine, 1), 0);
    const auto peak = cut.getMagnitude (0, 0, cut.getNumSamples());
    report ("a hard reset silences at once", heldAgain && instrument->allSoundOffCount > cutsBeforeReset && peak == 0.0f,
            juce::String (heldAgain ? "" : "note not held again; ") + juce::String (instrument->allSoundOffCount - cutsBeforeReset)
                + " all-sound-off, peak of the next block " + number (peak),
            allPassed);
}

//==============================================================================
// What a probe saw in one block.
struct ProbeBlock
{
    int channels = 0;
    juce::int64 sample = -1;
    double ppqPosition = -1.0, bpm = 0.0;
    bool playing = false;

    bool operator== (const ProbeBlock& o) const
    {
        return channels == o.channels && sample == o.sample && std::abs (ppqPosition - o.ppqPosition) < 1.0e-9
               && std::abs (bpm - o.bpm) < 1.0e-9 && playing == o.playing;
    }

    juce::String describe() const
    {
        return juce::String (channels) + " channels at sample " + juce::String (sample) + " (ppq " + juce::String (ppqPosition, 6)
               + ", " + juce::String (bpm) + " BPM" + (playing ? ", playing)" : ", stopped)");
    }
};

ProbeBlock readProbe (const AudioFidelitySmoke::Probe& probe)
{
    ProbeBlock seen;
    seen.channels = probe.lastChannelCount;
    if (probe.lastPosition.hasValue())
    {
        const auto& p = *probe.lastPosition;
        seen.sample = p.getTimeInSamples().orFallback (-1);
        seen.ppqPosition = p.getPpqPosition().orFallback (-1.0);
        seen.bpm = p.getBpm().orFallback (0.0);
        seen.playing = p.getIsPlaying();
    }
    return seen;
}

AudioExportSettings exportSettings()
{
    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::Wav;
    settings.sampleRate = rate;
    settings.blockSize = blockSize;
    settings.bitDepth = 32;
    return settings;
}

void checkProbeParity (Rig& rig, bool& allPassed)
{
    const int contentTicks = ppq * 4;
    rig.load ({ { Fixture::probe, { { 0, contentTicks } } } });
    auto* liveProbe = rig.format->lastProbe;
    std::vector<ProbeBlock> live;
    if (liveProbe != nullptr)
    {
        rig.playFromStart();
        const int blocks = contentTicks * samplesPerTick / blockSize;
        for (int i = 0; i < blocks; ++i)
        {
            pull (rig.engine, 1);
            live.push_back (readProbe (*liveProbe));
        }
        rig.transport.stop();
    }

    // The export's own probe is read after each block it renders (its progress calls), in the order
    // it renders them.
    std::vector<ProbeBlock> exported;
    juce::AudioBuffer<float> rendered;
    juce::String message;
    const auto probesBefore = rig.format->lastProbe;
    const bool renderedOk = renderProjectOffline (rig.song, rendered, exportSettings(), &rig.editor->getPluginHost(), -1, true,
                                                  [&rig, probesBefore, &exported] (double progress)
                                                  {
                                                      auto* probe = rig.format->lastProbe;
                                                      if (progress <= 0.0 || probe == nullptr || probe == probesBefore)
                                                          return;
                                                      exported.push_back (readProbe (*probe));
                                                  },
                                                  0.0, 1.0, &message);

    // Block k of either road starts at sample k x blockSize, at 120 BPM: a quarter is 24000 samples.
    constexpr double samplesPerQuarter = rate * 60.0 / 120.0;
    const auto wrongPosition = [] (const ProbeBlock& seen, size_t k)
    {
        const auto sample = (juce::int64) k * blockSize;
        return seen.channels != 2 || seen.sample != sample || std::abs (seen.ppqPosition - (double) sample / samplesPerQuarter) > 1.0e-9
               || std::abs (seen.bpm - 120.0) > 1.0e-9 || ! seen.playing;
    };
    juce::StringArray faults;
    for (size_t k = 0; k < live.size() && k < exported.size(); ++k)
        if (! (exported[k] == live[k]) && faults.size() < 3)
            faults.add ("block " + juce::String ((int) k) + ": live " + live[k].describe() + ", export " + exported[k].describe());
    for (const auto* road : { &live, &exported })
        for (size_t k = 0; k < road->size(); ++k)
            if (wrongPosition ((*road)[k], k) && faults.size() < 3)
            {
                faults.add ((road == &live ? "live block " : "export block ") + juce::String ((int) k) + ": "
                            + (*road)[k].describe() + ", not 2 channels at sample " + juce::String ((juce::int64) k * blockSize)
                            + " (ppq " + juce::String ((double) k * blockSize / samplesPerQuarter, 6) + ", 120 BPM, playing)");
                break;
            }
    const bool everyBlock = ! live.empty() && exported.size() >= live.size();
    report ("the export and the live engine give the probe the same channels and play-head positions per block",
            renderedOk && everyBlock && faults.isEmpty(),
            juce::String (renderedOk ? "" : "export failed: " + message + "; ") + juce::String ((int) live.size()) + " live blocks, "
                + juce::String ((int) exported.size()) + " exported; " + faults.joinIntoString ("; "),
            allPassed);
}

// Impulses of the fixture songs: the first track plays the fixture under test, the second an
// undelayed impulse; one tick holds a note on both.
struct Impulse
{
    int tick;
    float level;
};

void checkImpulseParity (Rig& rig, Fixture fixture, int latency, bool& allPassed)
{
    const int length = ppq / 4;
    rig.load ({ { fixture, { { 100, length }, { 1000, length } } }, { Fixture::impulse, { { 1000, length }, { 1500, length } } } });
    // Expected: each note-on a 0.25 impulse at the track's volume, at tick x 50 samples.
    const Impulse expected[] { { 100, heldLevel }, { 1000, 2.0f * heldLevel }, { 1500, heldLevel } };
    const int songSamples = (1500 + length) * samplesPerTick;

    rig.playFromStart();
    const auto live = pull (rig.engine, (songSamples + latency) / blockSize + 2);
    rig.transport.stop();

    const auto file = appDataDirectory().getChildFile ("continuity-export-" + juce::String (latency) + ".wav");
    juce::String message;
    const bool written = renderProjectToAudioFile (rig.song, file, exportSettings(), &rig.editor->getPluginHost(), {}, &message);
    juce::AudioBuffer<float> exported;
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        if (std::unique_ptr<juce::AudioFormatReader> reader { written ? formats.createReaderFor (file) : nullptr })
        {
            exported.setSize (2, (int) reader->lengthInSamples);
            reader->read (&exported, 0, (int) reader->lengthInSamples, 0, true, true);
        }
    }

    // Where the impulses are: every sample above half the smallest impulse.
    const auto impulsesOf = [] (const juce::AudioBuffer<float>& buffer, int offset, int count)
    {
        std::map<int, float> found;
        for (int i = 0; i < count && i + offset < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (0, i + offset)) > 0.5f * heldLevel)
                found[i] = buffer.getSample (0, i + offset);
        return found;
    };
    std::map<int, float> wanted;
    for (const auto& impulse : expected)
        wanted[impulse.tick * samplesPerTick] = impulse.level;
    const auto matches = [&wanted] (const std::map<int, float>& found)
    {
        if (found.size() != wanted.size())
            return false;
        for (const auto& [sample, level] : found)
            if (wanted.count (sample) == 0 || std::abs (wanted[sample] - level) > tolerance)
                return false;
        return true;
    };
    const auto listed = [] (const std::map<int, float>& found)
    {
        juce::StringArray parts;
        for (const auto& [sample, level] : found)
            parts.add (juce::String (sample) + "=" + number (level));
        return "[" + parts.joinIntoString (", ") + "]";
    };

    // The live stream plays the song `latency` samples late (the plug-in's own delay, to which the
    // engine aligns every track); the export is compensated to the song's own samples.
    const int span = songSamples + 1000;
    const auto liveImpulses = impulsesOf (live, latency, juce::jmin (span, live.getNumSamples() - latency));
    const auto exportImpulses = impulsesOf (exported, 0, span);
    const auto tag = " (latency " + juce::String (latency) + ")";
    report ("an impulse lands on its sample live and in the export" + tag,
            written && matches (liveImpulses) && matches (exportImpulses) && impulsesOf (live, 0, latency).empty(),
            juce::String (written ? "" : "export failed: " + message + "; ") + "wanted " + listed (wanted) + ", live "
                + listed (liveImpulses) + ", export " + listed (exportImpulses),
            allPassed);

    float largest = 0.0f;
    int worstAt = -1;
    const int compared = juce::jmin (live.getNumSamples() - latency, exported.getNumSamples(), songSamples + blockSize);
    for (int ch = 0; ch < 2 && exported.getNumChannels() == 2; ++ch)
        for (int i = 0; i < compared; ++i)
        {
            const auto d = std::abs (live.getSample (ch, i + latency) - exported.getSample (ch, i));
            if (d > largest)
            {
                largest = d;
                worstAt = i;
            }
        }
    report ("the live render and the export agree sample for sample" + tag,
            written && compared >= songSamples && largest <= tolerance,
            juce::String (compared) + " samples compared, largest difference " + number (largest) + " at sample "
                + juce::String (worstAt),
            allPassed);
    file.deleteFile();
}
} // namespace
} // namespace continuity

bool runAudioContinuitySmoke()
{
    using namespace continuity;
    bool allPassed = true;
    checkDeviceSetUp (allPassed);

    const auto warmUp = instrumentWarmUpMilliseconds();
    setInstrumentWarmUpMilliseconds (50.0);
    {
        Rig rig;
        const bool ready = rig.deviceReady();
        report ("the engine runs on the test device at 48 kHz, 512 samples", ready,
                rig.deviceError.isNotEmpty() ? rig.deviceError
                                             : "engine at " + juce::String (rig.engine.getSampleRate()) + " Hz, "
                                                   + juce::String (rig.engine.getBlockSize()) + " samples",
                allPassed);
        if (ready)
        {
            checkDeviceSwitch (rig, allPassed);
            checkGainRamps (rig, allPassed);
            checkContinuity (rig, allPassed);
            checkStop (rig, allPassed);
            checkProbeParity (rig, allPassed);
            checkImpulseParity (rig, Fixture::impulse, 0, allPassed);
            checkImpulseParity (rig, Fixture::latentImpulse, impulseLatency, allPassed);
        }
    }
    setInstrumentWarmUpMilliseconds (warmUp);

    std::cout << smokeVerdictLine ("Audio continuity smoke", allPassed) << std::endl;
    return allPassed;
}
