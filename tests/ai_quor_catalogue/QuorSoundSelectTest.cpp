#include "ai/quor/QuorSoundSelection.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "StringArrayPrinter.h"

#include <deque>

namespace
{
using namespace QuorCommands;

SoundChoice makeChoice (const juce::String& label, const juce::String& sourceKey, const juce::String& soundName = {})
{
    SoundChoice choice;
    choice.label = label;
    choice.tool = "change_vst";
    auto* args = new juce::DynamicObject();
    choice.args = juce::var (args);
    if (soundName.isNotEmpty())
        args->setProperty ("soundName", soundName);
    choice.sourceKey = sourceKey;
    return choice;
}

// n choices of one plug-in, labelled so that list order is label order.
std::vector<SoundChoice> oneGroup (int n)
{
    std::vector<SoundChoice> choices;
    for (int i = 0; i < n; ++i)
        choices.push_back (makeChoice ("Sound " + juce::String (i).paddedLeft ('0', 4), "VST3-Synth"));
    return choices;
}

// Answers each question with the next scripted choice ("" fails the exchange) and keeps what was asked.
struct ScriptedQuestions
{
    struct Asked { juce::String id; juce::var criteria; juce::var state; };
    std::deque<juce::String> answers;
    std::vector<Asked> asked;

    QuestionTransport transport()
    {
        return [this] (const juce::var& state, const juce::var& questions, juce::String& error) -> juce::var
        {
            const auto& props = questions.getDynamicObject()->getProperties();
            const auto id = props.getName (0).toString();
            asked.push_back ({ id, props.getValueAt (0)["criteria"], state });
            if (answers.empty() || answers.front().isEmpty())
            {
                error = "Quor is offline.";
                return {};
            }
            const auto choice = answers.front();
            answers.pop_front();
            return juce::JSON::parse ("{\"answers\":{\"" + id + "\":{\"choice\":" + juce::JSON::toString (choice) + "}}}");
        };
    }

    juce::StringArray keys (size_t question) const
    {
        juce::StringArray result;
        for (const auto& p : asked.at (question).criteria.getDynamicObject()->getProperties())
            result.add (p.name.toString());
        return result;
    }
};

juce::var makeState (const juce::String& prompt)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("latestPrompt", prompt);
    object->setProperty ("originalPrompt", "");
    object->setProperty ("recentConversation", juce::var (juce::Array<juce::var>()));
    return juce::var (object);
}

juce::var target() { return juce::JSON::parse (R"({"id":"t1","name":"Keys","role":"chords"})"); }

TEST (QuorSoundSelect, NarrowsLargeGroupsInSlicesOfCeilNOver128)
{
    struct Case { int choices; int slices; int firstSliceSize; int lastSliceSize; };
    const Case cases[] { { 300, 100, 3, 3 }, { 129, 65, 2, 1 }, { 128, 0, 0, 0 } };
    for (const auto& c : cases)
    {
        const auto choices = oneGroup (c.choices);
        ScriptedQuestions script;
        script.answers = { "g0" };
        if (c.slices > 0)
            script.answers.push_back ("g" + juce::String (c.slices - 1));
        script.answers.push_back ("s" + juce::String (c.choices - 1));
        juce::String error;
        EXPECT_EQ (selectSound (choices, makeState ("a pad"), target(), script.transport(), error), c.choices - 1) << c.choices;
        EXPECT_EQ (error, "");

        ASSERT_EQ (script.asked.size(), c.slices > 0 ? 3u : 2u) << c.choices;
        EXPECT_EQ (script.asked[0].id, "soundGroup");
        EXPECT_EQ (script.keys (0), juce::StringArray ({ "none", "g0" }));
        if (c.slices > 0)
        {
            EXPECT_EQ (script.asked[1].id, "soundGroup");
            const auto sliceKeys = script.keys (1);
            EXPECT_EQ (sliceKeys.size(), c.slices + 1);
            const auto first = script.asked[1].criteria["g0"].toString();
            const auto last = script.asked[1].criteria[juce::Identifier ("g" + juce::String (c.slices - 1))].toString();
            EXPECT_EQ (juce::StringArray::fromTokens (first, ";", "").size(), c.firstSliceSize);
            EXPECT_EQ (juce::StringArray::fromTokens (last, ";", "").size(), c.lastSliceSize);
            EXPECT_TRUE (first.startsWith ("Sound 0000; Sound 0001"));
        }
        const auto& sound = script.asked.back();
        EXPECT_EQ (sound.id, "sound");
        EXPECT_EQ (script.keys (script.asked.size() - 1)[0], "none");
        EXPECT_LE (script.keys (script.asked.size() - 1).size(), 129);
        for (const auto& asked : script.asked)
            EXPECT_EQ (asked.state["assignmentTarget"]["name"].toString(), "Keys");
    }
}

TEST (QuorSoundSelect, ManyGroupsAreChunkedInKeyOrder)
{
    std::vector<SoundChoice> choices;
    for (int i = 0; i < 300; ++i)
        choices.push_back (makeChoice ("Patch " + juce::String (i), "VST3-P" + juce::String (i).paddedLeft ('0', 3)));
    choices.push_back (makeChoice ("Built-in: Flute", {}));
    choices.back().args.getDynamicObject()->setProperty ("gmProgram", 73);

    ScriptedQuestions script;
    script.answers = { "g0", "s1" };
    juce::String error;
    EXPECT_EQ (selectSound (choices, makeState (""), target(), script.transport(), error), 1);
    // 301 groups: chunks of 3, upper-case plug-in ids before "builtin-gm".
    const auto keys = script.keys (0);
    EXPECT_EQ (keys.size(), 1 + 101);
    const auto firstChunk = script.asked[0].criteria["g0"].toString();
    EXPECT_EQ (firstChunk, "Saved instrument sounds / 1 observed sounds. Examples: Patch 0; "
                           "Saved instrument sounds / 1 observed sounds. Examples: Patch 1; "
                           "Saved instrument sounds / 1 observed sounds. Examples: Patch 2");
    EXPECT_TRUE (script.asked[0].criteria["g100"].toString().startsWith (
        "Built-in GM instruments (use when requested, or no suitable VST sound exists) / 1 observed sounds."));
}

TEST (QuorSoundSelect, AnswerIsTheIndexInTheWholeList)
{
    std::vector<SoundChoice> choices;
    for (int i = 0; i < 20; ++i)
        choices.push_back (makeChoice ("Z" + juce::String (i), "VST3-A"));
    choices[12].label = "e";                       // fifth after a, b, c, d
    for (int i : { 3, 7, 9, 15 })
        choices[(size_t) i].label = juce::String::charToString ((juce::juce_wchar) ('a' + (i == 3 ? 0 : i == 7 ? 1 : i == 9 ? 2 : 3)));
    ScriptedQuestions script;
    script.answers = { "g0", "s12" };
    juce::String error;
    EXPECT_EQ (selectSound (choices, makeState (""), target(), script.transport(), error), 12);
    EXPECT_EQ (script.keys (1)[5], "s12");
}

TEST (QuorSoundSelect, FailuresExplainWhyNothingWasChosen)
{
    struct Case { int choices; std::vector<juce::String> answers; const char* error; size_t questions; };
    const Case cases[] {
        { 0, {}, "No instrument sounds are available.", 0 },
        { 10, { "none" }, "No observed instrument matches the request for Keys. No instrument was substituted.", 1 },
        { 10, { "g7" }, "Quor returned an invalid instrument selection.", 1 },
        { 300, { "g0", "none" }, "The requested patch is not in the observed sound catalog.", 2 },
        { 10, { "g0", "none" }, "The requested sound is not exposed by the observed plugin catalog. Select it in the plugin "
                                "and save it to the instrument collection.", 2 },
        { 20, { "g0", "S12" }, "Quor returned an invalid instrument selection.", 2 },
        { 20, { "g0", "s20" }, "Quor returned an invalid instrument selection.", 2 },
        { 20, { "g0", "" }, "Quor is offline.", 2 },
        { 20, { "" }, "Quor is offline.", 1 },
    };
    for (const auto& c : cases)
    {
        ScriptedQuestions script;
        script.answers.assign (c.answers.begin(), c.answers.end());
        juce::String error;
        EXPECT_EQ (selectSound (oneGroup (c.choices), makeState (""), target(), script.transport(), error), -1) << c.error;
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (script.asked.size(), c.questions) << c.error;
    }
}

TEST (QuorSoundSelect, NamedSoundsAreDescribedAndSortedFirst)
{
    std::vector<SoundChoice> choices {
        makeChoice ("Aurora / Bright Keys", "VST3-Aurora", "Bright Keys"),
        makeChoice ("Aurora / Ox", "VST3-Aurora", "Ox"),
        makeChoice ("Aurora / Warm Pad", "VST3-Aurora", "Warm Pad"),
        makeChoice ("Aurora / Another", "VST3-Aurora", "Another"),
    };
    choices[0].group = "Aurora";
    auto state = makeState ("give the keys a warm pad");
    state.getDynamicObject()->setProperty ("recentConversation", juce::JSON::parse (R"([{"text":"or OX maybe"}])"));

    ScriptedQuestions script;
    script.answers = { "g0", "s2" };
    juce::String error;
    EXPECT_EQ (selectSound (choices, state, target(), script.transport(), error), 2);
    EXPECT_EQ (script.asked[0].criteria["g0"].toString(),
               "Aurora / 4 observed sounds. Examples: Aurora / Bright Keys; Aurora / Ox; Aurora / Warm Pad; Aurora / Another"
               ". Named matches in the request/history: Aurora / Warm Pad");
    // Mentioned names first (Ox from the history, 2 characters), each part by label.
    EXPECT_EQ (script.keys (1), juce::StringArray ({ "none", "s1", "s2", "s3", "s0" }));
}

TEST (QuorSoundSelect, SourceKeyFallsBackFromSourceToGmToPluginName)
{
    auto gm = makeChoice ("Built-in: Piano", {});
    gm.args.getDynamicObject()->setProperty ("gmProgram", 0);
    auto drums = makeChoice ("Built-in: GM Drums", {});
    drums.args.getDynamicObject()->setProperty ("instrumentPreset", "GM Drums");
    auto plugin = makeChoice ("Aurora", {});
    plugin.args.getDynamicObject()->setProperty ("pluginName", "VST3-Aurora-1-2");
    auto textProgram = makeChoice ("odd", {});
    textProgram.args.getDynamicObject()->setProperty ("gmProgram", "3");

    EXPECT_EQ (soundSourceKey (makeChoice ("x", "VST3-X")), "VST3-X");
    EXPECT_EQ (soundSourceKey (gm), "builtin-gm");
    EXPECT_EQ (soundSourceKey (drums), "builtin-gm");
    EXPECT_EQ (soundSourceKey (plugin), "VST3-Aurora-1-2");
    EXPECT_EQ (soundSourceKey (textProgram), "saved-sounds");
}
} // namespace
