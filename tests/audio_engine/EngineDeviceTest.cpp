#include "EngineTestSupport.h"

#include "audio/AudioSwitchTestType.h"
#include "core/AppData.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>
#include <time.h>

using namespace velmora::test;

namespace
{
class EngineDeviceTest : public AppDataTest
{
protected:
    // An engine whose only device type is the test type; the engine owns the type.
    std::unique_ptr<AudioEngine> makeEngine (const juce::String& typeName, std::function<void (AudioSwitchTestType&)> setUp = {})
    {
        auto engine = std::make_unique<AudioEngine> (false);
        engine->createDeviceTypes = [this, typeName, setUp]
        {
            auto type = std::make_unique<AudioSwitchTestType> (typeName);
            if (setUp)
                setUp (*type);
            testType = type.get();
            std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
            types.push_back (std::move (type));
            return types;
        };
        return engine;
    }

    static void saveDeviceState (const juce::String& xmlText)
    {
        juce::PropertiesFile settings (createSettingsFileOptions());
        auto xml = juce::parseXML (xmlText);
        settings.setValue ("audioDeviceState", xml.get());
        settings.saveIfNeeded();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    AudioSwitchTestType* testType = nullptr;
};
} // namespace

TEST_F (EngineDeviceTest, ForcedBufferSizeReachesTheEngine)
{
    auto engine = makeEngine ("ASIO", [] (AudioSwitchTestType& type) { type.forcedBufferSize = 1024; });
    engine->restoreAudioDevice();

    ASSERT_NE (engine->getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (engine->getLastDeviceError().isEmpty());
    EXPECT_EQ (engine->getBlockSize(), 1024);
    EXPECT_TRUE (engine->isDeviceRunning());
    EXPECT_TRUE (engine->getDeviceManager().getCurrentAudioDevice()->hasControlPanel());
}

TEST (AudioDeviceRules, SavedStateBufferDefaults)
{
    struct Case
    {
        const char* xml;
        const char* expectedBufferSize; // empty: no attribute
    };
    const Case cases[] = {
        { R"(<DEVICESETUP deviceType="Windows Audio" audioOutputDeviceName="Speakers"/>)", "2048" },
        { R"(<DEVICESETUP deviceType="Windows Audio" audioDeviceBufferSize="480"/>)", "480" },
        { R"(<DEVICESETUP deviceType="Windows Audio" audioDeviceBufferSize=""/>)", "" },
        { R"(<DEVICESETUP deviceType="ASIO" audioOutputDeviceName="Interface"/>)", "" },
        { R"(<DEVICESETUP deviceType="windows audio"/>)", "" },
        { R"(<DEVICESETUP/>)", "" },
    };

    for (const auto& c : cases)
    {
        auto xml = juce::parseXML (juce::String (c.xml));
        ASSERT_NE (xml, nullptr);
        const auto before = xml->toString();
        applyWindowsAudioBufferDefault (xml.get());
        EXPECT_EQ (xml->getStringAttribute ("audioDeviceBufferSize"), juce::String (c.expectedBufferSize)) << c.xml;
        if (juce::String (c.expectedBufferSize) != "2048")
            EXPECT_EQ (xml->toString(), before) << "unchanged: " << c.xml;
    }

    applyWindowsAudioBufferDefault (nullptr); // no state: nothing to do
}

namespace
{
// A shared-mode style device that offers 480 (its default) and 2048 samples and records every open.
class SizesDevice final : public juce::AudioIODevice
{
public:
    SizesDevice (const juce::String& typeName, std::vector<int>& opens) : juce::AudioIODevice ("Speakers", typeName), requests (opens) {}
    ~SizesDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 480, 2048 }; }
    int getDefaultBufferSize() override { return 480; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int size) override
    {
        requests.push_back (size);
        current = size;
        active = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* c) override
    {
        callback = c;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return current; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    std::vector<int>& requests;
    juce::AudioIODeviceCallback* callback = nullptr;
    int current = 480;
    juce::BigInteger active;
    bool opened = false;
};

class SizesType final : public juce::AudioIODeviceType
{
public:
    SizesType (const juce::String& name, std::vector<int>& opens) : juce::AudioIODeviceType (name), requests (opens) {}
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool input) const override { return input ? juce::StringArray() : juce::StringArray ("Speakers"); }
    int getDefaultDeviceIndex (bool input) const override { return input ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool input) const override { return d != nullptr && ! input ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new SizesDevice (getTypeName(), requests); }

private:
    std::vector<int>& requests;
};

std::unique_ptr<AudioEngine> makeSizesEngine (const juce::String& typeName, std::vector<int>& opens)
{
    auto engine = std::make_unique<AudioEngine> (false);
    engine->createDeviceTypes = [typeName, &opens]
    {
        std::vector<std::unique_ptr<juce::AudioIODeviceType>> types;
        types.push_back (std::make_unique<SizesType> (typeName, opens));
        return types;
    };
    return engine;
}
} // namespace

TEST_F (EngineDeviceTest, WindowsAudioGetsA2048SampleBufferUnlessOneWasChosen)
{
    struct Case
    {
        const char* type;
        const char* savedState; // empty: none
        int expectedBlock;
    };
    const Case cases[] = {
        { "Windows Audio", R"(<DEVICESETUP deviceType="Windows Audio" audioOutputDeviceName="Speakers"/>)", 2048 },
        { "Windows Audio", R"(<DEVICESETUP deviceType="Windows Audio" audioOutputDeviceName="Speakers" audioDeviceBufferSize="480"/>)", 480 },
        { "Windows Audio", "", 2048 },
        { "ASIO", R"(<DEVICESETUP deviceType="ASIO" audioOutputDeviceName="Speakers"/>)", 480 },
        { "ASIO", "", 480 },
    };

    for (const auto& c : cases)
    {
        ScopedAppData fresh;
        if (*c.savedState != 0)
            saveDeviceState (c.savedState);

        std::vector<int> opens;
        auto engine = makeSizesEngine (c.type, opens);
        engine->restoreAudioDevice();
        EXPECT_EQ (engine->getBlockSize(), c.expectedBlock) << c.type << " " << c.savedState;
        EXPECT_TRUE (engine->getLastDeviceError().isEmpty());
    }
}

TEST_F (EngineDeviceTest, SavedStateIsKeptAndFailuresAreReported)
{
    saveDeviceState (R"(<DEVICESETUP deviceType="ASIO" audioOutputDeviceName="Working" audioDeviceBufferSize="256"/>)");
    {
        auto engine = makeEngine ("ASIO");
        engine->restoreAudioDevice();
        EXPECT_EQ (testType->lastRequestedBufferSize, 256) << "a saved ASIO state is used as it is";
    }

    auto failing = makeEngine ("ASIO", [] (AudioSwitchTestType& type) { type.openError = "Driver refused"; });
    failing->restoreAudioDevice();
    EXPECT_TRUE (failing->getLastDeviceError().contains ("Driver refused")) << failing->getLastDeviceError();
    EXPECT_FALSE (failing->isOutputDeviceUsable());
}

TEST_F (EngineDeviceTest, OnlyAUsableDeviceIsSaved)
{
    // The marker survives only as long as the engine does not write the state back.
    const auto savedWithMarker = R"(<DEVICESETUP deviceType="ASIO" audioOutputDeviceName="Working" marker="1"/>)";
    const auto markerKept = []
    {
        juce::PropertiesFile settings (createSettingsFileOptions());
        auto saved = settings.getXmlValue ("audioDeviceState");
        return saved != nullptr && saved->hasAttribute ("marker");
    };

    saveDeviceState (savedWithMarker);
    {
        auto engine = makeEngine ("ASIO", [] (AudioSwitchTestType& type) { type.forcedBufferSize = 9000; });
        engine->restoreAudioDevice();
        EXPECT_FALSE (engine->isOutputDeviceUsable()) << "a buffer above 8192 samples";
    }
    EXPECT_TRUE (markerKept()) << "an open but unusable device is not saved";

    {
        auto engine = makeEngine ("ASIO");
        engine->restoreAudioDevice();
        EXPECT_TRUE (engine->isOutputDeviceUsable());
    }
    EXPECT_FALSE (markerKept()) << "a usable device is saved on destruction";
}

TEST_F (EngineDeviceTest, MachineWithoutSoundCardRunsOnTheHeadlessDevice)
{
    AudioEngine engine (true); // the platform's device types
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << engine.getLastDeviceError();
    EXPECT_TRUE (engine.getLastDeviceError().isEmpty()) << engine.getLastDeviceError();
    EXPECT_TRUE (engine.isOutputDeviceUsable());
}

TEST (HeadlessAudioDevice, AnswersWithWhatItWasBuiltWith)
{
    HeadlessAudioDevice device ("Offline callback probe", "Test", 44100.0, 512);
    EXPECT_EQ (device.getAvailableSampleRates(), juce::Array<double> { 44100.0 });
    EXPECT_EQ (device.getAvailableBufferSizes(), juce::Array<int> { 512 });
    EXPECT_EQ (device.open ({}, juce::BigInteger (1), 96000.0, 64), juce::String());
    EXPECT_EQ (device.getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device.getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (device.getOutputChannelNames(), juce::StringArray ({ "L", "R" }));
    EXPECT_EQ (device.getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_TRUE (device.isOpen());
    EXPECT_FALSE (device.isPlaying());
}

TEST (AudioSwitchTestType, DevicesFollowTheirType)
{
    AudioSwitchTestType type ("ASIO");
    type.forcedBufferSize = 1024;
    {
        std::unique_ptr<juce::AudioIODevice> device (type.createDevice ("Elsewhere", {}));
        EXPECT_EQ (type.devicesCreated, 1);
        EXPECT_EQ (type.liveDevices, 1);
        EXPECT_EQ (type.getIndexOfDevice (device.get(), false), -1);
        EXPECT_EQ (device->open ({}, juce::BigInteger (3), 48000.0, 512), juce::String());
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024);
        EXPECT_EQ (type.lastRequestedBufferSize, 512);
        EXPECT_TRUE (device->showControlPanel());
        EXPECT_EQ (type.controlPanelOpens, 1);

        type.openError = "Nope";
        EXPECT_EQ (device->open ({}, juce::BigInteger (3), 96000.0, 256), "Nope");
        EXPECT_FALSE (device->isOpen());
        EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
    }
    EXPECT_EQ (type.liveDevices, 0);

    AudioSwitchTestType lower ("asio");
    std::unique_ptr<juce::AudioIODevice> device (lower.createDevice ("Working", {}));
    EXPECT_FALSE (device->hasControlPanel());
    EXPECT_EQ (lower.getIndexOfDevice (device.get(), false), 0);
}

namespace
{
// Counts what a started headless device hands its callback, on the device's own thread.
struct ClockProbe final : juce::AudioIODeviceCallback
{
    void audioDeviceAboutToStart (juce::AudioIODevice* d) override
    {
        ++starts;
        startedWithBlocks = blocks.load();
        device = d;
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        timespec cpu {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &cpu);
        const double cpuSeconds = (double) cpu.tv_sec + (double) cpu.tv_nsec * 1.0e-9;
        if (blocks.load() == 0)
            firstCpuSeconds = cpuSeconds;
        lastCpuSeconds = cpuSeconds;
        callbackThread = std::this_thread::get_id();
        if (const auto n = (size_t) blocks.load(); n < startTimes.size())
            startTimes[n] = std::chrono::steady_clock::now();

        if (numInputs != 0 || numOutputs != 2 || numSamples != expectedSamples)
            ++malformed;
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel][0] != 0.0f || outputs[channel][numSamples - 1] != 0.0f)
                ++dirty; // each block starts silent, whatever the last one wrote
        for (int channel = 0; channel < numOutputs; ++channel)
            juce::FloatVectorOperations::fill (outputs[channel], 0.5f, numSamples);

        // An uneven callback: a late block must not push every later one back.
        if (blocks.load() % 7 == 3)
            std::this_thread::sleep_for (std::chrono::milliseconds (4));
        ++blocks;
    }

    void audioDeviceStopped() override { ++stops; }

    int expectedSamples = 0;
    std::atomic<int> blocks { 0 }, malformed { 0 }, dirty { 0 }, starts { 0 }, stops { 0 };
    int startedWithBlocks = -1;
    juce::AudioIODevice* device = nullptr;
    std::thread::id callbackThread;
    double firstCpuSeconds = 0.0, lastCpuSeconds = 0.0;
    std::array<std::chrono::steady_clock::time_point, 1000> startTimes {};
};

// How far the clock of the blocks' starts drifts from the given period, in ms per stretch of 15
// blocks: the median growth, from one stretch to the next, of the least lateness of a block in the
// stretch behind its place on that clock. A busy machine delays some blocks but not every one of a
// stretch, and a clock that fell so far behind that it skipped ahead moves one stretch only; a
// clock that drifts moves every stretch.
double driftPerStretchMs (const ClockProbe& probe, int blocks, double periodMs)
{
    constexpr int stretch = 15;
    std::vector<double> least;
    for (int first = 1; first + stretch <= blocks; first += stretch)
    {
        double lateness = 1.0e9;
        for (int n = first; n < first + stretch; ++n)
        {
            const auto since = std::chrono::duration<double, std::milli> (probe.startTimes[(size_t) n] - probe.startTimes[0]).count();
            lateness = std::min (lateness, since - n * periodMs);
        }
        least.push_back (lateness);
    }
    std::vector<double> growth;
    for (size_t i = 1; i < least.size(); ++i)
        growth.push_back (least[i] - least[i - 1]);
    std::nth_element (growth.begin(), growth.begin() + (long) growth.size() / 2, growth.end());
    return growth[growth.size() / 2];
}
} // namespace

TEST (HeadlessAudioDevice, StartedItCallsBackOnAClockWithoutDriftAndSleepsBetweenBlocks)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480; // 10 ms
    HeadlessAudioDevice device ("Clocked", "Headless", rate, block);
    ClockProbe probe;
    probe.expectedSamples = block;

    const auto begin = std::chrono::steady_clock::now();
    device.start (&probe);
    EXPECT_EQ (probe.starts.load(), 1);
    EXPECT_EQ (probe.startedWithBlocks, 0) << "the callback is prepared before its first block";
    EXPECT_EQ (probe.device, &device);
    EXPECT_TRUE (device.isPlaying());

    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    const int blocksSeen = probe.blocks.load();
    const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - begin).count();
    device.stop();
    const int blocksAtStop = probe.blocks.load();

    // One block per 10 ms on the clock: the 4 ms stalls every seventh block are absorbed (a clock
    // that waited 10 ms after each block would lose 4 ms every seventh, some 8 ms per stretch of 15
    // blocks). Never ahead of the clock.
    const double periodMs = 1000.0 * block / rate;
    ASSERT_GE (blocksSeen, 60) << "blocks in " << elapsed << " s";
    const double drift = driftPerStretchMs (probe, blocksSeen, periodMs);
    EXPECT_LT (std::abs (drift), 0.3 * periodMs) << "the clock drifts by " << drift << " ms every 15 blocks";
    EXPECT_LE ((double) blocksSeen, elapsed * rate / block + 1.0);
    EXPECT_EQ (probe.malformed.load(), 0);
    EXPECT_EQ (probe.dirty.load(), 0);
    EXPECT_NE (probe.callbackThread, std::this_thread::get_id());

    // The thread sleeps between blocks: a waiting clock costs a small part of one core, a spinning one all of it.
    const double busy = (probe.lastCpuSeconds - probe.firstCpuSeconds) / elapsed;
    EXPECT_LT (busy, 0.1) << "the clock thread spins";

    EXPECT_FALSE (device.isPlaying());
    EXPECT_EQ (probe.stops.load(), 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (probe.blocks.load(), blocksAtStop) << "no block after stop() returned";

    device.stop(); // a second stop is harmless
    EXPECT_EQ (probe.stops.load(), 1);

    // Restartable, as the device manager does after a setup change.
    device.start (&probe);
    EXPECT_EQ (probe.starts.load(), 2);
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    device.close();
    EXPECT_GT (probe.blocks.load(), blocksAtStop);
    EXPECT_EQ (probe.stops.load(), 2);
}

TEST (HeadlessAudioDevice, PulledOfflineItRunsNoThread)
{
    HeadlessAudioDevice device ("Offline", "Headless", 48000.0, 512);
    ClockProbe probe;
    probe.expectedSamples = 512;
    probe.audioDeviceAboutToStart (&device); // what an offline render does instead of start()
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (probe.blocks.load(), 0);
    EXPECT_FALSE (device.isPlaying());
}

// The test runs leave JACK out (VELMORA_NO_JACK): libjack's shared metadata database stays locked
// for every later process when one is killed inside it, which the suites do on purpose.
// The settings page asks for the types before the device is restored: the same list either way.
TEST_F (EngineDeviceTest, NoJackLeavesTheJackTypeOut)
{
    ScopedEnv noJack ("VELMORA_NO_JACK", "1");
    AudioEngine engine (false);
    auto typeNames = [&engine]
    {
        juce::StringArray names;
        for (auto* type : engine.getDeviceTypes())
            names.add (type->getTypeName());
        return names;
    };

    const auto before = typeNames();
    engine.restoreAudioDevice();
    const auto after = typeNames();
    EXPECT_EQ (before, after);
    EXPECT_FALSE (after.contains ("JACK")) << after.joinIntoString (", ");
    EXPECT_TRUE (after.contains ("ALSA")) << after.joinIntoString (", ");
    EXPECT_EQ (after.size(), engine.getDeviceManager().getAvailableDeviceTypes().size());
    EXPECT_TRUE (engine.getLastDeviceError().isEmpty()) << engine.getLastDeviceError();
}
