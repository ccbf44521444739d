#include "audio/AsioAudioDevice.h"
#include "audio/AsioResetSmoke.h"
#include "audio/AudioEngine.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>

namespace smoke = juce::ZervAsioResetSmoke;

namespace
{
struct CapturingLogger final : juce::Logger
{
    juce::StringArray lines;
    void logMessage (const juce::String& message) override { lines.add (message); }
};

class AsioDriverResetTest : public ::testing::Test
{
protected:
    AsioDriverResetTest()
    {
        smoke::driverState() = smoke::DriverState {};
        previousLogger = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (&logger);
    }

    ~AsioDriverResetTest() override
    {
        device.reset();
        juce::Logger::setCurrentLogger (previousLogger);
        EXPECT_EQ (smoke::driverState().liveDrivers, 0) << "every driver the device made is released";
    }

    void openAt (double rate, int size)
    {
        smoke::driverState().pendingRate = rate;
        smoke::driverState().pendingBufferSize = size;
        juce::BigInteger outputs;
        outputs.setRange (0, 2, true);
        device = std::make_unique<ASIOAudioIODevice> (nullptr, "Zerv ASIO fixture", juce::Uuid::null(), 1, &smoke::createDriver);
        ASSERT_EQ (device->open ({}, outputs, rate, size), "");
        device->start (&callback);
        ASSERT_EQ (callback.starts, 1);
    }

    void driverMovesTo (double rate, int size)
    {
        smoke::driverState().pendingRate = rate;
        smoke::driverState().pendingBufferSize = size;
    }

    smoke::Driver& driver() { return *dynamic_cast<smoke::Driver*> (device->getDriver()); }

    juce::ScopedJuceInitialiser_GUI gui;
    CapturingLogger logger;
    juce::Logger* previousLogger = nullptr;
    smoke::Callback callback;
    std::unique_ptr<ASIOAudioIODevice> device;
};

TEST_F (AsioDriverResetTest, ResetFollowsTheDriversNewRateAndBufferSize)
{
    struct Case { double rate; int size; const char* logLine; };
    const Case cases[] = {
        { 44100.0, 256, "[ASIO] Driver reset result: SR=44100.0 BS=256 error=" },
        { 96000.0, 1024, "[ASIO] Driver reset result: SR=96000.0 BS=1024 error=" },
        { 48000.0, 64, "[ASIO] Driver reset result: SR=48000.0 BS=64 error=" },
        { 48000.0, 2048, "[ASIO] Driver reset result: SR=48000.0 BS=2048 error=" },
        { 48000.0, 2048, "[ASIO] Driver reset result: SR=48000.0 BS=2048 error=" }, // a reset without change
    };

    openAt (48000.0, 1024);
    int createCalls = smoke::driverState().createBuffersCalls;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.logLine);
        driverMovesTo (c.rate, c.size);
        device->resetRequest();
        device->timerCallback();

        EXPECT_TRUE (device->isOpen());
        EXPECT_EQ (device->getLastError(), "");
        EXPECT_EQ (callback.lastBufferSize, c.size);
        EXPECT_EQ (callback.lastRate, c.rate);
        EXPECT_EQ (smoke::driverState().staleRateWrites, 0) << "the old rate is never written back";
        EXPECT_EQ (smoke::driverState().staleBuffers, 0) << "no buffers of the old size";
        EXPECT_EQ (smoke::driverState().createBuffersCalls, ++createCalls) << "one reload per reset";
        EXPECT_EQ (logger.lines.strings.getLast(), c.logLine);

        // One block of the callback's samples per half, guard floats untouched.
        for (int half = 0; half < 2; ++half)
        {
            driver().callbacks.bufferSwitch (half, 0);
            for (const auto& channel : driver().buffers)
            {
                const auto& floats = channel[half];
                ASSERT_EQ (floats.size(), (size_t) c.size + 16);
                EXPECT_EQ (floats[(size_t) c.size - 1], 0.125f);
                EXPECT_EQ (floats[(size_t) c.size], -9.0f);
            }
        }
    }
    EXPECT_EQ (callback.starts, 1 + (int) std::size (cases));
    EXPECT_EQ (callback.stops, (int) std::size (cases));
}

TEST_F (AsioDriverResetTest, FailedReloadLeavesTheStreamStoppedAndReportsIt)
{
    openAt (48000.0, 512);
    smoke::driverState().failNextLoad = true;
    device->resetRequest();
    device->timerCallback();

    EXPECT_FALSE (device->isOpen());
    EXPECT_EQ (device->getDriver(), nullptr);
    EXPECT_EQ (device->getLastError(), "Can't reload ASIO driver");
    EXPECT_EQ (callback.starts, 1) << "not restarted";
    EXPECT_EQ (callback.errors, juce::StringArray ({ "Can't reload ASIO driver" }));
    EXPECT_TRUE (logger.lines.strings.getLast().startsWith ("[ASIO] Driver reset result: SR="));
    EXPECT_TRUE (logger.lines.strings.getLast().endsWith (" error=Can't reload ASIO driver"));

    // A later open by the device manager starts from the normal sequence.
    smoke::driverState().failNextLoad = false;
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    EXPECT_EQ (device->open ({}, outputs, 48000.0, 512), "");
    EXPECT_TRUE (device->isOpen());
}

TEST_F (AsioDriverResetTest, DriverMessagesScheduleTheRestartAndAnOpenPanelDefersIt)
{
    openAt (48000.0, 512);
    driverMovesTo (44100.0, 256);

    // While the driver's panel shows, the restart only re-arms itself every 100 ms.
    bool deferred = false;
    driver().whilePanelShows = [&]
    {
        device->timerCallback();
        deferred = device->getCurrentSampleRate() == 48000.0;
    };
    const int createsBefore = smoke::driverState().createBuffersCalls;
    EXPECT_TRUE (device->showControlPanel());
    EXPECT_TRUE (deferred);
    EXPECT_EQ (smoke::driverState().createBuffersCalls, createsBefore);

    // The re-armed timer fires once the panel is closed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    EXPECT_EQ (callback.lastRate, 44100.0);
    EXPECT_EQ (callback.lastBufferSize, 256);

    // A reset message from the driver restarts the device 500 ms later.
    driverMovesTo (96000.0, 128);
    EXPECT_EQ (driver().callbacks.asioMessage (asio::resetRequest, 0, nullptr, nullptr), 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (callback.lastRate, 44100.0) << "not before 500 ms";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_EQ (callback.lastRate, 96000.0);
    EXPECT_EQ (callback.lastBufferSize, 128);
}

TEST_F (AsioDriverResetTest, WithoutAFactoryThereIsNoSystemDriverHere)
{
    ASIOAudioIODevice noFactory (nullptr, "Registered driver", juce::Uuid::null(), 2, nullptr);
    EXPECT_EQ (noFactory.getDriver(), nullptr);
    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    EXPECT_EQ (noFactory.open ({}, outputs, 48000.0, 512), "No such device");
    EXPECT_FALSE (noFactory.isOpen());

    smoke::driverState().failNextLoad = true;
    ASIOAudioIODevice failingFactory (nullptr, "Zerv ASIO fixture", juce::Uuid::null(), 2, &smoke::createDriver);
    EXPECT_EQ (failingFactory.open ({}, outputs, 48000.0, 512), "No such device");
}

TEST_F (AsioDriverResetTest, OpenPicksASupportedRateAndThePreferredSizeWhenAskedFor)
{
    device = std::make_unique<ASIOAudioIODevice> (nullptr, "Zerv ASIO fixture", juce::Uuid::null(), 1, &smoke::createDriver);
    EXPECT_EQ (device->getOutputChannelNames(), juce::StringArray ({ "Fixture out", "Fixture out" }));
    EXPECT_EQ (device->getAvailableSampleRates(), juce::Array<double> ({ 44100.0, 48000.0, 96000.0 }));

    juce::BigInteger outputs;
    outputs.setBit (1);
    EXPECT_EQ (device->open ({}, outputs, 22050.0, 0), "");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0) << "an unsupported rate falls back to the first supported";
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 1024) << "size 0 takes the preferred size";
    EXPECT_EQ (smoke::driverState().staleRateWrites, 1) << "the fallback rate was set on the driver";
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 1);
}

TEST (AsioDeviceList, LinuxOffersNoAsioDeviceType)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AudioEngine engine (false);
    for (auto* type : engine.getDeviceTypes())
        EXPECT_NE (type->getTypeName(), "ASIO");
}

TEST (AsioResetSmoke, FullSelfTestPasses)
{
    juce::ScopedJuceInitialiser_GUI gui;
    testing::internal::CaptureStdout();
    const bool passed = juce::runZervAsioResetSmoke();
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE (passed) << output;
    EXPECT_NE (output.find ("PASS native ASIO reset -> 256 samples / 44100 Hz; stale buffers=0 stale rate writes=0"), std::string::npos) << output;
    EXPECT_NE (output.find ("PASS native ASIO reload failure leaves stream stopped"), std::string::npos) << output;
    EXPECT_NE (output.find ("Native ASIO reset smoke: PASS (in-memory driver; no hardware)"), std::string::npos) << output;
    EXPECT_EQ (output.find ("FAIL"), std::string::npos) << output;
}

// The run must be able to fail: each row seeds or breaks one thing and names the lines it must print.
TEST (AsioResetSmoke, SeededFaultsFailTheRun)
{
    struct Row
    {
        const char* what;
        std::function<void (smoke::DriverState&)> seed;
        const char* caseLinePrefix;   // every one of the six case lines starts with it
        const char* caseLineSuffix;   // ... and ends with it
        const char* reloadLine;       // null: the reload-failure case must not run
    };
    const Row rows[] = {
        { "no driver loads from the first open", [] (auto& s) { s.failNextLoad = true; },
          "FAIL native ASIO reset -> ", "", nullptr },
        { "one stale rate write counted before the run", [] (auto& s) { s.staleRateWrites = 1; },
          "FAIL native ASIO reset -> ", "stale rate writes=1", nullptr },
        { "one live driver left over", [] (auto& s) { s.liveDrivers = 1; },
          "PASS native ASIO reset -> ", "stale buffers=0 stale rate writes=0",
          "PASS native ASIO reload failure leaves stream stopped" },
    };

    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        smoke::DriverState start;
        row.seed (start);

        testing::internal::CaptureStdout();
        const bool passed = smoke::run (start);
        const auto lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());

        EXPECT_FALSE (passed);
        ASSERT_EQ (lines.size(), row.reloadLine != nullptr ? 8 : 7) << lines.joinIntoString ("\n");
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_TRUE (lines[i].startsWith (row.caseLinePrefix)) << lines[i];
            EXPECT_TRUE (lines[i].endsWith (row.caseLineSuffix)) << lines[i];
        }
        if (row.reloadLine != nullptr)
            EXPECT_EQ (lines[6], row.reloadLine);
        EXPECT_EQ (lines[lines.size() - 1], "Native ASIO reset smoke: FAIL (in-memory driver; no hardware)");
    }
    smoke::driverState() = smoke::DriverState {};
}

class AsioResetSmokeCase : public AsioDriverResetTest
{
};

// A host that writes past the block into a buffer half overwrites a guard float: the case fails.
TEST_F (AsioResetSmokeCase, AnOverwrittenGuardFloatFailsTheCase)
{
    openAt (48000.0, 1024);
    driverMovesTo (44100.0, 256);
    device->resetRequest();
    device->timerCallback();

    struct Row
    {
        int channel, half;
        size_t index; // into the half's vector: 256 is the first guard float, 271 the last
        bool expected;
    };
    const Row rows[] = { { 0, 0, 0, true }, { 0, 0, 256, false }, { 1, 1, 271, false }, { 1, 0, 263, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "channel " << row.channel << " half " << row.half << " float " << row.index);
        auto& floats = driver().buffers[row.channel][row.half];
        ASSERT_EQ (floats.size(), 272u);
        const float kept = floats[row.index];
        if (row.index >= 256)
            floats[row.index] = 0.125f;
        EXPECT_EQ (smoke::checkResetCase (*device, callback, 256, 44100.0), row.expected);
        floats[row.index] = kept;
    }
}
} // namespace
