#include "audio/MidiEngine.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "platform/MidiDeviceAccess.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
constexpr int reconnectIntervalMs = 2000;
constexpr double duplicateWindowMs = 20.0;
constexpr size_t queueReserve = 512;

const juce::String allInputsId { "__ALL__" };
const juce::String customInputsId { "__CUSTOM__" };
const juce::String disabledInputsId { "__DISABLED__" };
} // namespace

double MidiEngine::defaultClock()
{
    return juce::Time::getMillisecondCounterHiRes();
}

MidiEngine::MidiEngine()
    : callbackState (std::make_shared<CallbackState>())
{
    incoming.reserve (queueReserve);
    incomingAudio.reserve (queueReserve);
    systemDevices = createSystemMidiDeviceAccess (nullptr);
    devices = systemDevices.get();
    devices->setDeviceListChangedCallback ([this] { devicesChanged(); });
}

MidiEngine::~MidiEngine()
{
    stopTimer();
    callbackState->enabled.store (false);
    // Inputs close before the callbacks go: once removed from every device no input thread can
    // still be reading them.
    closeInputs();
    onMessage = nullptr;
    onController = nullptr;
    onProgramChange = nullptr;
    onSettingsChanged = nullptr;
    devices->setDeviceListChangedCallback (nullptr);
    closeOutput();
}

void MidiEngine::setDeviceManager (juce::AudioDeviceManager* manager)
{
    closeInputs();
    devices->setDeviceListChangedCallback (nullptr);
    systemDevices = createSystemMidiDeviceAccess (manager);
    devices = systemDevices.get();
    devices->setDeviceListChangedCallback ([this] { devicesChanged(); });
}

void MidiEngine::setDeviceAccess (MidiDeviceAccess* access)
{
    closeInputs();
    devices->setDeviceListChangedCallback (nullptr);
    if (access != nullptr)
    {
        systemDevices.reset();
        devices = access;
    }
    else
    {
        systemDevices = createSystemMidiDeviceAccess (nullptr);
        devices = systemDevices.get();
    }
    devices->setDeviceListChangedCallback ([this] { devicesChanged(); });
}

void MidiEngine::devicesChanged()
{
    connectInputs();
    if (onDevicesChanged)
        onDevicesChanged();
}

// ---- inputs

void MidiEngine::openInput (const juce::String& identifier)
{
    closeInputs();
    if (! devices->canUseInputs())
        return;
    allInputsMode = false;
    selectedInput = identifier;
    connectInputs();
    startTimer (reconnectIntervalMs);
}

void MidiEngine::openAllInputs()
{
    closeInputs();
    if (! devices->canUseInputs())
        return;
    allInputsMode = true;
    selectedInput = allInputsId;
    connectInputs();
    startTimer (reconnectIntervalMs);
}

void MidiEngine::openCustomInputs (const juce::StringArray& identifiers)
{
    closeInputs();
    customInputIds = identifiers;
    selectedInput = customInputsId;
    connectInputs();
    startTimer (reconnectIntervalMs);
}

void MidiEngine::clearDuplicateTables()
{
    const juce::ScopedLock lock (queueLock);
    noteOnTable = {};
    noteOffTable = {};
}

void MidiEngine::closeInputs()
{
    stopTimer();
    clearDuplicateTables();

    if (! devices->canUseInputs())
        return;

    for (const auto& identifier : enabledInputs)
    {
        devices->removeInputCallback (identifier, this);
        devices->setInputEnabled (identifier, false);
    }
    enabledInputs.clear();
    allInputsMode = false;
    selectedInput.clear();
}

void MidiEngine::connectInputs()
{
    if (! devices->canUseInputs() || (! allInputsMode && selectedInput.isEmpty()))
        return;

    juce::StringArray wanted;
    for (const auto& info : devices->getInputDevices())
    {
        const bool match = allInputsMode
                               ? true
                               : (selectedInput == customInputsId ? customInputIds.contains (info.identifier)
                                                                   : info.identifier == selectedInput);
        if (match)
            wanted.add (info.identifier);
    }

    for (int i = enabledInputs.size(); --i >= 0;)
    {
        const auto identifier = enabledInputs[i];
        if (wanted.contains (identifier) && devices->isInputEnabled (identifier))
            continue;
        devices->removeInputCallback (identifier, this);
        devices->setInputEnabled (identifier, false);
        enabledInputs.remove (i);
        clearDuplicateTables();
    }

    for (const auto& identifier : wanted)
    {
        if (enabledInputs.contains (identifier))
            continue;
        devices->setInputEnabled (identifier, true);
        if (! devices->isInputEnabled (identifier))
            continue; // tried again at the next reconnection step
        devices->addInputCallback (identifier, this);
        enabledInputs.add (identifier);
        juce::Logger::writeToLog ("MIDI: input connected: " + identifier);
    }
}

void MidiEngine::timerCallback()
{
    connectInputs();
}

int MidiEngine::keyOffset() const noexcept
{
    if (! keyOverrideEnabled.load())
        return 0;
    return octaveShift.load() * 12 + transpose.load();
}

// ---- input callback

void MidiEngine::post (std::function<void()> call)
{
    juce::MessageManager::callAsync ([state = callbackState, call = std::move (call)]
                                     {
                                         if (state->enabled.load())
                                             call();
                                     });
}

void MidiEngine::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    handleIncoming (source, message);
}

void MidiEngine::handleIncoming (const void* source, const juce::MidiMessage& message)
{
    const bool isAftertouch = message.isAftertouch();
    const bool isPressure = message.isChannelPressure();
    if ((isAftertouch || isPressure) && filterAftertouch.load())
        return;
    if (message.isSysEx() && filterSysEx.load())
        return;
    if (message.isProgramChange() && filterProgramChange.load())
        return;
    if (message.isPitchWheel() && filterPitchBend.load())
        return;

    const bool noteOn = message.isNoteOn (false);
    const bool noteOff = message.isNoteOff (true);

    if (noteOn || noteOff)
    {
        juce::MidiMessage changed (message);
        {
            const juce::ScopedLock lock (queueLock);
            const double now = millisecondCounter();
            const int channel = juce::jlimit (1, 16, message.getChannel());
            const int note = juce::jlimit (0, 127, message.getNoteNumber());
            auto& entry = (noteOn ? noteOnTable : noteOffTable)[(size_t) channel - 1][(size_t) note];
            if (entry.source != nullptr && entry.source != source && now - entry.timeMs < duplicateWindowMs)
                return; // the same event from a second device
            entry = { source, now };

            const int mapped = juce::jlimit (0, 127, message.getNoteNumber() + keyOffset());
            const int key = (channel - 1) * 128 + message.getNoteNumber();
            int chosen = mapped;
            if (noteOn)
            {
                noteMap[key].push_back (mapped);
            }
            else if (auto it = noteMap.find (key); it != noteMap.end())
            {
                // Release what the key was sent as, even when the offset changed since.
                if (! it->second.empty())
                {
                    chosen = it->second.front();
                    it->second.erase (it->second.begin());
                }
                if (it->second.empty())
                    noteMap.erase (it);
            }
            changed.setNoteNumber (chosen);
            queueLocked (changed, now);
        }

        lastNoteInputMs.store (millisecondCounter());
        if (onMessage)
            post ([callback = onMessage, changed] { callback (changed); });
        return;
    }

    if (message.isProgramChange())
    {
        {
            const juce::ScopedLock lock (queueLock);
            queueLocked (message, millisecondCounter());
        }
        if (onProgramChange)
            post ([callback = onProgramChange, channel = message.getChannel(), program = message.getProgramChangeNumber()]
                  { callback (channel, program); });
    }
    else if (message.isController() || message.isPitchWheel() || isAftertouch || isPressure || message.isSysEx())
    {
        {
            const juce::ScopedLock lock (queueLock);
            juce::MidiMessage queued (message);
            if (isAftertouch)
            {
                const int channel = juce::jlimit (1, 16, message.getChannel());
                const int key = (channel - 1) * 128 + message.getNoteNumber();
                const auto it = noteMap.find (key);
                queued.setNoteNumber (it != noteMap.end() && ! it->second.empty()
                                          ? it->second.front()
                                          : juce::jlimit (0, 127, message.getNoteNumber() + keyOffset()));
            }
            queueLocked (queued, millisecondCounter());
        }
        lastOtherInputMs.store (millisecondCounter());
        if (message.isController() && onController)
            post ([callback = onController, channel = message.getChannel(),
                   controller = message.getControllerNumber(), value = message.getControllerValue()]
                  { callback (channel, controller, value); });
    }

    if (! message.isMetaEvent() && onMessage)
        post ([callback = onMessage, message] { callback (message); });
}

// ---- audio thread

void MidiEngine::takeIncomingMessages (juce::MidiBuffer& buffer, double sampleRate, int numSamples)
{
    {
        const juce::ScopedTryLock lock (queueLock);
        if (! lock.isLocked())
            return; // an input thread is queuing: the messages wait for the next block
        if (incomingHoldsDrained)
            return; // nothing arrived since the last swap
        incoming.swap (incomingAudio);
        incomingHoldsDrained = true;
    }

    if (incomingAudio.empty())
        return;

    const double now = millisecondCounter();
    const double blockStart = sampleRate > 0.0 ? now - numSamples * 1000.0 / sampleRate : now;

    for (const auto& queued : incomingAudio)
    {
        int position = 0;
        if (numSamples > 1 && sampleRate > 0.0)
        {
            const double exact = (queued.arrivalMs - blockStart) * sampleRate / 1000.0;
            position = (int) juce::jlimit (0.0, (double) (numSamples - 1), exact);
        }
        buffer.addEvent (queued.message, position);
    }
}

void MidiEngine::queueLocked (const juce::MidiMessage& message, double arrivalMs)
{
    // The drained messages are destroyed here rather than on the audio thread: a long SysEx
    // message owns heap memory.
    if (incomingHoldsDrained)
    {
        incoming.clear();
        incomingHoldsDrained = false;
    }
    incoming.push_back ({ message, arrivalMs });
}

// ---- General MIDI output

bool MidiEngine::openOutput (const juce::String& identifier)
{
    return output.openOutput (*devices, identifier);
}

void MidiEngine::closeOutput()
{
    output.closeOutput();
}

// ---- settings read by the owner

void applyMidiSettings (MidiEngine& engine, const juce::PropertySet& settings,
                        const juce::Array<juce::MidiDeviceInfo>& presentInputs,
                        const juce::Array<juce::MidiDeviceInfo>& presentOutputs)
{
    engine.keyOverrideEnabled = settings.getBoolValue ("midi.keyOverrideEnabled", false);
    engine.octaveShift = juce::jlimit (-4, 4, settings.getIntValue ("midi.octaveShift", 0));
    engine.transpose = juce::jlimit (-12, 12, settings.getIntValue ("midi.transpose", 0));
    engine.filterAftertouch = settings.getBoolValue ("midi.filterAftertouch", false);
    engine.filterSysEx = settings.getBoolValue ("midi.filterSysEx", true);
    engine.filterProgramChange = settings.getBoolValue ("midi.filterProgramChange", false);
    engine.filterPitchBend = settings.getBoolValue ("midi.filterPitchBend", false);

    const auto inputId = settings.getValue ("midi.inputDeviceId");
    const bool present = std::any_of (presentInputs.begin(), presentInputs.end(),
                                      [&] (const juce::MidiDeviceInfo& info) { return info.identifier == inputId; });
    if (inputId == disabledInputsId)
        engine.closeInputs(); // the user turned MIDI input off: it stays off across starts
    else if (inputId == customInputsId)
        {
        auto ports = juce::StringArray::fromLines (settings.getValue ("midi.inputPorts"));
        ports.removeEmptyStrings();
        engine.openCustomInputs (ports);
    }
    else if (inputId.isNotEmpty() && inputId != allInputsId && present)
        engine.openInput (inputId);
    else
        engine.openAllInputs();

    const auto outputId = GeneralMidiOutput::chooseStartupIdentifier (settings.containsKey ("midi.gmOutputDeviceId"),
                                                                      settings.getValue ("midi.gmOutputDeviceId"),
                                                                      presentOutputs);
    if (outputId.isNotEmpty())
        engine.openOutput (outputId);
}

void applyStoredMidiSettings (MidiEngine& engine)
{
    SettingsFile settings;
    applyMidiSettings (engine, settings, engine.getDeviceAccess().getInputDevices(),
                       engine.getDeviceAccess().getOutputDevices());
}
