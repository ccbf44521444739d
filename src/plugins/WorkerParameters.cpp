#include "WorkerParameters.h"

#include "plugins/IsolatedSharedBlock.h"

namespace IsolatedPlugin
{
WorkerParameters::WorkerParameters (juce::AudioProcessor& p, IsolatedSharedBlock& b) : plugin (p), block (b)
{
    const auto& all = plugin.getParameters();
    for (int i = 0; i < juce::jmin (all.size(), maxParameters); ++i)
        parameters.add (all[i]);

    block.parameterCount = (int32_t) parameters.size();
    for (auto* parameter : parameters)
        parameter->addListener (this);
}

WorkerParameters::~WorkerParameters()
{
    for (auto* parameter : parameters)
        parameter->removeListener (this);
}

void WorkerParameters::applyHostParameterChanges()
{
    const int count = juce::jmin ((int) block.parameterCount, parameters.size());
    for (int i = 0; i < count; ++i)
        if (takeChangedFlag (block, i))
            parameters.getUnchecked (i)->setValue (loadHostValue (block, i));
}

void WorkerParameters::publishParameterValues()
{
    const int count = juce::jmin ((int) block.parameterCount, parameters.size());
    for (int i = 0; i < count; ++i)
        storeWorkerValue (block, i, parameters.getUnchecked (i)->getValue());
}

void WorkerParameters::clearHostParameterChanges()
{
    for (int i = 0; i < juce::jmin ((int) block.parameterCount, maxParameters); ++i)
        takeChangedFlag (block, i);
}

void WorkerParameters::parameterValueChanged (int index, float value)
{
    if ((unsigned) index < (unsigned) block.parameterCount)
        storeWorkerValue (block, index, value);
}
} // namespace IsolatedPlugin
