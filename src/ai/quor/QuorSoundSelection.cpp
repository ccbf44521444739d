#include "ai/quor/QuorSoundSelection.h"

#include "ai/quor/QuorSoundQuestions.h"

#include <algorithm>
#include <map>

namespace QuorCommands
{
namespace
{
constexpr size_t maxAnswers = 128;

const char* const soundInstructions =
    "Select the actual sound for assignmentTarget using its name, role, current instrument and requested change. "
    "Respect the explicitly named plugin/patch. Prefer saved/observed playable patches over a sampler's unconfigured "
    "default. For a generic VST request a plugin's current/default sound is allowed, but do not claim an internal "
    "patch was selected. Do not replace a specifically named unavailable patch with a different sound.";

// Plain code-point order, case-sensitive: "VST3-..." < "builtin-gm" < "saved-sounds".
struct CodePointLess
{
    bool operator() (const juce::String& a, const juce::String& b) const { return a.compare (b) < 0; }
};

juce::String requestText (const juce::var& state)
{
    return state["latestPrompt"].toString() + " " + state["originalPrompt"].toString() + " "
         + juce::JSON::toString (state["recentConversation"], false, 15);
}

bool soundNamed (const SoundChoice& choice, const juce::String& request, int minimumLength)
{
    const auto name = choice.soundName();
    return name.isNotEmpty() && name.length() >= minimumLength && request.containsIgnoreCase (name);
}

juce::String groupTitle (const SoundChoice& first, const juce::String& key)
{
    if (first.group.isNotEmpty())
        return first.group;
    const auto pluginName = first.args.getProperty ("pluginName", {}).toString();
    if (pluginName.isNotEmpty())
        return pluginName;
    if (key == "builtin-gm")
        return "Built-in GM instruments (use when requested, or no suitable VST sound exists)";
    return "Saved instrument sounds";
}

juce::String describeGroup (const std::vector<SoundChoice>& choices, const std::vector<int>& members,
                            const juce::String& key, const juce::String& request)
{
    juce::StringArray examples, named;
    for (const int i : members)
    {
        const auto& choice = choices[(size_t) i];
        if (examples.size() < 8)
            examples.addIfNotAlreadyThere (choice.label);
        if (soundNamed (choice, request, 3))
            named.addIfNotAlreadyThere (choice.label);
    }

    auto text = groupTitle (choices[(size_t) members.front()], key) + " / " + juce::String ((int) members.size())
              + " observed sounds. Examples: " + examples.joinIntoString ("; ");
    if (! named.isEmpty())
        text << ". Named matches in the request/history: " << named.joinIntoString ("; ");
    return text;
}

size_t ceilDiv (size_t n, size_t d) { return (n + d - 1) / d; }
} // namespace

juce::String soundSourceKey (const SoundChoice& choice)
{
    if (choice.sourceKey.isNotEmpty())
        return choice.sourceKey;
    const auto gmProgram = choice.args.getProperty ("gmProgram", {});
    if (gmProgram.isInt() || gmProgram.isInt64()
        || choice.args.getProperty ("instrumentPreset", {}).toString() == "GM Drums")
        return "builtin-gm";
    const auto pluginName = choice.args.getProperty ("pluginName", {}).toString();
    return pluginName.isNotEmpty() ? pluginName : juce::String ("saved-sounds");
}

int selectSound (const std::vector<SoundChoice>& choices, const juce::var& state, const juce::var& assignmentTarget,
                 const QuestionTransport& transport, juce::String& error)
{
    if (choices.empty())
    {
        error = "No instrument sounds are available.";
        return -1;
    }

    juce::var askedState = state.clone();
    if (auto* object = askedState.getDynamicObject())
        object->setProperty ("assignmentTarget", assignmentTarget);
    else
    {
        askedState = juce::var (new juce::DynamicObject());
        askedState.getDynamicObject()->setProperty ("assignmentTarget", assignmentTarget);
    }
    SoundQuestionContext context { transport, askedState, error };
    const auto request = requestText (state);

    // Group step: one answer per source key, or chunks of consecutive keys beyond 128.
    std::map<juce::String, std::vector<int>, CodePointLess> byKey;
    for (size_t i = 0; i < choices.size(); ++i)
        byKey[soundSourceKey (choices[i])].push_back ((int) i);

    std::vector<std::vector<int>> groups;
    juce::StringArray descriptions;
    const size_t perChunk = ceilDiv (byKey.size(), maxAnswers);
    size_t inChunk = 0;
    for (const auto& [key, members] : byKey)
    {
        const auto description = describeGroup (choices, members, key, request);
        if (inChunk == 0)
        {
            groups.emplace_back();
            descriptions.add (description);
        }
        else
        {
            descriptions.set (descriptions.size() - 1, descriptions[descriptions.size() - 1] + "; " + description);
        }
        groups.back().insert (groups.back().end(), members.begin(), members.end());
        inChunk = (inChunk + 1) % perChunk;
    }

    auto list = askSoundGroup (context, groups, descriptions);
    if (error.isNotEmpty())
        return -1;
    if (list.empty())
    {
        error = "No observed instrument matches the request for " + assignmentTarget.getProperty ("name", {}).toString()
              + ". No instrument was substituted.";
        return -1;
    }

    // Named sounds first, then by label ignoring case; equal labels keep list order.
    std::stable_sort (list.begin(), list.end(), [&] (int a, int b)
    {
        const auto& ca = choices[(size_t) a];
        const auto& cb = choices[(size_t) b];
        const bool na = soundNamed (ca, request, 1), nb = soundNamed (cb, request, 1);
        if (na != nb)
            return na;
        return ca.label.compareIgnoreCase (cb.label) < 0;
    });

    while (list.size() > maxAnswers)
    {
        const size_t perSlice = ceilDiv (list.size(), maxAnswers);
        std::vector<std::vector<int>> slices;
        juce::StringArray sliceDescriptions;
        for (size_t from = 0; from < list.size(); from += perSlice)
        {
            const auto to = std::min (list.size(), from + perSlice);
            slices.emplace_back (list.begin() + (std::ptrdiff_t) from, list.begin() + (std::ptrdiff_t) to);
            juce::StringArray labels;
            for (const int i : slices.back())
                labels.add (choices[(size_t) i].label);
            sliceDescriptions.add (labels.joinIntoString ("; "));
        }

        list = askSoundGroup (context, slices, sliceDescriptions);
        if (error.isNotEmpty())
            return -1;
        if (list.empty())
        {
            error = "The requested patch is not in the observed sound catalog.";
            return -1;
        }
    }

    auto* criteria = new juce::DynamicObject();
    const juce::var criteriaValue (criteria);
    criteria->setProperty ("none", "No observed sound satisfies the explicit requirement.");
    for (const int i : list)
        criteria->setProperty ("s" + juce::String (i), choices[(size_t) i].label);

    const auto choice = askSoundChoice (context, "sound", soundInstructions, criteriaValue);
    if (error.isNotEmpty())
        return -1;
    if (choice == "none")
    {
        error = "The requested sound is not exposed by the observed plugin catalog. Select it in the plugin and save it "
                "to the instrument collection.";
        return -1;
    }

    // askSoundChoice accepted only offered keys, so the rest is "s" + a listed index.
    const auto digits = choice.substring (1);
    if (! choice.startsWithChar ('s') || digits.isEmpty() || ! digits.containsOnly ("0123456789") || digits.length() > 9)
        return -1;
    const int index = digits.getIntValue();
    return std::find (list.begin(), list.end(), index) != list.end() ? index : -1;
}
} // namespace QuorCommands
