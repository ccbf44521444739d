#pragma once

#include "ai/quor/QuorCommandRouter.h"
#include "ai/quor/QuorSongState.h"
#include "selftest/quor/ScriptedQuorTransports.h"

#include <JuceHeader.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// A RequestTransport that answers every question of a request by its id from a script and keeps
// each request it was sent. A question without a scripted answer gets no answer at all.
namespace quorcommands
{
struct Answer
{
    juce::String choice;
    juce::var probabilities;    // void: the answer carries no "probabilities"
};

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

inline juce::var probability (const juce::String& choice, double p)
{
    auto* o = new juce::DynamicObject();
    o->setProperty (choice, p);
    return juce::var (o);
}

class ScriptedRouter
{
public:
    ScriptedRouter() = default;

    // Seeds the answers of the five questions the command checks script.
    explicit ScriptedRouter (const ScriptedQuorChoices& choices)
    {
        invalid = choices.answerInvalid;
        const auto seed = [this] (const char* id, const juce::String& choice)
        {
            if (choice.isNotEmpty())
                answer (id, choice);
        };
        seed ("action", choices.actionChoice);
        seed ("target", choices.targetChoice);
        seed ("count", choices.countChoice);
        seed ("bpm", choices.bpmChoice);
        seed ("tempoMode", choices.tempoModeChoice);
    }

    // The choice for question id, with its probability (sure unless given).
    ScriptedRouter& answer (const juce::String& id, const juce::String& choice, double p = 1.0)
    {
        answers[id] = { choice, probability (choice, p) };
        return *this;
    }
    // Successive answers to a question asked in several requests; the last one repeats.
    ScriptedRouter& answerInTurn (const juce::String& id, const juce::StringArray& choices)
    {
        sequences[id] = choices;
        return *this;
    }
    ScriptedRouter& answerWithoutProbabilities (const juce::String& id, const juce::String& choice)
    {
        answers[id] = { choice, {} };
        return *this;
    }

    // Stops the run once this many requests have been answered.
    int cancelAfter = -1;
    std::vector<juce::var> requests;

    QuorCommands::RequestTransport transport()
    {
        return [this] (const juce::var& request, juce::String&) -> juce::var
        {
            requests.push_back (juce::JSON::parse (juce::JSON::toString (request)));
            auto replyAnswers = object ({});
            for (const auto& q : request["questions"].getDynamicObject()->getProperties())
            {
                const auto id = q.name.toString();
                if (invalid)
                {
                    replyAnswers.getDynamicObject()->setProperty (id, object ({ { "choice", "invalid-choice" } }));
                    continue;
                }
                if (auto seq = sequences.find (id); seq != sequences.end())
                {
                    const int turn = asked[id]++;
                    const auto choice = seq->second[std::min (turn, seq->second.size() - 1)];
                    replyAnswers.getDynamicObject()->setProperty (id, object ({ { "choice", choice }, { "probabilities", probability (choice, 1.0) } }));
                    continue;
                }
                const auto found = answers.find (id);
                if (found == answers.end())
                    continue;
                auto a = object ({ { "choice", found->second.choice } });
                if (! found->second.probabilities.isVoid())
                    a.getDynamicObject()->setProperty ("probabilities", found->second.probabilities);
                replyAnswers.getDynamicObject()->setProperty (id, a);
            }
            return object ({ { "answers", replyAnswers } });
        };
    }

    QuorCommands::CancelCheck cancelCheck()
    {
        return [this] { return cancelAfter >= 0 && (int) requests.size() >= cancelAfter; };
    }

    QuorCommandPlan route (const juce::var& state, const std::vector<SoundChoice>& sounds = {},
                           const QuorCommands::ControlProvider& controls = {}, const juce::String& forced = {})
    {
        const auto t = transport();
        const auto c = cancelCheck();
        return QuorCommands::routeCommand (state, sounds, t, c, controls, forced);
    }

    // Question ids of request n, in the order sent.
    juce::StringArray questionIds (size_t n) const
    {
        juce::StringArray ids;
        for (const auto& q : requests.at (n)["questions"].getDynamicObject()->getProperties())
            ids.add (q.name.toString());
        return ids;
    }

    // Criteria keys of question id in request n.
    juce::StringArray criteriaKeys (size_t n, const juce::String& id) const
    {
        juce::StringArray keys;
        const auto criteria = requests.at (n)["questions"][juce::Identifier (id)]["criteria"];
        for (const auto& p : criteria.getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        return keys;
    }

    juce::var criteria (size_t n, const juce::String& id) const
    {
        return requests.at (n)["questions"][juce::Identifier (id)]["criteria"];
    }

    // Every question id sent in the whole routing.
    juce::StringArray allQuestionIds() const
    {
        juce::StringArray ids;
        for (size_t n = 0; n < requests.size(); ++n)
            ids.addArray (questionIds (n));
        return ids;
    }

private:
    std::map<juce::String, Answer> answers;
    std::map<juce::String, juce::StringArray> sequences;
    std::map<juce::String, int> asked;
    bool invalid = false;
};

// A track summary of the command state.
inline juce::var trackSummary (const juce::String& id, const juce::String& name, const juce::String& role, double volume = 1.0)
{
    return object ({ { "id", id }, { "name", name }, { "role", role }, { "volume", volume } });
}

// A command state with the prompt and the given track summaries.
inline juce::var commandState (const juce::String& prompt, const juce::Array<juce::var>& tracks, double tempo = 120.0,
                               int harmonySections = 1)
{
    juce::Array<juce::var> sections;
    for (int i = 0; i < harmonySections; ++i)
        sections.add (object ({ { "startBar", 1 + 8 * i } }));
    auto song = object ({ { "tempo", tempo }, { "tracks", tracks }, { "harmonySections", sections } });
    return object ({ { "latestPrompt", prompt }, { "currentSong", song }, { "recentConversation", juce::Array<juce::var>() } });
}

inline juce::var threeTracks (const juce::String& prompt)
{
    return commandState (prompt, { trackSummary ("trk-piano", "Piano", "chords", 0.8), trackSummary ("trk-bass", "Bass", "bass", 1.0),
                                   trackSummary ("trk-lead", "Lead", "melody", 0.5) });
}

inline juce::String json (const juce::var& v) { return juce::JSON::toString (v, true); }
} // namespace quorcommands
