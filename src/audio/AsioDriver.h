#pragma once

// The driver side of an ASIO device, in the program's own terms: the operations a host calls
// on a loaded driver, in the driver interface's order. Windows drivers are reached through the
// system's registration; on other platforms only an injected factory supplies drivers.

namespace asio
{
using Error = long;

constexpr Error ok = 0;
constexpr Error notPresent = -1000;
constexpr Error hardwareMalfunction = -999;
constexpr Error invalidParameter = -998;
constexpr Error invalidMode = -997;
constexpr Error noClock = -995;
constexpr Error noMemory = -994;

// Sample types of channel info.
constexpr long int32LSB = 18;
constexpr long float32LSB = 19;

// Selectors of the driver's message callback.
constexpr long selectorSupported = 1;
constexpr long engineVersion = 2;
constexpr long resetRequest = 3;
constexpr long bufferSizeChange = 4;
constexpr long resyncRequest = 5;
constexpr long latenciesChanged = 6;

struct BufferInfo
{
    long isInput = 0;
    long channelNum = 0;
    void* buffers[2] = { nullptr, nullptr };
};

struct ChannelInfo
{
    long channel = 0;
    long isInput = 0;
    long isActive = 0;
    long channelGroup = 0;
    long type = 0;
    char name[32] = {};
};

struct ClockSource
{
    long index = 0;
    long associatedChannel = -1;
    long associatedGroup = -1;
    long isCurrentSource = 0;
    char name[32] = {};
};

// Host callbacks handed to createBuffers. Plain functions, as drivers call them from their own
// threads without any context: the device tells its instances apart by slot number.
struct Callbacks
{
    void (*bufferSwitch) (long bufferIndex, long directProcess) = nullptr;
    void (*sampleRateDidChange) (double newRate) = nullptr;
    long (*asioMessage) (long selector, long value, void* message, double* opt) = nullptr;
    void* (*bufferSwitchTimeInfo) (void* timeInfo, long bufferIndex, long directProcess) = nullptr;
};
} // namespace asio

class AsioDriver
{
public:
    // Drivers are released, never deleted by the host: release destroys the object.
    virtual long release() = 0;

    virtual long init (void* systemHandle) = 0;
    virtual void getDriverName (char* name) = 0;      // up to 32 bytes
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage (char* message) = 0; // up to 124 bytes
    virtual asio::Error start() = 0;
    virtual asio::Error stop() = 0;
    virtual asio::Error getChannels (long* numInputs, long* numOutputs) = 0;
    virtual asio::Error getLatencies (long* inputLatency, long* outputLatency) = 0;
    virtual asio::Error getBufferSize (long* minSize, long* maxSize, long* preferredSize, long* granularity) = 0;
    virtual asio::Error canSampleRate (double rate) = 0;
    virtual asio::Error getSampleRate (double* rate) = 0;
    virtual asio::Error setSampleRate (double rate) = 0;
    virtual asio::Error getClockSources (asio::ClockSource* sources, long* numSources) = 0;
    virtual asio::Error setClockSource (long index) = 0;
    virtual asio::Error getSamplePosition (long long* samplePosition, long long* timeStamp) = 0;
    virtual asio::Error getChannelInfo (asio::ChannelInfo* info) = 0;
    virtual asio::Error createBuffers (asio::BufferInfo* infos, long numChannels, long bufferSize,
                                       const asio::Callbacks* callbacks) = 0;
    virtual asio::Error disposeBuffers() = 0;
    virtual asio::Error controlPanel() = 0;
    virtual asio::Error future (long selector, void* options) = 0;
    virtual asio::Error outputReady() = 0;

protected:
    virtual ~AsioDriver() = default;
};

// Returns a new driver, or null when it cannot provide one. The device takes ownership and
// releases the driver as it would release one created by the system.
using AsioDriverFactory = AsioDriver* (*)();
