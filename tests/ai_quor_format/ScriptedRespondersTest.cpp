#include "ai/quor/QuorTransport.h"
#include "selftest/quor/ScriptedQuorResponders.h"

#include "QuorFormatTestSupport.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace QuorCommands;
using namespace quorformat;
using namespace QuorChecks;

// A questions object with these ids, each offering criteriaCount choices.
juce::var questionsWith (const juce::StringArray& ids, int criteriaCount = 2)
{
    auto questions = object ({});
    for (const auto& id : ids)
    {
        auto criteria = object ({});
        for (int k = 0; k < criteriaCount; ++k)
            criteria.getDynamicObject()->setProperty ("c" + juce::String (k), "choice " + juce::String (k));
        addChoiceQuestion (questions, id, "Pick.", criteria);
    }
    return questions;
}

juce::String answerText (const CommandResponder& responder, const juce::var& state, const juce::StringArray& ids, juce::String& error)
{
    const auto request = makeRequest (state, questionsWith (ids));
    return juce::JSON::toString (responder (request.getDynamicObject(), error), true);
}

TEST (ScriptedQuorResponders, AnswerEveryQuestionAsScripted)
{
    const auto choices = makeScriptedQuorChoices ("tempo", "t1", "half", false, "b96", "free");
    const auto invalid = makeScriptedQuorChoices ("tempo", "t1", "half", true, "b96", "free");
    const struct
    {
        const char* name;
        CommandResponder responder;
        juce::StringArray questions;
        const char* answers;   // JSON text of the whole answer; empty for void
        const char* error;
    } cases[] = {
        { "no questions", makeScriptedResponderFunction (choices), {}, R"({"answers": {}})", "" },
        { "invalid everywhere", makeScriptedResponderFunction (invalid), { "action", "step0", "bpm" },
          R"({"answers": {"action": {"choice": "invalid-choice", "probabilities": {"invalid-choice": 0.98}}, )"
          R"("step0": {"choice": "invalid-choice", "probabilities": {"invalid-choice": 0.98}}, )"
          R"("bpm": {"choice": "invalid-choice", "probabilities": {"invalid-choice": 0.98}}}})", "" },
        { "rows top down", makeScriptedResponderFunction (choices),
          { "action", "instrumentIntent", "step0", "step1", "step2", "step7", "target", "count", "edit", "progressionB", "soundGroup",
            "compoundMeaning", "level", "bpm", "tempoMode", "other" },
          R"({"answers": {"action": {"choice": "tempo", "probabilities": {"tempo": 0.98}}, )"
          R"("instrumentIntent": {"choice": "assign_sounds", "probabilities": {"assign_sounds": 0.98}}, )"
          R"("step0": {"choice": "tempo", "probabilities": {"tempo": 0.98}}, )"
          R"("step1": {"choice": "volume", "probabilities": {"volume": 0.98}}, )"
          R"("step2": {"choice": "assign_sounds", "probabilities": {"assign_sounds": 0.98}}, )"
          R"("step7": {"choice": "none", "probabilities": {"none": 0.98}}, )"
          R"("target": {"choice": "t1", "probabilities": {"t1": 0.98}}, )"
          R"("count": {"choice": "half", "probabilities": {"half": 0.98}}, )"
          R"("edit": {"choice": "both", "probabilities": {"both": 0.98}}, )"
          R"("progressionB": {"choice": "secondary", "probabilities": {"secondary": 0.98}}, )"
          R"("soundGroup": {"choice": "g0", "probabilities": {"g0": 0.98}}, )"
          R"("compoundMeaning": {"choice": "multiple", "probabilities": {"multiple": 0.98}}, )"
          R"("level": {"choice": "half", "probabilities": {"half": 0.98}}, )"
          R"("bpm": {"choice": "b96", "probabilities": {"b96": 0.98}}, )"
          R"("tempoMode": {"choice": "free", "probabilities": {"free": 0.98}}, )"
          R"("other": {"choice": "s0", "probabilities": {"s0": 0.98}}}})", "" },
        { "malformed probability", malformedProbabilityResponder(), { "action" },
          R"({"answers": {"action": {"choice": "reduce_tracks", "probabilities": {"reduce_tracks": "0.1"}}}})", "" },
        { "uncertain reduction", uncertainReductionResponder(), { "action" },
          R"({"answers": {"action": {"choice": "reduce_tracks", "probabilities": {"reduce_tracks": 0.4}}}})", "" },
        { "composition meaning", compoundAsCompositionResponder(), { "compoundMeaning" },
          R"({"answers": {"compoundMeaning": {"choice": "compose", "probabilities": {"multiple": 0.98}}}})", "" },
        { "missing sound", missingSoundResponder(), { "sound" },
          R"({"answers": {"sound": {"choice": "none", "probabilities": {"s0": 0.98}}}})", "" },
        { "matching targets", matchingTargetsResponder (3), { "include0", "include1", "include2", "include3" },
          R"({"answers": {"include0": {"choice": "yes", "probabilities": {"s0": 0.98}}, )"
          R"("include1": {"choice": "no", "probabilities": {"s0": 0.98}}, )"
          R"("include2": {"choice": "yes", "probabilities": {"s0": 0.98}}, )"
          R"("include3": {"choice": "s0", "probabilities": {"s0": 0.98}}}})", "" },
        { "half pedal", sustainPedalResponder (64, false), { "target", "lane", "controllerAction", "controllerValue" },
          R"({"answers": {"target": {"choice": "t0", "probabilities": {"t0": 0.98}}, )"
          R"("lane": {"choice": "cc64", "probabilities": {"s0": 0.98}}, )"
          R"("controllerAction": {"choice": "auto_pedal", "probabilities": {"s0": 0.98}}, )"
          R"("controllerValue": {"choice": "v64", "probabilities": {"s0": 0.98}}}})", "" },
        { "pedal curve", sustainPedalResponder (127, true), { "controllerAction" },
          R"({"answers": {"controllerAction": {"choice": "none", "probabilities": {"s0": 0.98}}}})", "" },
        { "group asked", groupTimeoutResponder(), { "group" }, "", "Quor request timed out." },
        { "category before the group", groupTimeoutResponder(), { "controlCategory" },
          R"({"answers": {"controlCategory": {"choice": "g0", "probabilities": {"s0": 0.98}}}})", "" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (answerText (c.responder, object ({}), c.questions, error), juce::String (c.answers).isEmpty() ? "null" : c.answers) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
    }
}

TEST (ScriptedQuorResponders, RecordWhatTheClientSent)
{
    // The low-confidence assignment: evidence of sounds and the intent question.
    bool sawSounds = false, askedIntent = false;
    juce::String error;
    const auto lowConfidence = lowConfidenceAssignmentResponder (&sawSounds, &askedIntent);
    const auto withSounds = object ({ { "availableSounds", juce::Array<juce::var> {} } });
    EXPECT_EQ (answerText (lowConfidence, withSounds, { "action" }, error),
               R"({"answers": {"action": {"choice": "assign_sounds", "probabilities": {"assign_sounds": 0.4}}}})");
    EXPECT_TRUE (sawSounds);
    EXPECT_FALSE (askedIntent);
    answerText (lowConfidence, object ({}), { "instrumentIntent" }, error);
    EXPECT_TRUE (askedIntent);

    // The control hierarchy: category, planned controls and the choice limit.
    bool underLimit = true, sawPlanned = false, sawCategory = false;
    const auto hierarchy = dawControlHierarchyResponder (&underLimit, &sawPlanned, &sawCategory);
    EXPECT_EQ (answerText (hierarchy, object ({ { "alreadyPlannedControls", juce::Array<juce::var> {} } }), { "controlCategory" }, error),
               R"({"answers": {"controlCategory": {"choice": "g0", "probabilities": {"s0": 0.98}}}})");
    EXPECT_FALSE (sawPlanned);
    const auto category = object ({ { "requestedControlCategory", "configure_track" } });
    EXPECT_EQ (answerText (hierarchy, category, { "group", "control" }, error),
               R"({"answers": {"group": {"choice": "g99", "probabilities": {"s0": 0.98}}, "control": {"choice": "c299", "probabilities": {"s0": 0.98}}}})");
    EXPECT_TRUE (sawCategory);
    EXPECT_TRUE (underLimit);
    const auto planned = object ({ { "alreadyPlannedControls", juce::Array<juce::var> { "Piano volume = 1" } } });
    const auto wide = makeRequest (planned, questionsWith ({ "controlCategory" }, 256));
    EXPECT_EQ (hierarchy (wide.getDynamicObject(), error)["answers"]["controlCategory"]["choice"].toString(), "none");
    EXPECT_TRUE (sawPlanned);
    EXPECT_FALSE (underLimit) << "256 choices break the limit";
    EXPECT_TRUE (error.isEmpty());

    // The composition brief: voice candidates, theme and previous notes; one choice under the limit.
    CompositionBriefFlags flags;
    const auto brief = compositionBriefResponder (flags);
    auto voice = object ({});
    addChoiceQuestion (voice, "voice0", object ({ { "originalTheme", juce::Array<juce::var> {} } }),
                       object ({ { "v0", object ({ { "notes", juce::Array<juce::var> { 62 } } }) } }));
    const auto later = object ({ { "cursorTick", 2880 }, { "previousNotes", juce::Array<juce::var> { 62 } } });
    EXPECT_EQ (juce::JSON::toString (brief (later, voice, error), true), R"({"answers": {"voice0": {"choice": "v7"}}})");
    EXPECT_EQ (juce::JSON::toString (brief (object ({}), questionsWith ({ "voice1", "tempo", "mystery" }, 255), error), true),
               R"({"answers": {"voice1": {"choice": "v0"}, "tempo": {"choice": "b137.5000"}, "mystery": {"choice": "90"}}})");
    EXPECT_TRUE (flags.previousNotes && flags.candidateNotes && flags.theme && flags.criteriaLimit);

    // The sound catalogue answers the last patch and keeps its own limit flag.
    bool catalogueLimit = true;
    const auto catalogue = soundCatalogueResponder (catalogueLimit);
    EXPECT_EQ (juce::JSON::toString (catalogue (object ({}), questionsWith ({ "soundGroup", "sound" }, 256), error), true),
               R"({"answers": {"soundGroup": {"choice": "g0"}, "sound": {"choice": "s599"}}})");
    EXPECT_FALSE (catalogueLimit);
    EXPECT_TRUE (alwaysCancelled()());
}
} // namespace
