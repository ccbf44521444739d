#include "audio/PluginBlockGuard.h"

#include "platform/FaultGuard.h"

void processPluginBlockGuarded (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                juce::MidiBuffer& midi, bool& faulted) noexcept
{
    faulted = false;
    try
    {
        faulted = ! FaultGuard::call ([&] { processor.processBlock (buffer, midi); });
    }
    catch (...)
    {
        faulted = true;
    }
}
