#pragma once

#include "platform/MidiDeviceAccess.h"

#include <functional>
#include <map>
#include <vector>

namespace velmora::test
{
// A MIDI output that records what reaches it.
struct FakeOutputLog
{
    juce::StringArray events;                     // "now:<description>" / "block:<ms>" / "stop"
    std::vector<juce::MidiMessage> sentNow;
    std::vector<std::pair<juce::MidiMessage, double>> scheduled; // message, due time in ms
    std::function<void()> whileNaming;            // runs inside getName (under the engine's device lock)
};

class FakeOutputPort final : public MidiOutputPort
{
public:
    FakeOutputPort (juce::String n, juce::String id, FakeOutputLog& l) : name (std::move (n)), identifier (std::move (id)), log (l) {}

    juce::String getName() const override
    {
        if (log.whileNaming)
            log.whileNaming();
        return name;
    }
    juce::String getIdentifier() const override { return identifier; }
    void startSendingThread() override { running = ! refuseThread; }
    void stopSendingThread (int) override { running = false; log.events.add ("stop"); }
    bool isSendingThreadRunning() const override { return running; }
    void discardPendingMessages() override { log.events.add ("discard"); }
    void sendNow (const juce::MidiMessage& m) override
    {
        log.sentNow.push_back (m);
        log.events.add ("now");
    }
    void sendBlockAt (const juce::MidiBuffer& buffer, double startMs, double sampleRate) override
    {
        for (const auto meta : buffer)
            log.scheduled.emplace_back (meta.getMessage(), startMs + meta.samplePosition * 1000.0 / sampleRate);
        log.events.add ("block");
    }

    bool refuseThread = false;

private:
    juce::String name, identifier;
    FakeOutputLog& log;
    bool running = false;
};

// A device layer the tests feed: devices come and go, enabling can be refused.
class FakeMidiDevices final : public MidiDeviceAccess
{
public:
    bool usable = true;
    juce::Array<juce::MidiDeviceInfo> inputs, outputs;
    juce::StringArray refuseEnable;               // inputs that never become enabled
    juce::StringArray enableOnce;                 // inputs that become enabled once, never again
    juce::StringArray enableLog;                  // "+<id>" / "-<id>" for every request, granted or not
    std::map<juce::String, bool> enabled;
    std::map<juce::String, juce::MidiInputCallback*> callbacks;
    std::map<juce::String, FakeOutputLog> outputLogs;
    bool outputsRefuseThread = false;
    std::function<void()> changed;

    bool canUseInputs() const override { return usable; }
    juce::Array<juce::MidiDeviceInfo> getInputDevices() const override { return inputs; }
    juce::Array<juce::MidiDeviceInfo> getOutputDevices() const override { return outputs; }

    void setInputEnabled (const juce::String& id, bool on) override
    {
        const bool refused = refuseEnable.contains (id) || (enableOnce.contains (id) && everEnabled.contains (id));
        enabled[id] = on && ! refused;
        if (enabled[id])
            everEnabled.addIfNotAlreadyThere (id);
        enableLog.add ((on ? "+" : "-") + id);
    }
    bool isInputEnabled (const juce::String& id) const override
    {
        const auto it = enabled.find (id);
        return it != enabled.end() && it->second;
    }
    void addInputCallback (const juce::String& id, juce::MidiInputCallback* cb) override { callbacks[id] = cb; }
    void removeInputCallback (const juce::String& id, juce::MidiInputCallback* cb) override
    {
        if (callbacks[id] == cb)
            callbacks.erase (id);
    }
    void setDeviceListChangedCallback (std::function<void()> cb) override { changed = std::move (cb); }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String& id) override
    {
        for (const auto& info : outputs)
            if (info.identifier == id)
            {
                auto port = std::make_unique<FakeOutputPort> (info.name, id, outputLogs[id]);
                port->refuseThread = outputsRefuseThread;
                return port;
            }
        return nullptr;
    }

private:
    juce::StringArray everEnabled;
};
} // namespace velmora::test
