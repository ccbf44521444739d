#pragma once

// In-memory plug-ins for the parameter tools' tests: the "Velmora Param Probe" fixture's
// parameters without a bundle, a plug-in whose parameters have no hosted ids, and one whose only
// parameter reads back a little off what was written.

#include "ParamProbeParameters.h"

#include <JuceHeader.h>

namespace velmora::test
{
using fixtures::probe::InMemoryPlugin;

class InMemoryProbe final : public InMemoryPlugin
{
public:
    InMemoryProbe() : InMemoryPlugin ("Velmora Param Probe") { fixtures::probe::addParameters (*this); }
};

// A parameter without a hosted id: its key is "index:<position>".
class PlainParameter final : public juce::AudioProcessorParameter
{
public:
    explicit PlainParameter (juce::String parameterName) : name (std::move (parameterName)) {}
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String& text) const override { return (float) fixtures::probe::leadingNumber (text); }

    juce::String name;
    float value = 0.0f;
};

class PlainPlugin final : public InMemoryPlugin
{
public:
    explicit PlainPlugin (int count) : InMemoryPlugin ("Plain")
    {
        for (int i = 0; i < count; ++i)
            static_cast<juce::AudioProcessor&> (*this).addParameter (new PlainParameter ("Plain " + juce::String (i)));
    }
};

// Reads back what was written plus offset.
class OffsetParameter final : public fixtures::probe::ProbeParameter
{
public:
    OffsetParameter() : ProbeParameter ("offset", "Offset", 0.0f) {}
    float getValue() const override { return value + offset; }
    float offset = 0.0f;
};

class OffsetPlugin final : public InMemoryPlugin
{
public:
    OffsetPlugin() : InMemoryPlugin ("Offset") { static_cast<juce::AudioProcessor&> (*this).addParameter (parameter = new OffsetParameter()); }
    OffsetParameter* parameter = nullptr;
};
} // namespace velmora::test
