// The parameter text helpers: which parameters the host may write, and when two value texts of a
// parameter mean the same value.

#include "HostedCalls.h"
#include "DecimalCommaLocale.h"
#include "LoadingSupport.h"

#include "plugins/ParameterCapture.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginParameterText.h"
#include "plugins/Vst3ParameterFlags.h"

#include <clocale>
#include <optional>
#include <cstdlib>

namespace
{
using namespace velmora::test;
using Category = juce::AudioProcessorParameter::Category;

TEST (ParameterText, MetersAreNeverCapturableGainsAre)
{
    struct Case
    {
        Category category;
        bool capturable;
    };
    const Case cases[] = {
        { Category::genericParameter, true },
        { Category::inputGain, true },
        { Category::outputGain, true },
        { Category::inputMeter, false },
        { Category::outputMeter, false },
        { Category::compressorLimiterGainReductionMeter, false },
        { Category::expanderGateGainReductionMeter, false },
        { Category::analysisMeter, false },
        { Category::otherMeter, false },
    };
    for (const auto& c : cases)
    {
        // Automatable on purpose: a meter stays a meter.
        juce::AudioParameterFloat parameter (juce::ParameterID { "p", 1 }, "P", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f,
                                             juce::AudioParameterFloatAttributes().withCategory (c.category).withAutomatable (true));
        EXPECT_EQ (isCapturablePluginParameter (parameter), c.capturable) << (int) c.category;
        EXPECT_EQ (isParameterSkippedForValueMap (parameter), ! c.capturable) << (int) c.category;
    }
}

TEST (ParameterText, Vst3FlagsReadOnlyOrHiddenMakeAParameterReadOnly)
{
    const std::pair<int, bool> cases[] = { { 0x00, false }, { 0x01, false }, { 0x02, true }, { 0x10, true },
                                           { 0x12, true },  { 0x03, true },  { 0x08, false }, { 0x11, true } };
    for (const auto& [flags, readOnly] : cases)
        EXPECT_EQ (vst3FlagsMarkReadOnly (flags), readOnly) << flags;
}

struct TextCase
{
    const char* requested;
    const char* produced;
    const char* defaultUnit;
    bool match;
};

const TextCase textCases[] = {
    { "50 %", "50%", "", true },
    { "-6 dB", "-6db", "", true },
    { "0.5", "0.500004", "", true },
    { "On", "on", "", true },
    { "1e3", "1000", "", true },
    { "100000", "100000.9", "", true },
    { "0.00001", "0.000015", "", true },
    { "440", "440hz", "Hz", true },
    { "440", "440hz", " Hz\t", true },
    { "+3 dB", "3dB", "", true },
    { "\t1 000 Hz", "1000hz", "", true },
    { "12,5", "12.000001,5", "", true }, // 12 with the unit ",5"
    { "1e-400", "0", "", true },

    { "0.5", "0.50002", "", false },
    { "1000 Hz", "1 kHz", "", false },
    { "On", "1", "", false },
    { "440", "440hz", "", false },
    { "12,5", "12.5", "", false },
    { "100000.9", "100000", "", true },
    { "0.000015", "0.00001", "", true },
    { "2", "2.00003", "", false },
    { "inf", "inf", "x", true }, // equal texts match before any number is read
    { "inf", "INF ", "", true },
    { "inf dB", "1e400 dB", "", false },
    { "nan", "1", "", false },
    { "1", "nan", "", false },
    { "1e400", "1e400", "", true },
    { "1e400", "1e401", "", false },
    { "+-1", "-1", "", false },
    { "", "0", "", false },
};

void expectTextCases()
{
    for (const auto& c : textCases)
        EXPECT_EQ (parameterTextsMatch (c.requested, c.produced, c.defaultUnit), c.match)
            << "\"" << c.requested << "\" / \"" << c.produced << "\" default \"" << c.defaultUnit << "\"";
}

TEST (ParameterText, TextsMatchBySpacelessLowerCaseTextOrNumberAndUnit)
{
    expectTextCases();
}


TEST (ParameterText, ResultsAreTheSameUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "localedef could not make a de_DE locale";
    EXPECT_EQ (std::strtod ("12,5", nullptr), 12.5) << "the locale reads a decimal comma";
    expectTextCases();
}

// The text a plug-in is handed: its leading number is the one requested, written so that the part
// after it can never join it into another number (a longer exponent or more digits).
TEST (ParameterText, TextForAPluginKeepsItsNumberApartFromTheRest)
{
    struct Case
    {
        const char* requested;
        std::optional<const char*> handed; // nothing: refused
    };
    const Case cases[] = {
        { "+2.50e0 dB", "2.5 dB" },
        { "0e1e99999999999", "0 e99999999999" },
        { "0.5e1e5", "5 e5" },
        { "2e1.5", "20 .5" },
        { "2e1 Hz", "20 Hz" },
        { "-3.0dB", "-3dB" },
        { "bright", "bright" },
        { "1e99999999999", std::nullopt },
        { "inf", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto handed = parameterTextForPlugin (c.requested);
        ASSERT_EQ (handed.has_value(), c.handed.has_value()) << c.requested;
        if (! handed)
            continue;
        EXPECT_EQ (*handed, juce::String (*c.handed)) << c.requested;
    }
}

class FixtureMeter : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;
};

TEST_F (FixtureMeter, InProcessVst3MeterIsReadOnlyAndNotCaptured)
{
    setScanFolders (fixtureFolder.getFullPathName());
    PluginHost host (false);
    juce::String error;
    auto plugin = takeInstance (host.loadPlugin (describeFixture ("Velmora Test Meter"), 48000.0, 512, error));
    ASSERT_NE (plugin, nullptr) << error;

    // JUCE's wrapper adds a bypass parameter to the plug-in's two.
    juce::HostedAudioProcessorParameter* level = nullptr;
    juce::HostedAudioProcessorParameter* meter = nullptr;
    for (auto* parameter : plugin->getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hosted, nullptr);
        if (hosted->getName (32) == "Level")
            level = hosted;
        if (hosted->getName (32) == "Output Peak")
            meter = hosted;
    }
    ASSERT_NE (level, nullptr);
    ASSERT_NE (meter, nullptr);
    // JUCE's host does not pass the category on: only the flags tell that this is a meter.
    EXPECT_EQ (meter->getCategory(), Category::genericParameter);

    ASSERT_TRUE (findVst3ParameterFlags (*meter).has_value());
    EXPECT_EQ (*findVst3ParameterFlags (*meter) & 0x02, 0x02);
    EXPECT_TRUE (isHostReadOnly (*meter));
    EXPECT_FALSE (isCapturablePluginParameter (*meter));
    EXPECT_FALSE (isHostReadOnly (*level));
    EXPECT_TRUE (isCapturablePluginParameter (*level));

    const auto values = capturePluginParameterValues (*plugin);
    EXPECT_EQ (values.count (level->getParameterID()), 1u);
    EXPECT_EQ (values.count (meter->getParameterID()), 0u);

    // A plug-in made outside the host has no recorded flags: its parameters count as writable.
    juce::VST3PluginFormat format;
    auto unrecorded = format.createInstanceFromDescription (describeFixture ("Velmora Test Meter"), 48000.0, 512, error);
    ASSERT_NE (unrecorded, nullptr) << error;
    for (auto* parameter : unrecorded->getParameters())
        EXPECT_FALSE (findVst3ParameterFlags (*parameter).has_value());
}
} // namespace
