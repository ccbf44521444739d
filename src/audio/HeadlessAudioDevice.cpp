#include "audio/HeadlessAudioDevice.h"

#include "core/Localisation.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

// The clock thread of a started device. Block n is due at origin + n * period; the thread sleeps
// until that deadline (a stop wakes it at once). After a long stall (the machine was suspended,
// a debugger held the process) the schedule restarts from now instead of racing through the
// missed blocks, as a sound card would drop them.
class HeadlessAudioDevice::Clock final : private juce::Thread
{
public:
    Clock (HeadlessAudioDevice& d, juce::AudioIODeviceCallback& cb)
        : juce::Thread ("Headless audio clock"), device (d), callback (cb), buffer (2, d.block)
    {
    }

    ~Clock() override { finish(); }

    void begin()
    {
        juce::Thread::RealtimeOptions options;
        options.priority = 8;
        if (! startRealtimeThread (options))
            startThread (juce::Thread::Priority::highest); // no real-time rights for this user
    }

    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            exitRequested = true;
        }
        wake.notify_all();
        stopThread (-1);
    }

    bool isRunning() const { return isThreadRunning(); }

private:
    using Clocked = std::chrono::steady_clock;
    static constexpr std::int64_t maxBlocksBehind = 8;

    void run() override
    {
        const auto period = std::chrono::duration<double> ((double) device.block / device.rate);
        auto origin = Clocked::now();
        std::int64_t blocksDone = 0;
        float* outputs[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

        for (;;)
        {
            for (auto* channel : outputs) // not buffer.clear(): the callback writes behind the buffer's back
                juce::FloatVectorOperations::clear (channel, device.block);
            callback.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, device.block, {});
            ++blocksDone;

            auto deadline = origin + std::chrono::duration_cast<Clocked::duration> (period * (double) blocksDone);
            const auto now = Clocked::now();
            if (now - deadline > std::chrono::duration_cast<Clocked::duration> (period * (double) maxBlocksBehind))
            {
                origin = now;
                blocksDone = 0;
                deadline = now;
            }

            std::unique_lock<std::mutex> lock (mutex);
            if (wake.wait_until (lock, deadline, [this] { return exitRequested; }))
                return;
        }
    }

    HeadlessAudioDevice& device;
    juce::AudioIODeviceCallback& callback;
    juce::AudioBuffer<float> buffer;
    std::mutex mutex;
    std::condition_variable wake;
    bool exitRequested = false;
};

HeadlessAudioDevice::HeadlessAudioDevice (const juce::String& deviceName, const juce::String& typeName,
                                          double sampleRate, int blockSize)
    : juce::AudioIODevice (deviceName, typeName), rate (sampleRate), block (blockSize)
{
}

HeadlessAudioDevice::~HeadlessAudioDevice()
{
    stop();
}

void HeadlessAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (clock != nullptr || callback == nullptr)
        return;
    callback->audioDeviceAboutToStart (this);
    startedCallback = callback;
    clock = std::make_unique<Clock> (*this, *callback);
    clock->begin();
}

void HeadlessAudioDevice::stop()
{
    if (clock == nullptr)
        return;
    clock->finish();
    clock.reset();
    if (auto* callback = std::exchange (startedCallback, nullptr))
        callback->audioDeviceStopped();
}

bool HeadlessAudioDevice::isPlaying()
{
    return clock != nullptr && clock->isRunning();
}

juce::StringArray HeadlessAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int HeadlessAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* HeadlessAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    return new HeadlessAudioDevice (deviceName, typeName, 48000.0, 512);
}

juce::String displayedAudioDeviceName (const juce::String& deviceName)
{
    return deviceName == HeadlessAudioDeviceType::deviceName ? uiText ("Headless output", "ヘッドレス出力") : deviceName;
}

juce::String displayedAudioDeviceTypeName (const juce::String& typeName)
{
    return typeName == HeadlessAudioDeviceType::typeName ? uiText ("Headless", "ヘッドレス") : typeName;
}
