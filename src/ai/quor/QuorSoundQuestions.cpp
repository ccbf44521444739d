#include "ai/quor/QuorSoundQuestions.h"

#include <stdexcept>

namespace QuorCommands
{
namespace
{
const char* const soundGroupInstructions =
    "Select the group containing the sound requested for assignmentTarget. Use latestPrompt, originalPrompt, "
    "recentConversation and the target's role/name. Respect an explicit plugin or patch. For a general assignment "
    "choose a suitable playable VST/saved sound; GM is allowed when requested or when no suitable VST exists. "
    "Multiple acceptable preferences are not an error. Choose none only when the explicit requirement cannot be satisfied.";

const char* const noneDescription =
    "The explicitly requested instrument or sound is absent. Do not substitute another named instrument.";

// "g" followed by a plain decimal number (digits only, no sign or blanks) that indexes size items.
int groupIndex (const juce::String& choice, size_t size)
{
    if (! choice.startsWithChar ('g') || choice.length() < 2 || choice.length() > 10)
        return -1;
    const auto digits = choice.substring (1);
    if (! digits.containsOnly ("0123456789"))
        return -1;
    const auto index = digits.getLargeIntValue();
    return index < (juce::int64) size ? (int) index : -1;
}
} // namespace

juce::String askSoundChoice (SoundQuestionContext& context, const juce::String& id,
                             const juce::var& instructions, const juce::var& criteria)
{
    if (! context.transport)
        throw std::invalid_argument ("askSoundChoice: empty Quor transport");

    juce::var questions (new juce::DynamicObject());
    addChoiceQuestion (questions, id, instructions, criteria);
    const auto reply = context.transport (context.state, questions, context.error);
    if (context.error.isNotEmpty())
        return {};

    const auto choice = reply["answers"][juce::Identifier (id)]["choice"].toString();
    const auto* criteriaObject = criteria.isArray() ? nullptr : criteria.getDynamicObject();
    if (choice.isEmpty() || criteriaObject == nullptr || ! criteriaObject->hasProperty (choice))
        context.error = "Quor returned an invalid instrument selection.";
    return choice;
}

std::vector<int> askSoundGroup (SoundQuestionContext& context, const std::vector<std::vector<int>>& groups,
                                const juce::StringArray& descriptions)
{
    auto* criteria = new juce::DynamicObject();
    const juce::var criteriaValue (criteria);
    criteria->setProperty ("none", noneDescription);
    for (size_t i = 0; i < groups.size(); ++i)
        criteria->setProperty ("g" + juce::String ((int) i), descriptions[(int) i]);

    const auto choice = askSoundChoice (context, "soundGroup", soundGroupInstructions, criteriaValue);
    if (context.error.isNotEmpty() || choice == "none")
        return {};

    const int index = groupIndex (choice, groups.size());
    if (index < 0)
        return {};
    return groups[(size_t) index];
}
} // namespace QuorCommands
