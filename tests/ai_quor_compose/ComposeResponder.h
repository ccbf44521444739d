#pragma once

#include "ScriptedRouter.h"
#include "ai/quor/QuorComposition.h"

#include <JuceHeader.h>

#include <cstdio>
#include <map>
#include <vector>

// A QuestionTransport standing in for Quor in the composition chain. Each question gets its
// scripted answers in turn (the last repeats); otherwise the choice that the latest prompt names
// (its id or its description, as a whole word), else the first choice that is not "none".
// Every request is kept as sent.
namespace quorcompose
{
using quorcommands::object;

class ComposeResponder
{
public:
    ComposeResponder& answer (const juce::String& id, const juce::StringArray& choices)
    {
        scripted[id] = choices;
        return *this;
    }

    int cancelAfter = -1;        // the cancel check reports true once this many requests were sent
    int failAt = -1;             // request index that fails with failMessage
    juce::String failMessage { "Quor request cancelled." };
    std::vector<juce::var> requests;   // {"state", "questions"} as JSON copies
    juce::StringArray progress;

    QuorCommands::QuestionTransport transport()
    {
        return [this] (const juce::var& state, const juce::var& questions, juce::String& error) -> juce::var
        {
            requests.push_back (juce::JSON::parse (juce::JSON::toString (QuorCommands::makeRequest (state, questions))));
            if ((int) requests.size() - 1 == failAt)
            {
                error = failMessage;
                return {};
            }
            auto answers = object ({});
            for (const auto& q : questions.getDynamicObject()->getProperties())
            {
                const auto id = q.name.toString();
                answers.getDynamicObject()->setProperty (id, object ({ { "choice", pick (id, q.value["criteria"], state) } }));
            }
            return object ({ { "answers", answers } });
        };
    }

    QuorCommands::CancelCheck cancelCheck()
    {
        return [this] { return cancelAfter >= 0 && (int) requests.size() >= cancelAfter; };
    }

    QuorCommands::ProgressFunction progressFunction()
    {
        return [this] (const juce::String& text) { progress.add (text); };
    }

    QuorComposition compose (const juce::String& prompt, const juce::var& songState, const std::vector<SoundChoice>& sounds,
                             const juce::var& conversation = juce::var (juce::Array<juce::var>()),
                             const QuorCommands::UuidSource& ids = {})
    {
        const auto t = transport();
        const auto c = cancelCheck();
        return QuorCommands::planComposition (prompt, songState, sounds, t, c, progressFunction(), conversation, ids);
    }

    juce::StringArray questionIds (size_t n) const
    {
        juce::StringArray ids;
        for (const auto& q : requests.at (n)["questions"].getDynamicObject()->getProperties())
            ids.add (q.name.toString());
        return ids;
    }

    // Indices of the requests that hold question id.
    std::vector<size_t> requestsWith (const juce::String& id) const
    {
        std::vector<size_t> found;
        for (size_t n = 0; n < requests.size(); ++n)
            if (questionIds (n).contains (id))
                found.push_back (n);
        return found;
    }

    juce::var question (size_t n, const juce::String& id) const { return requests.at (n)["questions"][juce::Identifier (id)]; }

    juce::StringArray criteriaKeys (size_t n, const juce::String& id) const
    {
        juce::StringArray keys;
        for (const auto& p : question (n, id)["criteria"].getDynamicObject()->getProperties())
            keys.add (p.name.toString());
        return keys;
    }

private:
    static bool isWordCharacter (juce::juce_wchar c) { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '.'; }

    static bool namesWord (const juce::String& prompt, const juce::String& word)
    {
        if (word.isEmpty())
            return false;
        for (int at = prompt.indexOf (word); at >= 0; at = prompt.indexOf (at + 1, word))
        {
            const int end = at + word.length();
            if ((at == 0 || ! isWordCharacter (prompt[at - 1])) && (end >= prompt.length() || ! isWordCharacter (prompt[end])))
                return true;
        }
        return false;
    }

    // "137.5000 BPM" as a person writes it: "137.5 BPM".
    static juce::String plainNumbers (const juce::String& text)
    {
        juce::StringArray words;
        words.addTokens (text, " ", "");
        for (auto& w : words)
            if (w.containsChar ('.') && w.containsOnly ("0123456789."))
            {
                char buffer[32];
                std::snprintf (buffer, sizeof (buffer), "%g", w.getDoubleValue());
                w = buffer;
            }
        return words.joinIntoString (" ");
    }

    juce::String pick (const juce::String& id, const juce::var& criteria, const juce::var& state)
    {
        if (auto s = scripted.find (id); s != scripted.end())
        {
            const int turn = asked[id]++;
            return s->second[std::min (turn, s->second.size() - 1)];
        }
        const auto prompt = state["latestPrompt"].toString();
        juce::String first;
        for (const auto& p : criteria.getDynamicObject()->getProperties())
        {
            const auto key = p.name.toString();
            if (key == "none")
                continue;
            if (first.isEmpty())
                first = key;
            const bool idNamed = ! key.containsOnly ("0123456789") && namesWord (prompt, key);
            const bool descriptionNamed = p.value.isString() && namesWord (prompt, plainNumbers (p.value.toString()));
            if (idNamed || descriptionNamed)
                return key;
        }
        return first;
    }

    std::map<juce::String, juce::StringArray> scripted;
    std::map<juce::String, int> asked;
};

// A small built-in sound list: the piano, a bass, the drum kit, a favourite and a saved patch.
inline std::vector<SoundChoice> fixtureSounds()
{
    std::vector<SoundChoice> sounds;
    auto piano = MusicInstrument::builtinSynth (0);
    piano.preset = "Grand Piano";
    addSoundChoice (sounds, "GM 1 Grand Piano", "set_instrument", object ({ { "gmProgram", 0 }, { "soundName", "Piano" } }), piano, {});
    auto bass = MusicInstrument::builtinSynth (33);
    bass.preset = "Finger Bass";
    addSoundChoice (sounds, "GM 34 Finger Bass", "set_instrument", object ({ { "gmProgram", 33 }, { "soundName", "Finger Bass" } }), bass, {});
    addSoundChoice (sounds, "GM Drums", "set_instrument", object ({ { "instrumentPreset", "GM Drums" } }), MusicInstrument::gmDrums(), {});
    auto pad = MusicInstrument::builtinSynth (89);
    pad.preset = "Warm Pad";
    addSoundChoice (sounds, "Favorite: Warm Pad", "set_instrument", object ({ { "favoriteLabel", "Warm Pad" } }), pad, {});
    auto strings = MusicInstrument::builtinSynth (48);
    strings.preset = "Silk Strings";
    addSoundChoice (sounds, "Saved patch: Silk Strings", "set_instrument", object ({ { "collectionLabel", "Silk Strings" } }), strings, {});
    return sounds;
}

inline juce::var emptySongState()
{
    return juce::JSON::parse (R"({"tempoBpm": 120, "ppq": 480, "timeSigNumerator": 4, "timeSigDenominator": 4, "tracks": [], "notes": []})");
}

// Counted ids: 000...001, 000...002, ...
inline QuorCommands::UuidSource countedIds()
{
    auto counter = std::make_shared<int> (0);
    return [counter] { return juce::String::toHexString (++*counter).paddedLeft ('0', 32); };
}
} // namespace quorcompose
