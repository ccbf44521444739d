#include "FuzzQuorAnswerTargets.h"

#include "ai/quor/QuorSoundQuestions.h"
#include "ai/quor/QuorTransport.h"
#include "core/JsonReader.h"

#include <vector>

namespace velmora::fuzz
{
namespace
{
juce::var criteriaOf (std::initializer_list<const char*> keys)
{
    auto* o = new juce::DynamicObject();
    for (const auto* k : keys)
        o->setProperty (k, juce::String ("choice ") + k);
    return juce::var (o);
}
} // namespace

std::string quorAnswersOneInput (const uint8_t* data, size_t size)
{
    const auto parsed = JsonReader::parse (juce::MemoryBlock (data, size));
    // The transport hands on only objects with an "answers" object; the readers must also cope
    // with anything a scripted transport returns.
    const auto reply = parsed.ok() ? parsed.value : juce::var();
    const QuorCommands::QuestionTransport transport = [&reply] (const juce::var&, const juce::var&, juce::String&) { return reply; };

    const auto criteria = criteriaOf ({ "none", "a", "b", "x" });
    for (const char* id : { "x", "action", "soundGroup" })
    {
        juce::var questions (new juce::DynamicObject());
        QuorCommands::addChoiceQuestion (questions, id, "Pick one.", criteria);

        for (const double minimum : { 0.0, 0.6 })
        {
            juce::String error;
            const auto choice = QuorCommands::readAnswerChoice (reply, questions, id, error, minimum);
            if (error.isEmpty() == choice.isEmpty())
                return "the router's reader gave both or neither of a choice and an error";
            if (choice.isNotEmpty() && ! criteria.getDynamicObject()->hasProperty (choice))
                return "the router's reader accepted a choice outside the criteria";
        }

        juce::String plannerError;
        const auto planned = QuorCommands::askChoice (transport, {}, id, "Pick one.", criteria, plannerError);
        if (plannerError.isEmpty() && (planned.isEmpty() || ! criteria.getDynamicObject()->hasProperty (planned)))
            return "the planner's asker accepted a choice outside the criteria";

        juce::String soundError;
        QuorCommands::SoundQuestionContext context { transport, {}, soundError };
        const auto sound = QuorCommands::askSoundChoice (context, id, "Pick one.", criteria);
        if (soundError.isEmpty() && (sound.isEmpty() || ! criteria.getDynamicObject()->hasProperty (sound)))
            return "the sound asker accepted a choice outside the criteria";
        if (soundError.isEmpty() != plannerError.isEmpty())
            return "the sound and planner askers disagree on a choice compared as it came";
    }

    const std::vector<std::vector<int>> groups { { 0 }, { 1, 2 }, { 3 } };
    juce::String groupError;
    QuorCommands::SoundQuestionContext context { transport, {}, groupError };
    const auto chosen = QuorCommands::askSoundGroup (context, groups, { "one", "two", "three" });
    const auto answer = reply["answers"]["soundGroup"]["choice"].toString();
    const auto expected = answer == "g0" ? groups[0] : answer == "g1" ? groups[1] : answer == "g2" ? groups[2] : std::vector<int>();
    if (chosen != expected)
        return "the sound group question returned another group than the one answered";
    if (groupError.isEmpty() != (answer == "none" || ! expected.empty()))
        return "the sound group question set its error on a valid answer or missed an invalid one";
    return {};
}
} // namespace velmora::fuzz
