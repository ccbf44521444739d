#include "audio/AsioResetSmoke.h"

#include "audio/AsioAudioDevice.h"

#include <cstdio>
#include <cstring>

namespace juce::ZervAsioResetSmoke
{
DriverState& driverState()
{
    static DriverState state;
    return state;
}

Driver::Driver()
{
    ++driverState().liveDrivers;
}

Driver::~Driver()
{
    --driverState().liveDrivers;
}

long Driver::release()
{
    delete this;
    return 0;
}

long Driver::init (void*)
{
    auto& state = driverState();
    state.currentBufferSize = state.pendingBufferSize;
    state.currentRate = state.pendingRate;
    return 1;
}

void Driver::getDriverName (char* name)
{
    std::strcpy (name, "Zerv ASIO fixture");
}

asio::Error Driver::start()
{
    // The first buffer switch on the caller's thread: the device sees it start at once.
    if (callbacks.bufferSwitch != nullptr)
        callbacks.bufferSwitch (0, 0);
    return asio::ok;
}

asio::Error Driver::getChannels (long* numInputs, long* numOutputs)
{
    *numInputs = 0;
    *numOutputs = 2;
    return asio::ok;
}

asio::Error Driver::getLatencies (long* inputLatency, long* outputLatency)
{
    *inputLatency = 0;
    *outputLatency = driverState().currentBufferSize;
    return asio::ok;
}

asio::Error Driver::getBufferSize (long* minSize, long* maxSize, long* preferredSize, long* granularity)
{
    *minSize = 64;
    *maxSize = 2048;
    *preferredSize = driverState().currentBufferSize;
    *granularity = -1;
    return asio::ok;
}

asio::Error Driver::canSampleRate (double rate)
{
    return (rate == 44100.0 || rate == 48000.0 || rate == 96000.0) ? asio::ok : asio::noClock;
}

asio::Error Driver::getSampleRate (double* rate)
{
    *rate = driverState().currentRate;
    return asio::ok;
}

asio::Error Driver::setSampleRate (double rate)
{
    auto& state = driverState();
    if (rate != state.pendingRate)
        ++state.staleRateWrites;
    state.currentRate = rate;
    return asio::ok;
}

asio::Error Driver::getClockSources (asio::ClockSource*, long* numSources)
{
    *numSources = 0;
    return asio::ok;
}

asio::Error Driver::getChannelInfo (asio::ChannelInfo* info)
{
    info->isActive = 1;
    info->type = asio::float32LSB;
    std::strcpy (info->name, "Fixture out");
    return asio::ok;
}

asio::Error Driver::createBuffers (asio::BufferInfo* infos, long numChannels, long bufferSize,
                                   const asio::Callbacks* hostCallbacks)
{
    auto& state = driverState();
    ++state.createBuffersCalls;
    if (bufferSize != state.currentBufferSize)
        ++state.staleBuffers;

    callbacks = hostCallbacks != nullptr ? *hostCallbacks : asio::Callbacks {};
    lastBufferSize = bufferSize;

    for (long i = 0; i < numChannels && i < 2; ++i)
        for (int half = 0; half < 2; ++half)
        {
            auto& vector = buffers[i][half];
            vector.assign ((size_t) bufferSize + 16, -9.0f);
            infos[i].buffers[half] = vector.data();
        }
    return asio::ok;
}

asio::Error Driver::disposeBuffers()
{
    callbacks = {};
    return asio::ok;
}

asio::Error Driver::controlPanel()
{
    ++driverState().controlPanelCalls;
    if (whilePanelShows)
        whilePanelShows();
    return asio::ok;
}

AsioDriver* createDriver()
{
    if (driverState().failNextLoad)
        return nullptr;
    return new Driver();
}

void Callback::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                 int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::fill (outputs[channel], 0.125f, numSamples);
}

void Callback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    ++starts;
    lastBufferSize = device->getCurrentBufferSizeSamples();
    lastRate = device->getCurrentSampleRate();
}

namespace
{
bool halfHoldsOneBlock (const Driver& driver, int half, long blockSize)
{
    for (const auto& channel : driver.buffers)
    {
        const auto& floats = channel[half];
        if ((long) floats.size() < blockSize)
            return false;
        for (size_t i = 0; i < floats.size(); ++i)
            if (floats[i] != ((long) i < blockSize ? 0.125f : -9.0f))
                return false;
    }
    return true;
}

} // namespace

bool checkResetCase (ASIOAudioIODevice& device, const Callback& callback, int size, double rate)
{
    auto* driver = dynamic_cast<Driver*> (device.getDriver());
    if (driver == nullptr || ! device.isOpen())
        return false;
    if (callback.lastBufferSize != size || callback.lastRate != rate)
        return false;
    const auto& state = driverState();
    if (state.staleBuffers != 0 || state.staleRateWrites != 0)
        return false;
    if (driver->lastBufferSize != size || driver->callbacks.bufferSwitch == nullptr)
        return false;

    for (int half = 0; half < 2; ++half)
    {
        driver->callbacks.bufferSwitch (half, 0);
        if (! halfHoldsOneBlock (*driver, half, size))
            return false;
    }
    return true;
}

bool run()
{
    return run (DriverState {});
}

bool run (const DriverState& start)
{
    driverState() = start;

    Callback callback;
    auto device = std::make_unique<ASIOAudioIODevice> (nullptr, "Zerv ASIO fixture", juce::Uuid::null(), 0, &createDriver);

    juce::BigInteger outputs;
    outputs.setRange (0, 2, true);
    const bool openPassed = device->open ({}, outputs, 48000.0, 1024).isEmpty();
    device->start (&callback);

    struct Case { int size; double rate; };
    const Case cases[] = { { 512, 48000.0 }, { 256, 44100.0 }, { 1024, 96000.0 },
                           { 512, 48000.0 }, { 64, 48000.0 }, { 2048, 48000.0 } };

    bool allPassed = openPassed;
    for (const auto& c : cases)
    {
        auto& state = driverState();
        state.pendingBufferSize = c.size;
        state.pendingRate = c.rate;

        device->resetRequest();
        device->timerCallback();

        const bool passed = checkResetCase (*device, callback, c.size, c.rate);
        allPassed = allPassed && passed;
        std::printf ("%s native ASIO reset -> %d samples / %.0f Hz; stale buffers=%d stale rate writes=%d\n",
                     passed ? "PASS" : "FAIL", c.size, c.rate, state.staleBuffers, state.staleRateWrites);
    }

    if (allPassed)
    {
        const int startsBefore = callback.starts;
        driverState().failNextLoad = true;
        device->resetRequest();
        device->timerCallback();

        const bool passed = ! device->isOpen() && callback.starts == startsBefore && device->getLastError().isNotEmpty();
        allPassed = passed;
        std::printf ("%s native ASIO reload failure leaves stream stopped\n", passed ? "PASS" : "FAIL");
    }

    device.reset();
    allPassed = allPassed && driverState().liveDrivers == 0;
    std::printf ("Native ASIO reset smoke: %s (in-memory driver; no hardware)\n", allPassed ? "PASS" : "FAIL");
    std::fflush (stdout);
    return allPassed;
}
} // namespace juce::ZervAsioResetSmoke

namespace juce
{
bool runZervAsioResetSmoke()
{
    return ZervAsioResetSmoke::run();
}
} // namespace juce
