#include "selftest/quor/ScriptedQuorTransports.h"

#include <stdexcept>

namespace QuorChecks
{
QuorCommands::ControlProvider fixedControlsProvider (std::vector<QuorCommands::Control> controls)
{
    return [controls = std::move (controls)] { return controls; };
}

QuorCommands::CancelCheck delayedCancelCheck (std::function<juce::uint32()> clock)
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounter(); };
    const juce::uint32 start = clock();
    return [start, clock = std::move (clock)]
    {
        const juce::uint32 elapsed = clock() - start;   // unsigned: wraps correctly
        return elapsed > 200u;
    };
}

QuorCommands::AskFunction conversationSpy (bool& match, const juce::var& expected, const QuorCommands::AskFunction& inner)
{
    return [&match, &expected, &inner] (const juce::var& state, const juce::var& questions, juce::String& error)
    {
        const auto expectedText = juce::JSON::toString (expected, false, 15);
        const auto sentText = juce::JSON::toString (state.getProperty ("recentConversation", {}), false, 15);
        match = match && expectedText == sentText;
        if (! inner)
            throw std::invalid_argument ("conversationSpy: empty ask function");
        return inner (state, questions, error);
    };
}

QuorCommands::AskFunction intentOverride (const QuorCommands::AskFunction& inner)
{
    return [&inner] (const juce::var& state, const juce::var& questions, juce::String& error)
    {
        if (! inner)
            throw std::invalid_argument ("intentOverride: empty ask function");
        auto result = inner (state, questions, error);
        // juce::var also calls an array an object; only a real object counts here.
        const auto isJsonObject = [] (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); };
        const auto answers = result.getProperty ("answers", {});
        const auto intent = answers.getProperty ("intent", {});
        if (isJsonObject (answers) && isJsonObject (intent))
            intent.getDynamicObject()->setProperty ("choice", "edit_in_place");
        return result;
    };
}
} // namespace QuorChecks

ScriptedQuorChoices makeScriptedQuorChoices (const juce::String& action, const juce::String& target, const juce::String& count,
                                             bool answerInvalid, const juce::String& bpm, const juce::String& tempoMode)
{
    ScriptedQuorChoices choices;
    choices.answerInvalid = answerInvalid;
    choices.actionChoice = action;
    choices.targetChoice = target;
    choices.countChoice = count;
    choices.bpmChoice = bpm;
    choices.tempoModeChoice = tempoMode;
    return choices;
}
