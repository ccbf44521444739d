#include "core/JsonReader.h"
#include <gtest/gtest.h>
#include "model/MusicProject.h"
#include "model/ProjectJson.h"

#include <regex>
#include <string>

namespace
{
JsonReader::Parsed readText (const std::string& text)
{
    return JsonReader::read (text.data(), text.size());
}

juce::File projectData (const char* name)
{
    return juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("projects").getChildFile (name);
}

// Ids made up for records that have none are random; they are left out of the comparison.
std::string withoutMadeUpIds (const MusicProject& project)
{
    static const std::regex madeUp ("\"id\": \"[0-9a-f]{32}\"");
    return std::regex_replace (project.toJsonText().toStdString(), madeUp, "\"id\": \"\"");
}

// The project as read through a juce::var tree and as read straight from the document: both must
// accept or refuse alike and give the same project.
void expectBothRoadsAgree (const std::string& text)
{
    const auto tree = JsonReader::parse (text.data(), text.size());
    const auto document = readText (text);
    ASSERT_EQ (tree.ok(), document.ok());
    ASSERT_EQ (tree.describe(), document.describe());

    // The quick road for well-formed text reads as the careful road does.
    const auto careful = JsonReader::detail::readCarefully (text.data(), text.size());
    ASSERT_EQ (careful.describe(), document.describe());
    EXPECT_EQ (juce::JSON::toString (careful.document.root().toVar(), true), juce::JSON::toString (document.document.root().toVar(), true));

    MusicProject fromTree, fromDocument;
    const bool treeOk = tree.ok() && fromTree.fromVar (tree.value);
    const bool documentOk = document.ok() && ProjectJson::readProject (fromDocument, document.document.root());
    ASSERT_EQ (treeOk, documentOk);
    if (treeOk)
        EXPECT_EQ (withoutMadeUpIds (fromTree), withoutMadeUpIds (fromDocument));
}
} // namespace

TEST (JsonDocument, ValuesFollowTheSameRulesAsTheVarTree)
{
    const auto parsed = readText (R"({"a": 1, "list": [1, 2.5, "x", true, null, {"k": []}], "a": {"b": "last"}, "n": -7})");
    ASSERT_TRUE (parsed.ok()) << parsed.describe();
    const auto root = parsed.document.root();

    ASSERT_TRUE (root.isObject());
    EXPECT_EQ (root.size(), 4); // duplicates are members of the text; lookup takes the last
    EXPECT_EQ (root["a"]["b"].string(), "last");
    EXPECT_FALSE (root["missing"]);
    EXPECT_FALSE (root["a"]["b"]["deeper"]);
    EXPECT_TRUE (root["n"].isInteger());
    EXPECT_EQ (root["n"].integer(), -7);

    juce::StringArray kinds;
    for (const auto& item : root["list"])
        kinds.add (juce::String ((int) item.kind()));
    EXPECT_EQ (kinds.joinIntoString (","), "3,4,5,2,1,7");

    juce::StringArray keys;
    for (const auto& member : root.members())
        keys.add (juce::String (std::string (member.key)));
    EXPECT_EQ (keys.joinIntoString (","), "a,list,a,n");

    // The whole tree converts exactly as parse() gives it.
    const auto tree = JsonReader::parse (juce::String (R"({"a": 1, "list": [1, 2.5, "x", true, null, {"k": []}], "a": {"b": "last"}, "n": -7})"));
    EXPECT_EQ (juce::JSON::toString (root.toVar(), true), juce::JSON::toString (tree.value, true));

    // A refused text has no root.
    const auto refused = readText ("[1, 2");
    EXPECT_FALSE (refused.ok());
    EXPECT_FALSE (refused.document.root());
}

// Every field read with a value of every unexpected type, duplicated keys and out-of-range
// numbers: the document road must read exactly as the var road.
TEST (JsonDocument, ProjectReadsAlikeFromDocumentAndFromVar)
{
    const std::string base = R"("version": "1.0.0", "ppq": 480, "tempoBpm": 120)";
    const std::string oddValues[] = { "\"64\"", "\"abc\"", "true", "false", "null", "12.75", "-3", "1e400",
                                      "18446744073709551616", "-9223372036854775808", "4294967295", "[]", "{}",
                                      "[1]", "{\"x\": 1}", "\"\"", "\"1e3\"", "\"true\"" };
    const char* const trackFields[] = { "name", "volume", "pan", "muted", "colour", "midiVolume", "automationRead" };
    const char* const noteFields[] = { "id", "pitch", "startTick", "durationTick", "velocity", "releaseAsNoteOn" };

    std::vector<std::string> texts;
    for (const auto& odd : oddValues)
    {
        texts.push_back ("{" + base + ", \"ppq\": " + odd + ", \"tracks\": []}");
        texts.push_back ("{\"version\": " + odd + ", \"ppq\": 480, \"tempoBpm\": " + odd + ", \"loopEnabled\": " + odd
                         + ", \"timeSignature\": " + odd + ", \"scale\": " + odd + ", \"tracks\": []}");
        texts.push_back ("{" + base + ", \"masterEq\": {\"lowFreq\": " + odd + ", \"eqEnabled\": " + odd
                         + "}, \"masterSaturation\": {\"type\": " + odd + "}, \"tracks\": []}");
        for (const auto* field : trackFields)
            texts.push_back ("{" + base + ", \"tracks\": [{\"" + field + "\": " + odd + "}]}");
        for (const auto* field : noteFields)
            texts.push_back ("{" + base + ", \"tracks\": [{\"clips\": [{\"notes\": [{\"pitch\": 60, \"" + field + "\": " + odd
                             + "}], \"midiEvents\": [{\"tick\": " + odd + ", \"data\": \"3.ABCD\"}]}]}]}");
        texts.push_back ("{" + base + ", \"tracks\": [{\"instrument\": {\"kind\": " + odd + ", \"parameterState\": {\"a\": "
                         + odd + ", \"b\": 0.5, \"b\": 0.25}, \"state\": " + odd + "}, \"drumPattern\": {\"rows\": [{\"steps\": "
                         + odd + "}]}}], \"tabs\": [{\"name\": " + odd + ", \"trackIndices\": [" + odd + ", 0], \"id\": " + odd
                         + "}], \"activeTabIndex\": " + odd + "}");
        texts.push_back ("{" + base + ", \"tracks\": " + odd + "}");
        texts.push_back ("{" + base + ", \"tracks\": [" + odd + "], \"markers\": [" + odd + "], \"tabs\": [" + odd + "]}");
    }

    texts.push_back ("{" + base + ", \"tracks\": [], \"tracks\": {}}");            // the last key wins: not a project
    texts.push_back ("{" + base + ", \"tracks\": {}, \"tracks\": [{\"name\": \"x\"}]}");
    texts.push_back ("{" + base + ", \"tempoBpm\": 90, \"tempoBpm\": \"95\", \"tracks\": []}");
    texts.push_back ("{" + base + ", \"tracks\": [{\"id\": \"t1\"}, {\"id\": \"t2\"}], \"tabs\": [{\"trackIds\": [\"t2\", \"t1\", \"t2\", 5]}]}");
    std::string manySteps;
    for (int i = 0; i < 40; ++i)
        manySteps += std::string (i > 0 ? ", " : "") + "{\"active\": true, \"velocity\": " + std::to_string (i * 5) + "}";
    texts.push_back ("{" + base + ", \"tracks\": [{\"drumPattern\": {\"rows\": [{\"steps\": [" + manySteps + "]}]}}]}");
    texts.push_back ("[]");
    texts.push_back ("{\"tracks\": []}");

    for (const char* name : { "full-features.vlmx", "legacy.vlmx", "hostile-values.vlmx", "default-project.golden.vlmx" })
        texts.push_back (projectData (name).loadFileAsString().toStdString());

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substr (0, 300));
        expectBothRoadsAgree (text);
    }
}

// An object or array in a text field reads as empty text, never as the object's address.
TEST (JsonDocument, ObjectWhereTextBelongsReadsAsEmptyText)
{
    MusicProject project;
    ASSERT_TRUE (project.loadFromJsonText (R"({"version": {}, "ppq": 480, "tempoBpm": 120, "scale": [1],
        "tracks": [{"name": "Lead", "role": {"x": 1}, "clips": [{"notes": [{"id": [1], "pitch": 60}]}]}]})"));
    EXPECT_EQ (project.version, "");
    EXPECT_EQ (project.scale, "");
    ASSERT_EQ (project.tracks.size(), 1u);
    EXPECT_EQ (project.tracks[0].role, "");
    ASSERT_EQ (project.tracks[0].clips.size(), 1u);
    ASSERT_EQ (project.tracks[0].clips[0].notes.size(), 1u);
    EXPECT_EQ (project.tracks[0].clips[0].notes[0].id, "");
    EXPECT_FALSE (project.toJsonText().contains ("Object"));
}
