#include "platform/MidiDeviceAccess.h"

#include "platform/TimedMidiSender.h"

namespace
{
class SystemOutputPort final : public MidiOutputPort
{
public:
    // The timed queue is ours rather than JUCE's background thread: JUCE's allocates a record per
    // message on the calling (audio) thread; ours has its room reserved here.
    explicit SystemOutputPort (std::unique_ptr<juce::MidiOutput> device)
        : output (std::move (device)), sender ([this] (const juce::MidiMessage& m) { output->sendMessageNow (m); })
    {
    }

    juce::String getName() const override { return output->getName(); }
    juce::String getIdentifier() const override { return output->getIdentifier(); }
    void startSendingThread() override { sender.start(); }
    void stopSendingThread (int timeoutMs) override { sender.stop (timeoutMs); }
    bool isSendingThreadRunning() const override { return sender.isRunning(); }
    void discardPendingMessages() override { sender.discardPending(); }
    void sendNow (const juce::MidiMessage& message) override { output->sendMessageNow (message); }

    void sendBlockAt (const juce::MidiBuffer& buffer, double startMs, double sampleRate) override
    {
        sender.queueBlock (buffer, startMs, sampleRate);
    }

private:
    std::unique_ptr<juce::MidiOutput> output;
    velmora::platform::TimedMidiSender sender; // declared last: its thread stops before the device goes
};

bool sameDevices (const juce::Array<juce::MidiDeviceInfo>& a, const juce::Array<juce::MidiDeviceInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.getReference (i) != b.getReference (i))
            return false;
    return true;
}

class SystemMidiDeviceAccess final : public MidiDeviceAccess, private juce::Timer
{
public:
    explicit SystemMidiDeviceAccess (juce::AudioDeviceManager* dm) : deviceManager (dm) {}
    ~SystemMidiDeviceAccess() override { stopTimer(); }

    bool canUseInputs() const override { return deviceManager != nullptr; }

    juce::Array<juce::MidiDeviceInfo> getInputDevices() const override { return juce::MidiInput::getAvailableDevices(); }
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() const override { return juce::MidiOutput::getAvailableDevices(); }

    void setInputEnabled (const juce::String& identifier, bool enabled) override
    {
        if (deviceManager != nullptr)
            deviceManager->setMidiInputDeviceEnabled (identifier, enabled);
    }

    bool isInputEnabled (const juce::String& identifier) const override
    {
        return deviceManager != nullptr && deviceManager->isMidiInputDeviceEnabled (identifier);
    }

    void addInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        if (deviceManager != nullptr)
            deviceManager->addMidiInputDeviceCallback (identifier, callback);
    }

    void removeInputCallback (const juce::String& identifier, juce::MidiInputCallback* callback) override
    {
        if (deviceManager != nullptr)
            deviceManager->removeMidiInputDeviceCallback (identifier, callback);
    }

    void setDeviceListChangedCallback (std::function<void()> callback) override
    {
        changed = std::move (callback);
        if (changed)
        {
            primed = false; // the first poll only records the lists
            startTimer (1000);
        }
        else
        {
            stopTimer();
        }
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& identifier) override
    {
        auto device = juce::MidiOutput::openDevice (identifier);
        if (device == nullptr)
            return nullptr;
        return std::make_unique<SystemOutputPort> (std::move (device));
    }

private:
    void timerCallback() override
    {
        auto inputs = getInputDevices();
        auto outputs = getOutputDevices();
        const bool same = sameDevices (inputs, lastInputs) && sameDevices (outputs, lastOutputs);
        if (same && primed)
            return;
        const bool report = primed;
        primed = true;
        lastInputs = std::move (inputs);
        lastOutputs = std::move (outputs);
        if (report && changed)
            changed();
    }

    juce::AudioDeviceManager* deviceManager;
    std::function<void()> changed;
    bool primed = false;
    juce::Array<juce::MidiDeviceInfo> lastInputs, lastOutputs;
};
} // namespace

std::unique_ptr<MidiDeviceAccess> createSystemMidiDeviceAccess (juce::AudioDeviceManager* deviceManager)
{
    return std::make_unique<SystemMidiDeviceAccess> (deviceManager);
}
