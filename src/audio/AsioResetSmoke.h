#pragma once

#include "audio/AsioDriver.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

class ASIOAudioIODevice;

// The in-memory ASIO driver and test callback of the ASIO reset self-test, shared with the
// unit tests. The driver keeps no state of its own beyond its buffers: what a driver "is set to"
// lives in one process-wide record, because the device creates and releases drivers itself.
namespace juce::ZervAsioResetSmoke
{
struct DriverState
{
    int currentBufferSize = 1024;  // preferred size and output latency
    int pendingBufferSize = 1024;  // adopted by the next init
    double currentRate = 48000.0;
    double pendingRate = 48000.0;  // adopted by the next init; the only rate setSampleRate may get
    int createBuffersCalls = 0;
    int staleBuffers = 0;          // createBuffers calls with a size other than currentBufferSize
    int staleRateWrites = 0;       // setSampleRate calls with a rate other than pendingRate
    int liveDrivers = 0;
    bool failNextLoad = false;
    int controlPanelCalls = 0;
};

DriverState& driverState();

class Driver final : public AsioDriver
{
public:
    Driver();

    long release() override;
    long init (void*) override;
    void getDriverName (char* name) override;
    long getDriverVersion() override { return 1; }
    void getErrorMessage (char* message) override { message[0] = 0; }
    asio::Error start() override;
    asio::Error stop() override { return asio::ok; }
    asio::Error getChannels (long* numInputs, long* numOutputs) override;
    asio::Error getLatencies (long* inputLatency, long* outputLatency) override;
    asio::Error getBufferSize (long* minSize, long* maxSize, long* preferredSize, long* granularity) override;
    asio::Error canSampleRate (double rate) override;
    asio::Error getSampleRate (double* rate) override;
    asio::Error setSampleRate (double rate) override;
    asio::Error getClockSources (asio::ClockSource*, long* numSources) override;
    asio::Error setClockSource (long) override { return asio::ok; }
    asio::Error getSamplePosition (long long*, long long*) override { return asio::ok; }
    asio::Error getChannelInfo (asio::ChannelInfo* info) override;
    asio::Error createBuffers (asio::BufferInfo* infos, long numChannels, long bufferSize,
                               const asio::Callbacks* callbacks) override;
    asio::Error disposeBuffers() override;
    asio::Error controlPanel() override;
    asio::Error future (long, void*) override { return asio::notPresent; }
    asio::Error outputReady() override { return asio::ok; }

    asio::Callbacks callbacks;      // from the last createBuffers
    long lastBufferSize = 0;        // of the last createBuffers
    std::vector<float> buffers[2][2]; // [channel][half], block plus 16 guard floats

    // Run while the control panel "shows" (tests of the reset deferral).
    std::function<void()> whilePanelShows;

private:
    ~Driver() override;
};

// The factory handed to the device: no driver while failNextLoad is set.
AsioDriver* createDriver();

class Callback final : public juce::AudioIODeviceCallback
{
public:
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override { ++stops; }
    void audioDeviceError (const juce::String& message) override { errors.add (message); }

    int starts = 0;
    int stops = 0;
    int lastBufferSize = 0;
    double lastRate = 0.0;
    juce::StringArray errors; // not part of the self-test's verdict
};

// The verdict of one reset case, tested in this order and stopping at the first miss: the device
// holds a Driver and is open, the callback last started at size and rate, no stale buffer or rate
// write was counted, the driver's last buffers are of that size and it holds a buffer switch; then
// each buffer half, rendered once through that switch, holds exactly one block of 0.125 with every
// guard float after it untouched.
bool checkResetCase (ASIOAudioIODevice& device, const Callback& callback, int size, double rate);

// The whole self-test from the given driver state (tests seed faults through it); prints its lines
// on standard output.
bool run (const DriverState& start);
// The same from the start values.
bool run();
} // namespace juce::ZervAsioResetSmoke
