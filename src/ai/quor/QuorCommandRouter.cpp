#include "ai/quor/QuorCommandRouter.h"

#include "ai/quor/QuorRouterSession.h"
#include "ai/quor/QuorSoundSelection.h"
#include "core/Localisation.h"

#include <cmath>
#include <stdexcept>

namespace QuorCommands
{
namespace
{
constexpr double safeConfidence = 0.6;
constexpr int maxCompoundSteps = 8;

struct OperationEntry
{
    const char* id;
    const char* description;
    bool safe;
};

const OperationEntry operationCatalogue[] = {
    { "compose", "Explicitly create a new song, or compose music in an empty tab", false },
    { "compose_score", "Compose editable music to preview as sheet music (score, notation, MusicXML, 楽譜)", false },
    { "show_score", "Show, print or export the CURRENT song as sheet music (PDF, MusicXML, part scores) without composing", true },
    { "edit_music", "Re-orchestrate current music and/or make its chord progression more complex", false },
    { "assign_sounds", "Change or assign an instrument/plugin/sound: 音源を変えて、音源割り当て、LofiSoundにして. Preserve notes.", false },
    { "reduce_tracks", "Reduce the number of existing tracks (including 'half', or a correction repeating that request)", false },
    { "volume", "Change loudness, not number of tracks", true },
    { "tempo", "Change playback tempo", true },
    { "controller", "Edit MIDI controller automation: sustain pedal/CC64, サステインペダル, half pedal, expression/modulation/pitch bend curves. Preserve notes and sounds.", true },
    { "mute", "Mute the requested tracks", true },
    { "unmute", "Unmute the requested tracks", true },
    { "inspect_sounds", "List installed instruments or inspect current instrument assignment", true },
    { "daw_control", "Direct VST knob/parameter, insert/master or built-in effect, MIDI/clip/note, loop, marker, tab, recording, editor, file or project-state operation. Never compose music to change a control.", false },
    { "multiple", "Independent operations on the project, such as change current tempo THEN current volume THEN sounds; exclude parameters of a new composition", false },
    { "clarify", "Nothing supported could reasonably be meant: purely conversational or unsupported", true },
};

const char* const actionInstructions =
    "Choose the operation for latestPrompt, using recentConversation to resolve omitted objects and corrections, and currentSong as the actual state. "
    "A request to apply sounds/VST3 or halve tracks is NEVER composition, even in Compose mode. A request phrased 'can you apply VST?' is an assignment request. "
    "Sustain pedal/CC64, サステインペダルを割り当て, half pedal and controller curves are controller automation, NEVER instrument assignment or a VST sustain/envelope knob. "
    "Resolve omitted track/lane and follow-up values from recentConversation before asking for clarification. "
    "Japanese 音源を変えて, 音源割り当て, Xにして (where X is an instrument/sound name) mean assign_sounds. "
    "Use availableSounds as evidence, but an unavailable named sound is still an assignment intent, never an unknown operation. "
    "A correction like 音源割り当てだ continues the latest unfinished assignment in recentConversation, including its named sound. "
    "An orchestral revision and/or more complex chords edits current music, not a new song. "
    "Do not repeat a completed operation merely because it appears in history. "
    "Requests are often short and casual (Japanese or English): pick the most plausible supported operation for a music production app. "
    "Speed words without another object (faster, slower, speed, 速く, 遅く, ゆっくり, スピード, テンポ) mean the playback tempo. "
    "Choose multiple when latestPrompt requests more than one operation category. Preserve all instructions. "
    "An explicit NEW composition with specified sounds, tempo, meter, duration and track count is ONE composition action: those are musical constraints, not separate edits to existing music. "
    "Do not choose multiple just because a composition brief names several parameters. Multiple means independent ordered operations. "
    "Choose clarify only when no supported operation could reasonably be meant.";

const char* const intentInstructions =
    "Does latestPrompt request changing/assigning instruments or sounds? 音源を変えて。LofiSoundにして is an assignment even if LofiSound is missing from availableSounds. "
    "音源割り当てだ is a correction: use the latest unfinished request in recentConversation. Listing sounds is other. "
    "A complaint/question alone is other; never replay a completed earlier command. "
    "If other operation categories are also requested, choose multiple, not assignment alone.";

const char* const compoundInstructions =
    "Are these independent project operations, or a NEW composition brief with instrumentation, tempo, meter, duration and number of tracks as constraints? "
    "A piano solo in one track at 137.5 BPM in 3/4 for four bars is just compose. Changing the current tempo then volume then instruments is multiple. "
    "If a new song is requested followed by separate actions on the result, preserve that sequence as multiple.";

const char* const stepInstructions =
    "Select the NEXT requested operation category after plannedOperations. Use the explicit order and dependencies in latestPrompt/recentConversation. "
    "Do not repeat completed categories. If no additional requested category remains choose none. "
    "Never add an operation merely because the current song could benefit from it.";

juce::String lowConfidenceMessage()
{
    return uiText ("Quor could not identify the requested action confidently. Please specify the operation and target.",
                   "Quorが操作を判断しきれませんでした。何をどうするか（例：「ピアノの音量を下げて」）を少し具体的にしてください。");
}

juce::var operationCriteria (bool withMultiple)
{
    auto criteria = newJsonObject();
    for (const auto& entry : operationCatalogue)
        if (withMultiple || juce::String (entry.id) != "multiple")
            criteria.getDynamicObject()->setProperty (entry.id, juce::String::fromUTF8 (entry.description));
    return criteria;
}

juce::var routerQuestion (const juce::String& id, const char* instructions, const juce::var& criteria)
{
    return oneQuestion (id, juce::String::fromUTF8 (instructions), criteria);
}

juce::var availableSounds (const std::vector<SoundChoice>& choices)
{
    juce::StringArray texts;
    for (const auto& choice : choices)
    {
        juce::String text = choice.group;
        if (text.isEmpty())
            text = choice.args.getProperty ("pluginName", {}).toString();
        if (text.isEmpty())
            text = soundSourceKey (choice) == "builtin-gm"
                     ? juce::String ("Built-in GM instruments (use when requested, or no suitable VST sound exists)")
                     : juce::String ("Saved instrument sounds");
        texts.addIfNotAlreadyThere (text);
    }
    juce::Array<juce::var> list;
    for (const auto& text : texts)
        list.add (text);
    return list;
}

double answerProbability (const juce::var& reply, const juce::String& questionId, const juce::String& choice)
{
    const auto p = reply["answers"][juce::Identifier (questionId)]["probabilities"][juce::Identifier (choice)];
    if (! (p.isInt() || p.isInt64() || p.isDouble()))
        return 0.0;
    const double value = (double) p;
    return std::isfinite (value) ? value : 0.0;
}

bool returnsAtOnce (const juce::String& operation)
{
    return operation == "compose" || operation == "compose_score" || operation == "show_score" || operation == "clarify"
        || operation == "inspect_sounds";
}

// Steps 2 and 3: the operation question and its confidence rule.
void chooseOperation (RouterSession& session)
{
    auto& plan = session.plan;
    const auto questions = routerQuestion ("action", actionInstructions, operationCriteria (true));
    const auto reply = session.askRouterQuestions (questions);
    if (session.failed())
        return;
    plan.operation = session.read (reply, questions, "action");
    if (session.failed())
        return;

    const double p = answerProbability (reply, "action", plan.operation);
    const bool unsure = p < safeConfidence;
    if (plan.operation == "clarify" || (unsure && (plan.operation == "assign_sounds" || plan.operation == "daw_control")))
    {
        auto criteria = newJsonObject();
        criteria.getDynamicObject()->setProperty ("assign_sounds", "Only instrument/sound/plugin assignment or change");
        criteria.getDynamicObject()->setProperty ("multiple", "Instrument assignment plus other requested operations");
        criteria.getDynamicObject()->setProperty ("other", "Not an instrument assignment request");
        const auto intentQuestions = routerQuestion ("instrumentIntent", intentInstructions, criteria);
        const auto intentReply = session.askRouterQuestions (intentQuestions);
        if (session.failed())
            return;
        const auto intent = session.read (intentReply, intentQuestions, "instrumentIntent");
        if (session.failed())
            return;
        if (intent == "assign_sounds" || intent == "multiple")
        {
            plan.operation = intent;
            return;
        }
    }
    if (unsure && ! isSafeOperation (plan.operation))
        session.fail (lowConfidenceMessage());
}

// Step 5: the compound request. Returns the operations to run, in order; empty after an error or
// when the request turned out to be a composition.
juce::StringArray planCompoundSteps (RouterSession& session)
{
    auto& plan = session.plan;
    auto meaning = newJsonObject();
    meaning.getDynamicObject()->setProperty ("compose", "New composition with musical constraints");
    meaning.getDynamicObject()->setProperty ("compose_score", "New composition to display as notation, with musical constraints");
    meaning.getDynamicObject()->setProperty ("multiple", "Separate requested operations in a sequence");
    const auto meaningQuestions = routerQuestion ("compoundMeaning", compoundInstructions, meaning);
    const auto meaningReply = session.askRouterQuestions (meaningQuestions);
    if (session.failed())
        return {};
    const auto answer = session.read (meaningReply, meaningQuestions, "compoundMeaning");
    if (session.failed())
        return {};
    if (answer == "compose" || answer == "compose_score")
    {
        plan.operation = answer;
        return {};
    }

    auto stepCriteria = operationCriteria (false);
    stepCriteria.getDynamicObject()->setProperty ("none", "No additional requested operation");

    juce::StringArray steps;
    for (int k = 0; k < maxCompoundSteps; ++k)
    {
        session.setStateKey ("plannedOperations", steps.joinIntoString (" -> "));
        const auto id = "step" + juce::String (k);
        const auto questions = routerQuestion (id, stepInstructions, stepCriteria);
        const auto reply = session.askRouterQuestions (questions);
        if (session.failed())
            return {};
        const auto step = session.read (reply, questions, id);
        if (session.failed())
            return {};
        if (step == "none")
            break;
        if (steps.contains (step))
        {
            session.fail ("Quor repeated an operation while planning a compound request.");
            return {};
        }
        steps.add (step);
    }
    if (steps.isEmpty())
        session.fail ("No requested operations were identified.");
    return steps;
}
} // namespace

const juce::StringArray& commandOperationIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray list;
        for (const auto& entry : operationCatalogue)
            list.add (entry.id);
        return list;
    }();
    return ids;
}

bool isSafeOperation (const juce::String& operation)
{
    for (const auto& entry : operationCatalogue)
        if (operation == entry.id)
            return entry.safe;
    return false;
}

//==============================================================================
juce::var newJsonObject() { return juce::var (new juce::DynamicObject()); }

juce::var oneQuestion (const juce::String& id, const juce::String& instructions, const juce::var& criteria)
{
    auto questions = newJsonObject();
    addChoiceQuestion (questions, id, instructions, criteria);
    return questions;
}

juce::String formatChoiceNumber (double value)
{
    if (! std::isfinite (value))
        return juce::String (value);
    if (value == std::floor (value) && std::abs (value) < 1.0e6)
        return juce::String ((juce::int64) value);
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.6g", value);
    return buffer;
}

RouterSession::RouterSession (const juce::var& state, const std::vector<SoundChoice>& choices, const RequestTransport& requestTransport,
                              const CancelCheck& cancelCheck, const ControlProvider& provider, QuorCommandPlan& planToFill)
    : soundChoices (choices), transport (requestTransport), isCancelled (cancelCheck), controlProvider (provider),
      plan (planToFill), original (state.clone()), routerState (state.clone())
{
    if (routerState.getDynamicObject() == nullptr || routerState.isArray())
        routerState = newJsonObject();
}

void RouterSession::setStateKey (const juce::String& key, const juce::var& value)
{
    routerState.getDynamicObject()->setProperty (key, value);
}

juce::var RouterSession::askRouterQuestions (const juce::var& questions)
{
    if (isCancelled && isCancelled())
    {
        plan.error = uiText ("Cancelled", "キャンセルしました");
        return {};
    }
    juce::String error;
    auto reply = transport (makeRequest (routerState, questions), error);
    if (error.isNotEmpty())
    {
        plan.error = error;
        return {};
    }
    return reply;
}

juce::String RouterSession::read (const juce::var& reply, const juce::var& questions, const juce::String& id, double minimumConfidence)
{
    juce::String error;
    auto choice = readAnswerChoice (reply, questions, id, error, minimumConfidence);
    if (error.isNotEmpty())
        plan.error = error;
    return choice;
}

//==============================================================================
QuorCommandPlan routeCommand (const juce::var& state, const std::vector<SoundChoice>& soundChoices,
                              const RequestTransport& transport, const CancelCheck& isCancelled,
                              const ControlProvider& controlProvider, const juce::String& forcedOperation)
{
    if (! transport)
        throw std::invalid_argument ("routeCommand: empty Quor transport");

    QuorCommandPlan plan;
    RouterSession session (state, soundChoices, transport, isCancelled, controlProvider, plan);
    session.setStateKey ("availableSounds", availableSounds (soundChoices));

    if (forcedOperation.isNotEmpty())
    {
        plan.operation = forcedOperation;
        if (! commandOperationIds().contains (forcedOperation))
        {
            plan.error = uiText ("Quor returned a missing or unsupported command argument: ",
                                 "Quorの応答に必要な値がありませんでした: ") + juce::String ("action");
            return plan;
        }
    }
    else
    {
        chooseOperation (session);
        if (session.failed())
            return plan;
    }

    if (plan.operation == "multiple")
    {
        const auto steps = planCompoundSteps (session);
        if (session.failed() || steps.isEmpty())
            return plan;

        // The first step is routed now; the caller routes the rest one by one.
        auto stepPlan = routeCommand (state, soundChoices, transport, isCancelled, controlProvider, steps[0]);
        for (int i = 1; i < steps.size(); ++i)
            stepPlan.plannedOperations.add (steps[i]);
        return stepPlan;
    }

    if (returnsAtOnce (plan.operation))
        return plan;

    if (plan.operation == "daw_control")
        runDawControlChain (session);
    else if (plan.operation == "tempo")
        runTempoChain (session);
    else
        runTrackChain (session);
    return plan;
}
} // namespace QuorCommands
