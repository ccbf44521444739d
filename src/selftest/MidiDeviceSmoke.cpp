#include "selftest/MidiDeviceSmoke.h"

#include "audio/MidiEngine.h"
#include "platform/MidiDeviceAccess.h"
#include "selftest/SmokeHarness.h"

#include <iostream>

bool runMidiDeviceSmoke (MidiDeviceAccess* layer)
{
    bool passed = false;
    {
        juce::AudioDeviceManager deviceManager; // never initialised: it only keeps the inputs' enabled state
        MidiEngine engine;
        engine.setDeviceManager (&deviceManager);
        if (layer != nullptr)
            engine.setDeviceAccess (layer);
        auto& devices = engine.getDeviceAccess();

        engine.openAllInputs();
        const auto inputs = devices.getInputDevices();
        passed = ! inputs.isEmpty();

        const auto recovered = [&] (const juce::String& identifier)
        {
            return devices.isInputEnabled (identifier) && engine.getEnabledInputs().contains (identifier);
        };

        for (const auto& input : inputs)
        {
            const bool opened = devices.isInputEnabled (input.identifier);
            printSmokeCheck ((opened ? "opened " : "open ") + input.name, opened, passed);
            if (! opened)
                continue;

            devices.setInputEnabled (input.identifier, false); // the device drops out; the engine is not told
            engine.reconnectInputs();
            const bool back = recovered (input.identifier);
            printSmokeCheck ((back ? "recovered " : "recovery ") + input.name, back, passed);
        }

        engine.closeInputs();
        engine.reconnectInputs();
        for (const auto& input : inputs)
            passed = passed && ! devices.isInputEnabled (input.identifier);

        if (! inputs.isEmpty())
        {
            const auto first = inputs.getReference (0).identifier;
            engine.openInput (first);
            devices.setInputEnabled (first, false);
            engine.reconnectInputs();
            passed = passed && recovered (first) && engine.getEnabledInputs().size() == 1;
        }

        std::cout << smokeVerdictLine ("MIDI device recovery smoke", passed) << std::endl;
    } // the engine closes its inputs and goes before the device manager
    return passed;
}
