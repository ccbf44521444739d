#include "ai/quor/ToolActionEntries.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace
{
// The reference reading: the expression's matches left to right, finite values, at most 16.
juce::Array<double> regexNumbers (const std::string& text)
{
    static const std::regex pattern ("[-+]?[0-9]+(?:\\.[0-9]+)?", std::regex::ECMAScript);
    juce::Array<double> numbers;
    for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end && numbers.size() < 16; ++it)
    {
        const double value = std::stod (it->str());
        if (std::isfinite (value))
            numbers.add (value);
    }
    return numbers;
}

TEST (PromptScanners, NumbersMatchTheRegularExpressionOnShortTexts)
{
    const char* samples[] = { "transpose by 12 and -200", "1.2.3", "+-5", "12-3", "a1b2c3", "3.", ".5", "-0.25x",
                              "1e5", "007", "--1", "+ 1", "9.9.9.9", "x+12.50y", "" };
    for (const auto* sample : samples)
        EXPECT_EQ (collectPromptNumbers (juce::String (sample)), regexNumbers (sample)) << sample;

    // Random texts over the characters that matter.
    juce::Random random (83);
    const std::string alphabet = "0123456789+-. a";
    for (int round = 0; round < 2000; ++round)
    {
        std::string text;
        const int length = random.nextInt (40);
        for (int i = 0; i < length; ++i)
            text += alphabet[(size_t) random.nextInt ((int) alphabet.size())];
        ASSERT_EQ (collectPromptNumbers (juce::String (text)), regexNumbers (text)) << text;
    }
}

TEST (PromptScanners, KeepsSixteenFiniteNumbers)
{
    juce::String prompt;
    for (int i = 1; i <= 17; ++i)
        prompt << i << " ";
    const auto numbers = collectPromptNumbers (prompt);
    ASSERT_EQ (numbers.size(), 16);
    EXPECT_EQ (numbers.getLast(), 16.0);

    // A run too long for a double is infinite and skipped; the next number still counts.
    const auto huge = juce::String::repeatedString ("9", 400) + " 5";
    EXPECT_EQ (collectPromptNumbers (huge), juce::Array<double> ({ 5.0 }));
}

TEST (PromptScanners, AMegabyteOfDigitsReturns)
{
    const auto prompt = juce::String::repeatedString ("7", 1000000) + ".5 and 3";
    EXPECT_EQ (collectPromptNumbers (prompt), juce::Array<double> ({ 3.0 }));
}

TEST (PromptScanners, QuotedPhrasesStraightThenCornerBrackets)
{
    const juce::String open = juce::String::charToString ((juce::juce_wchar) 0x300C);
    const juce::String close = juce::String::charToString ((juce::juce_wchar) 0x300D);
    struct Case
    {
        juce::String prompt;
        juce::StringArray phrases;
    };
    const Case cases[] = {
        { "rename to \"Lead\" and " + open + "Lead" + close, { "Lead" } },
        { open + "B" + close + " then \"A\" \"lead\" \"A\"", { "A", "lead", "B" } },
        { "\"one\" \"unclosed", { "one" } },
        { "\"\" and \" spaced \"", { "", " spaced " } },
        { open + "x" + close + open + "dangling", { "x" } },
        { "no quotes", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (collectQuotedPhrases (c.prompt), c.phrases) << c.prompt;

    // The other spellings forward to the same functions.
    EXPECT_EQ (QuorCommands::collectQuotedTexts ("\"x\""), collectQuotedPhrases ("\"x\""));
    EXPECT_EQ (juce::JSON::toString (QuorCommands::makeTrackArgs ("t"), true), R"({"trackId": "t"})");
}
} // namespace

#include "FuzzPromptScannerTargets.h"
#include "FuzzReplay.h"
#include "TestAppData.h"

// Every input a fuzz run of the prompt readers found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/prompt_scanners/), and the seeds, through the fuzz program's check.
TEST (PromptScannersFuzzFindings, StayFixed)
{
    EXPECT_GE (velmora::test::replayFuzzInputs ("prompt_scanners", velmora::fuzz::promptScannersOneInput), 4);
}
