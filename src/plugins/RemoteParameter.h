#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace IsolatedPlugin
{
struct IsolatedSharedBlock;

// Answers whether a hosted parameter only reports values (JUCE 7's hosted-parameter base has no
// such query). Parameters that implement it answer themselves (isHostReadOnly asks them first).
struct ReadOnlyQuery
{
    virtual ~ReadOnlyQuery() = default;
    virtual bool isReadOnly() const = 0;
};

// The application-side image of one parameter of an isolated plug-in. Its description comes from
// the parameter's entry of the worker's "metadata.json"; its value lives in the shared block.
// getValue and setValue never wait for the worker (any thread, the audio thread included: single
// atomic elements, no lock). getText and getValueForText ask the worker only on the message thread.
class RemoteParameter final : public juce::HostedAudioProcessorParameter, public ReadOnlyQuery
{
public:
    using ValueToText = std::function<juce::String (int index, float value)>;
    using TextToValue = std::function<float (int index, const juce::String& text)>;

    RemoteParameter (IsolatedSharedBlock* block, int index, juce::var metadata, ValueToText valueToText, TextToValue textToValue);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;
    Category getCategory() const override;
    juce::String getParameterID() const override;
    bool isReadOnly() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

    // The answers used off the message thread, from the "choices" in the metadata.
    juce::String textFromMetadata (float normalisedValue) const;
    float valueFromMetadata (const juce::String& text) const;

private:
    IsolatedSharedBlock* block = nullptr;
    int index = 0;
    juce::var metadata;
    ValueToText valueToText;
    TextToValue textToValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteParameter)
};
} // namespace IsolatedPlugin
