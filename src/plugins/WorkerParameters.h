#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace IsolatedPlugin
{
struct IsolatedSharedBlock;

// Worker side of the parameter value flow: applies the values the application set in the shared
// block to the plug-in, and publishes the plug-in's values back into the block. Listens to every
// parameter of the plug-in from construction to destruction.
class WorkerParameters final : private juce::AudioProcessorParameter::Listener
{
public:
    // Writes parameterCount (the plug-in's parameters, at most 65,536) into the block.
    WorkerParameters (juce::AudioProcessor& plugin, IsolatedSharedBlock& block);
    ~WorkerParameters() override;

    // For every parameter whose changed flag was raised: clears the flag and hands the host value
    // to the plug-in. Start of every audio block (audio thread), of getState and of syncParameters.
    void applyHostParameterChanges();

    // Writes the current value of every parameter (after load, setState, setProgram, syncParameters).
    void publishParameterValues();

    // setState: values set before the new state are dropped, not applied.
    void clearHostParameterChanges();

private:
    // Any thread the plug-in chooses; touches one element of workerValues.
    void parameterValueChanged (int index, float value) override;
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& plugin;
    IsolatedSharedBlock& block;
    juce::Array<juce::AudioProcessorParameter*> parameters;

    JUCE_DECLARE_NON_COPYABLE (WorkerParameters)
};
} // namespace IsolatedPlugin
