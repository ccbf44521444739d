#include "RemoteParameter.h"
#include "core/NumberText.h"

#include "plugins/IsolatedSharedBlock.h"

#include <cmath>
#include <limits>

namespace IsolatedPlugin
{
namespace
{
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

const juce::Array<juce::var>* choicesOf (const juce::var& metadata)
{
    const auto* choices = metadata.getProperty ("choices", juce::var()).getArray();
    return choices != nullptr && ! choices->isEmpty() ? choices : nullptr;
}
} // namespace

RemoteParameter::RemoteParameter (IsolatedSharedBlock* b, int i, juce::var m, ValueToText toText, TextToValue toValue)
    : block (b), index (i), metadata (std::move (m)), valueToText (std::move (toText)), textToValue (std::move (toValue))
{
}

float RemoteParameter::getValue() const
{
    return block != nullptr ? loadWorkerValue (*block, index) : 0.0f;
}

void RemoteParameter::setValue (float newValue)
{
    if (block != nullptr)
        storeHostValue (*block, index, newValue);
}

float RemoteParameter::getDefaultValue() const
{
    return (float) metadata.getProperty ("default", 0.0);
}

juce::String RemoteParameter::getName (int maximumStringLength) const
{
    return metadata.getProperty ("name", juce::String()).toString().substring (0, juce::jmax (0, maximumStringLength));
}

juce::String RemoteParameter::getLabel() const { return metadata.getProperty ("label", juce::String()).toString(); }
int RemoteParameter::getNumSteps() const { return (int) metadata.getProperty ("steps", juce::AudioProcessor::getDefaultNumParameterSteps()); }
bool RemoteParameter::isDiscrete() const { return (bool) metadata.getProperty ("discrete", false); }
bool RemoteParameter::isBoolean() const { return (bool) metadata.getProperty ("boolean", false); }
bool RemoteParameter::isAutomatable() const { return (bool) metadata.getProperty ("automatable", true); }
juce::String RemoteParameter::getParameterID() const { return metadata.getProperty ("id", juce::String()).toString(); }
bool RemoteParameter::isReadOnly() const { return (bool) metadata.getProperty ("readOnly", false); }

juce::AudioProcessorParameter::Category RemoteParameter::getCategory() const
{
    return static_cast<Category> ((int) metadata.getProperty ("category", (int) genericParameter));
}

juce::String RemoteParameter::textFromMetadata (float value) const
{
    if (const auto* choices = choicesOf (metadata))
    {
        const int n = choices->size();
        // nearbyint rounds a half to the even neighbour (the default rounding mode).
        const auto position = std::nearbyint ((double) (n - 1) * (double) value);
        const int choice = std::isfinite (position) ? juce::jlimit (0, n - 1, (int) juce::jlimit (-1.0e6, 1.0e6, position)) : 0;
        return choices->getReference (choice).toString();
    }
    return juce::String (value, 4);
}

float RemoteParameter::valueFromMetadata (const juce::String& text) const
{
    if (const auto* choices = choicesOf (metadata))
    {
        const int n = choices->size();
        for (int i = 0; i < n; ++i)
            if (choices->getReference (i).toString() == text)
                return (float) i / (float) juce::jmax (n - 1, 1);
    }
    return (float) juce::jlimit (0.0, 1.0, NumberText::leadingDouble (text));
}

juce::String RemoteParameter::getText (float value, int maximumStringLength) const
{
    juce::String text;
    if (onMessageThread())
        text = valueToText != nullptr ? valueToText (index, value) : juce::String();
    else
        text = textFromMetadata (value);
    return text.substring (0, juce::jmax (0, maximumStringLength));
}

float RemoteParameter::getValueForText (const juce::String& text) const
{
    if (onMessageThread())
        return textToValue != nullptr ? textToValue (index, text) : std::numeric_limits<float>::quiet_NaN();
    return valueFromMetadata (text);
}
} // namespace IsolatedPlugin
