#include "selftest/quor/ScriptedQuorResponders.h"

#include <utility>

namespace QuorChecks
{
namespace
{
constexpr int choiceLimit = 256;

juce::var jsonObject() { return juce::var (new juce::DynamicObject()); }

juce::var commandAnswer (const juce::String& choice)
{
    auto probabilities = jsonObject();
    probabilities.getDynamicObject()->setProperty (choice, 0.98);
    auto answer = jsonObject();
    answer.getDynamicObject()->setProperty ("choice", choice);
    answer.getDynamicObject()->setProperty ("probabilities", probabilities);
    return answer;
}

const juce::NamedValueSet* questionsOf (const juce::var& questions)
{
    auto* object = questions.getDynamicObject();
    return object != nullptr && ! questions.isArray() ? &object->getProperties() : nullptr;
}

juce::var requestQuestions (juce::DynamicObject* request)
{
    return request != nullptr ? request->getProperty ("questions") : juce::var();
}

juce::var requestState (juce::DynamicObject* request)
{
    return request != nullptr ? request->getProperty ("state") : juce::var();
}

bool offersTooManyChoices (const juce::var& question)
{
    auto* criteria = question["criteria"].getDynamicObject();
    return criteria != nullptr && criteria->getProperties().size() >= choiceLimit;
}

juce::DynamicObject* answerOf (const juce::var& reply, const juce::String& id)
{
    auto* answers = reply["answers"].getDynamicObject();
    return answers != nullptr ? answers->getProperty (id).getDynamicObject() : nullptr;
}

void changeChoice (const juce::var& reply, const juce::String& id, const juce::String& choice)
{
    if (auto* answer = answerOf (reply, id))
        answer->setProperty ("choice", choice);
}

void changeProbability (const juce::var& reply, const juce::String& id, const juce::String& choice, const juce::var& p)
{
    if (auto* answer = answerOf (reply, id))
    {
        auto probabilities = jsonObject();
        probabilities.getDynamicObject()->setProperty (choice, p);
        answer->setProperty ("probabilities", probabilities);
    }
}

juce::String genericChoice (const ScriptedQuorChoices& c, const juce::String& id)
{
    if (c.answerInvalid) return "invalid-choice";
    if (id == "action") return c.actionChoice;
    if (id == "instrumentIntent") return "assign_sounds";
    if (id == "step0") return "tempo";
    if (id == "step1") return "volume";
    if (id == "step2") return "assign_sounds";
    if (id.startsWith ("step")) return "none";
    if (id == "target") return c.targetChoice;
    if (id == "count") return c.countChoice;
    if (id == "edit") return "both";
    if (id.startsWith ("progression")) return "secondary";
    if (id == "soundGroup") return "g0";
    if (id == "compoundMeaning") return "multiple";
    if (id == "level") return "half";
    if (id == "bpm") return c.bpmChoice;
    if (id == "tempoMode") return c.tempoModeChoice;
    return "s0";
}

// The generic answer for action / target; the other three choices are the same for every
// specialised responder.
ScriptedQuorChoices fixedChoices (const juce::String& action, const juce::String& target)
{
    return makeScriptedQuorChoices (action, target, "half", false, "b137", "exact");
}

// A responder that edits the generic answer of its choices; edit sees the request and the reply.
CommandResponder editedResponder (const ScriptedQuorChoices& choices,
                                  std::function<void (juce::DynamicObject*, const juce::var&)> edit)
{
    return [choices, edit = std::move (edit)] (juce::DynamicObject* request, juce::String& error)
    {
        auto reply = scriptedChoiceResponder (choices, request, error);
        edit (request, reply);
        return reply;
    };
}

juce::String compositionChoice (const juce::String& id, const juce::var& state)
{
    static const std::pair<const char*, const char*> fixed[] = {
        { "intent", "new_song" }, { "tempo", "b137.5000" }, { "meter", "3/4" },   { "root", "2" },
        { "scale", "dorian" },    { "ensemble", "solo" },   { "track_count", "t1" }, { "track_role", "solo" },
        { "soundGroup", "g0" },   { "sound", "s0" },        { "harmony", "h0" },
    };
    for (const auto& [question, choice] : fixed)
        if (id == question)
            return choice;
    if (id.startsWith ("voice"))
        return (double) state["cursorTick"] != 0.0 ? "v7" : "v0";
    return "90";
}

juce::var compositionAnswers (const juce::var& questions, const std::function<juce::String (const juce::String&)>& choose)
{
    auto answers = jsonObject();
    if (const auto* list = questionsOf (questions))
        for (const auto& q : *list)
        {
            auto answer = jsonObject();
            answer.getDynamicObject()->setProperty ("choice", choose (q.name.toString()));
            answers.getDynamicObject()->setProperty (q.name, answer);
        }
    auto reply = jsonObject();
    reply.getDynamicObject()->setProperty ("answers", answers);
    return reply;
}

bool isNonEmptyArray (const juce::var& v) { return v.isArray() && v.size() > 0; }
} // namespace

QuorCommands::RequestTransport asTransport (CommandResponder responder)
{
    return [responder = std::move (responder)] (const juce::var& request, juce::String& error)
    {
        return responder (request.getDynamicObject(), error);
    };
}

juce::var scriptedChoiceResponder (const ScriptedQuorChoices& c, juce::DynamicObject* request, juce::String&)
{
    auto answers = jsonObject();
    if (const auto* list = questionsOf (requestQuestions (request)))
        for (const auto& q : *list)
            answers.getDynamicObject()->setProperty (q.name, commandAnswer (genericChoice (c, q.name.toString())));
    auto reply = jsonObject();
    reply.getDynamicObject()->setProperty ("answers", answers);
    return reply;
}

CommandResponder makeScriptedResponderFunction (const ScriptedQuorChoices& c)
{
    return [c] (juce::DynamicObject* request, juce::String& error) { return scriptedChoiceResponder (c, request, error); };
}

CommandResponder lowConfidenceAssignmentResponder (bool* sawSounds, bool* askedIntent)
{
    return editedResponder (fixedChoices ("assign_sounds", "all"), [sawSounds, askedIntent] (juce::DynamicObject* request, const juce::var& reply)
    {
        if (sawSounds != nullptr && requestState (request)["availableSounds"].isArray())
            *sawSounds = true;
        changeProbability (reply, "action", "assign_sounds", 0.4);
        if (askedIntent != nullptr && answerOf (reply, "instrumentIntent") != nullptr)
            *askedIntent = true;
    });
}

CommandResponder compoundAsCompositionResponder()
{
    return editedResponder (fixedChoices ("multiple", "all"),
                            [] (juce::DynamicObject*, const juce::var& reply) { changeChoice (reply, "compoundMeaning", "compose"); });
}

CommandResponder missingSoundResponder()
{
    return editedResponder (fixedChoices ("assign_sounds", "all"),
                            [] (juce::DynamicObject*, const juce::var& reply) { changeChoice (reply, "sound", "none"); });
}

CommandResponder uncertainReductionResponder()
{
    return editedResponder (fixedChoices ("reduce_tracks", "all"), [] (juce::DynamicObject*, const juce::var& reply)
                            { changeProbability (reply, "action", "reduce_tracks", 0.4); });
}

CommandResponder malformedProbabilityResponder()
{
    return editedResponder (fixedChoices ("reduce_tracks", "all"), [] (juce::DynamicObject*, const juce::var& reply)
                            { changeProbability (reply, "action", "reduce_tracks", juce::String ("0.1")); });
}

CommandResponder matchingTargetsResponder (int trackCount)
{
    return editedResponder (fixedChoices ("assign_sounds", "matching"), [trackCount] (juce::DynamicObject*, const juce::var& reply)
    {
        for (int i = 0; i < trackCount; ++i)
            changeChoice (reply, "include" + juce::String (i), i == 0 || i == 2 ? "yes" : "no");
    });
}

CommandResponder sustainPedalResponder (int value, bool clear)
{
    return editedResponder (fixedChoices ("controller", "t0"), [value, clear] (juce::DynamicObject*, const juce::var& reply)
    {
        changeChoice (reply, "lane", "cc64");
        changeChoice (reply, "controllerAction", clear ? "none" : "auto_pedal");
        changeChoice (reply, "controllerValue", "v" + juce::String (value));
    });
}

CommandResponder dawControlHierarchyResponder (bool* criteriaLimit, bool* sawPlanned, bool* sawCategory)
{
    return editedResponder (fixedChoices ("daw_control", "all"),
                            [criteriaLimit, sawPlanned, sawCategory] (juce::DynamicObject* request, const juce::var& reply)
    {
        const auto state = requestState (request);
        const auto questions = requestQuestions (request);
        if (const auto* list = questionsOf (questions))
            for (const auto& q : *list)
                if (criteriaLimit != nullptr && offersTooManyChoices (q.value))
                    *criteriaLimit = false;
        if (answerOf (reply, "controlCategory") != nullptr)
        {
            const bool planned = isNonEmptyArray (state["alreadyPlannedControls"]);
            if (planned && sawPlanned != nullptr)
                *sawPlanned = true;
            changeChoice (reply, "controlCategory", planned ? "none" : "g0");
        }
        const bool group = answerOf (reply, "group") != nullptr;
        const bool control = answerOf (reply, "control") != nullptr;
        if ((group || control) && sawCategory != nullptr && state["requestedControlCategory"].toString() == "configure_track")
            *sawCategory = true;
        if (group)
            changeChoice (reply, "group", "g99");
        if (control)
            changeChoice (reply, "control", "c299");
    });
}

CommandResponder groupTimeoutResponder()
{
    const auto choices = fixedChoices ("daw_control", "all");
    return [choices] (juce::DynamicObject* request, juce::String& error) -> juce::var
    {
        auto* questions = requestQuestions (request).getDynamicObject();
        if (questions != nullptr && questions->hasProperty ("group"))
        {
            error = "Quor request timed out.";
            return {};
        }
        auto reply = scriptedChoiceResponder (choices, request, error);
        changeChoice (reply, "controlCategory", "g0");
        return reply;
    };
}

QuorCommands::AskFunction compositionBriefResponder (CompositionBriefFlags& flags)
{
    return [&flags] (const juce::var& state, const juce::var& questions, juce::String&)
    {
        if (isNonEmptyArray (state["previousNotes"]))
            flags.previousNotes = true;
        if (const auto* list = questionsOf (questions))
            for (const auto& q : *list)
            {
                if (offersTooManyChoices (q.value))
                    flags.criteriaLimit = false;
                if (! q.name.toString().startsWith ("voice"))
                    continue;
                if (isNonEmptyArray (q.value["criteria"]["v0"]["notes"]))
                    flags.candidateNotes = true;
                if (q.value["instructions"]["originalTheme"].isArray())
                    flags.theme = true;
            }
        return compositionAnswers (questions, [&state] (const juce::String& id) { return compositionChoice (id, state); });
    };
}

QuorCommands::AskFunction soundCatalogueResponder (bool& criteriaLimit)
{
    return [&criteriaLimit] (const juce::var&, const juce::var& questions, juce::String&)
    {
        if (const auto* list = questionsOf (questions))
            for (const auto& q : *list)
                if (offersTooManyChoices (q.value))
                    criteriaLimit = false;
        return compositionAnswers (questions, [] (const juce::String& id) { return juce::String (id == "sound" ? "s599" : "g0"); });
    };
}

QuorCommands::CancelCheck alwaysCancelled()
{
    return [] { return true; };
}
} // namespace QuorChecks
