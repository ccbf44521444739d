#pragma once

#include "audio/GeneralMidiOutput.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class MidiDeviceAccess;
namespace juce { class PropertySet; }

// The MIDI device layer: input devices with filters, key override and duplicate suppression,
// the input queue that the audio thread drains once per block, the message-thread callbacks,
// and the one General MIDI output device.
//
// Threads: input device threads run handleIncomingMidiMessage; the audio thread runs
// takeIncomingMessages and sendBlockToOutput; everything else is message thread.
class MidiEngine final : public juce::MidiInputCallback,
                         private juce::Timer
{
public:
    // Shared with every call posted to the message thread; cleared by the destructor so that a
    // call still queued does nothing.
    struct CallbackState
    {
        std::atomic<bool> enabled { true };
    };

    struct QueuedMessage
    {
        juce::MidiMessage message;
        double arrivalMs = 0.0;
    };

    // High-resolution millisecond counter; tests give their own.
    using Clock = double (*)();

    MidiEngine();
    ~MidiEngine() override;

    // ---- owner set-up (message thread)
    // The audio device manager whose MIDI inputs this engine enables (not owned; may be null).
    void setDeviceManager (juce::AudioDeviceManager* manager);
    // Replaces the device layer (tests). Not owned; must outlive the engine or be replaced first.
    void setDeviceAccess (MidiDeviceAccess* access);
    MidiDeviceAccess& getDeviceAccess() const noexcept { return *devices; }
    void setClock (Clock clock) noexcept { millisecondCounter = clock != nullptr ? clock : &defaultClock; }
    // The counter that stamps lastNoteInputMs and lastOtherInputMs (any thread).
    double nowMs() const { return millisecondCounter(); }

    // ---- message-thread callbacks, set by the owner
    std::function<void (const juce::MidiMessage&)> onMessage;
    std::function<void()> onDevicesChanged;
    std::function<void (int channel, int controller, int value)> onController;
    std::function<void (int channel, int program)> onProgramChange;
    std::function<void()> onSettingsChanged; // never called by the engine

    // ---- inputs (message thread)
    void openInput (const juce::String& identifier);
    void openAllInputs();
    void openCustomInputs (const juce::StringArray& identifiers);
    void closeInputs();
    // Enables what the selection wants and is present, drops what went away or was switched off
    // behind the engine's back; the reconnect timer's work.
    void connectInputs();
    // The same pass under the name the device self-test uses.
    void reconnectInputs() { connectInputs(); }

    juce::String getSelectedInput() const { return selectedInput; }
    bool isAllInputsMode() const noexcept { return allInputsMode; }
    // The "__CUSTOM__" port list; kept while another mode is selected.
    juce::StringArray getCustomInputs() const { return customInputIds; }
    juce::StringArray getEnabledInputs() const { return enabledInputs; }
    bool isReconnecting() const noexcept { return isTimerRunning(); }

    // ---- input callback (device threads)
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    // The same, with the source device as an opaque identity (only compared, never used).
    void handleIncoming (const void* source, const juce::MidiMessage& message);

    // ---- audio thread
    // Moves every queued message into buffer (given empty), placed as if the current block had
    // played during the last block's worth of wall-clock time. Neither allocates nor frees (the
    // buffer needs room for the block's events); when an input thread holds the queue lock the
    // messages wait for the next block.
    void takeIncomingMessages (juce::MidiBuffer& buffer, double sampleRate, int numSamples);

    int keyOffset() const noexcept;

    // ---- General MIDI output
    bool openOutput (const juce::String& identifier);
    void closeOutput();
    juce::String getOutputName() const { return output.getOutputName(); }
    juce::String getOutputIdentifier() const { return output.getOutputIdentifier(); }
    // Audio thread: startMs is the millisecond counter read at the start of the callback.
    void sendBlockToOutput (const juce::MidiBuffer& buffer, double sampleRate, double startMs)
    {
        output.sendBlockToOutput (buffer, sampleRate, startMs);
    }
    bool isOutputOpen() const noexcept { return output.isOpen(); }

    // ---- filter and key-override fields (any thread)
    std::atomic<bool> keyOverrideEnabled { false };
    std::atomic<int> octaveShift { 0 };  // owner keeps it within -4..4
    std::atomic<int> transpose { 0 };    // owner keeps it within -12..12
    std::atomic<bool> filterAftertouch { false };
    std::atomic<bool> filterSysEx { true };
    std::atomic<bool> filterProgramChange { false };
    std::atomic<bool> filterPitchBend { false };

    // Millisecond counter at the last accepted note-on/off; 0 until the first note.
    std::atomic<double> lastNoteInputMs { 0.0 };
    // Millisecond counter at the last accepted controller, pitch wheel, pressure or SysEx message.
    std::atomic<double> lastOtherInputMs { 0.0 };

private:
    struct DuplicateEntry
    {
        const void* source = nullptr;
        double timeMs = 0.0;
    };
    using DuplicateTable = std::array<std::array<DuplicateEntry, 128>, 16>;

    void timerCallback() override;
    void clearDuplicateTables();
    void devicesChanged();
    void post (std::function<void()> call);
    void queueLocked (const juce::MidiMessage& message, double arrivalMs); // queueLock held
    static double defaultClock();

    MidiDeviceAccess* devices = nullptr;
    std::unique_ptr<MidiDeviceAccess> systemDevices;
    Clock millisecondCounter = &defaultClock;

    juce::String selectedInput;
    // incoming is written by input threads, incomingAudio read by the audio thread; they swap
    // whole. After a swap incoming holds the drained messages until the next input clears it.
    std::vector<QueuedMessage> incoming, incomingAudio;
    bool incomingHoldsDrained = false;
    juce::CriticalSection queueLock;
    DuplicateTable noteOnTable {}, noteOffTable {};
    bool allInputsMode = false;
    juce::StringArray enabledInputs;
    juce::StringArray customInputIds;
    std::map<int, std::vector<int>> noteMap;
    GeneralMidiOutput output;
    std::shared_ptr<CallbackState> callbackState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiEngine)
};

// The owner's start-up reading of the "midi." settings: filters, key override and the input
// mode ("__CUSTOM__" with "midi.inputPorts", one present device, "__DISABLED__" keeps the inputs
// closed, anything else opens them all). Then the General MIDI output ("midi.gmOutputDeviceId").
void applyMidiSettings (MidiEngine& engine, const juce::PropertySet& settings,
                        const juce::Array<juce::MidiDeviceInfo>& presentInputs,
                        const juce::Array<juce::MidiDeviceInfo>& presentOutputs);
// The same from the settings file (createSettingsFileOptions) and the engine's device lists.
void applyStoredMidiSettings (MidiEngine& engine);
