#include "TestAppData.h"

#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

using namespace velmora::test;

namespace
{
std::string nested (int levels, const std::string& open = "[", const std::string& close = "]")
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

std::string repeat (const std::string& part, int times)
{
    std::string s;
    for (int i = 0; i < times; ++i)
        s += part;
    return s;
}

JsonReader::Result read (const std::string& bytes)
{
    return JsonReader::parse (bytes.data(), bytes.size());
}

juce::String firstString (const juce::var& v)
{
    return v[0].toString();
}
} // namespace

// Every hostile text gives a value or a reasoned error, never a crash (the suite also runs under
// AddressSanitizer through the fuzz build).
TEST (JsonReader, HostileTextsGiveTheirErrorOrValue)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* reason; // nullptr: read successfully
        size_t offset = 0;
    };
    const std::string hundredThousand = nested (100000);
    const Case cases[] = {
        { "100000 nested arrays", hundredThousand, "nested deeper than 256 levels", 256 },
        { "257 nested objects", repeat ("{\"a\":", 257) + "1" + std::string (257, '}'), "nested deeper than 256 levels", 256 * 5 },
        { "256 nested arrays", nested (256), nullptr },
        // Brackets inside strings are text, however they are escaped or hidden.
        { "brackets in a string", "[\"" + std::string (1000, '[') + "\"]", nullptr },
        { "escaped quote then brackets", "[\"\\\"" + std::string (1000, '[') + "\"]", nullptr },
        { "escaped backslash ends the string", "[\"\\\\\"," + nested (300) + "]", "nested deeper than 256 levels", 6 + 255 },
        // Overlong and malformed UTF-8 forms of '"' and '\\' are never quotes or escapes.
        { "overlong quote C0 A2", "[\"a\xC0\xA2" + nested (300) + "\"]", nullptr },
        { "overlong quote E0 80 A2", "[\"a\xE0\x80\xA2" + nested (300) + "\"]", nullptr },
        { "overlong backslash C1 9C before quote", "[\"a\xC1\x9C\"," + nested (300) + "]", "nested deeper than 256 levels", 7 + 255 },
        { "lead byte swallowing a quote", "[\"a\xE2\"," + nested (300) + "]", "nested deeper than 256 levels", 6 + 255 },
        { "stray continuation bytes", "[\"\x80\xBF\"]", nullptr },
        { "surrogate in UTF-8", "[\"\xED\xA0\x80\"]", nullptr },
        { "above U+10FFFF", "[\"\xF4\x90\x80\x80\"]", nullptr },
        { "lone surrogate escape", "[\"\\ud800x\"]", nullptr },
        { "bad escape", "[\"\\q\"]", nullptr },
        { "single quotes are not strings", "['a']", "unexpected character" },
        { "truncated object", "{\"version\": \"1.0.0\", \"ppq\": 48", "unexpected end of text", 30 },
        { "truncated string", "[\"abc", "unexpected end of text", 5 },
        { "empty", "", "no JSON text", 0 },
        { "white space only", " \n\t ", "no JSON text" },
        { "NUL before the text", std::string ("\0[1]", 4), "unexpected character", 0 },
        { "NUL inside a string", std::string ("[\"a\0b\"]", 7), "control character in string" },
        { "NUL after the root", std::string ("[1]\0garbage", 11), "text after the root value", 3 },
        { "escaped NUL", "[\"a\\u0000b\"]", nullptr },
        { "text after the root", "{\"a\": 1} trailing", "text after the root value", 9 },
        { "second root", "[1]\n[2]", "text after the root value", 4 },
        { "white space after the root", "{\"a\": 1} \r\n\t ", nullptr },
        { "scalar root", "42", "expected an object or an array" },
        { "empty key", "{\"\": 1}", "empty property name" },
        { "bad literal", "[tru]", "invalid literal" },
        { "bad number", "[1.e5]", "invalid number" },
        { "2^64", "[18446744073709551616]", nullptr },
        { "1e400", "[1e400, -1e400, 1e-400]", nullptr },
        { "byte-order mark", "\xEF\xBB\xBF[1]", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = read (c.text);
        if (c.reason == nullptr)
        {
            EXPECT_TRUE (r.ok()) << r.describe();
            EXPECT_TRUE (r.value.isArray() || r.value.isObject());
        }
        else
        {
            EXPECT_EQ (r.reason, juce::String (c.reason)) << r.describe();
            EXPECT_TRUE (r.value.isVoid());
            EXPECT_LE (r.offset, c.text.size());
            if (c.offset != 0 || std::string (c.reason) == "no JSON text")
                EXPECT_EQ (r.offset, c.offset) << r.describe();
        }
    }
}

TEST (JsonReader, ValuesFollowTheReadingRules)
{
    const juce::String replacement = juce::String::fromUTF8 ("\xEF\xBF\xBD");

    EXPECT_EQ (firstString (read ("[\"a\xC0\xA2" "b\"]").value), "a" + replacement + replacement + "b");
    EXPECT_EQ (firstString (read ("[\"a\xE2\x82\"]").value), "a" + replacement); // truncated sequence: one U+FFFD
    EXPECT_EQ (firstString (read ("[\"\\ud800x\"]").value), replacement + "x");
    EXPECT_EQ (firstString (read ("[\"\\ud83d\\ude00\"]").value), juce::String::fromUTF8 ("\xF0\x9F\x98\x80"));
    EXPECT_EQ (firstString (read ("[\"caf\xC3\xA9\"]").value), juce::String::fromUTF8 ("caf\xC3\xA9"));

    const auto numbers = read ("[1, 2147483648, -9223372036854775808, 9223372036854775808, 18446744073709551616, 1e400, -1e400, 1e-400, 0.5]").value;
    EXPECT_TRUE (numbers[0].isInt());
    EXPECT_TRUE (numbers[1].isInt64());
    EXPECT_EQ ((juce::int64) numbers[2], std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (numbers[3].isDouble());
    EXPECT_DOUBLE_EQ ((double) numbers[3], 9223372036854775808.0);
    EXPECT_DOUBLE_EQ ((double) numbers[4], 18446744073709551616.0);
    EXPECT_EQ ((double) numbers[5], DBL_MAX);
    EXPECT_EQ ((double) numbers[6], -DBL_MAX);
    EXPECT_EQ ((double) numbers[7], 0.0);
    EXPECT_EQ ((double) numbers[8], 0.5);

    const auto object = read ("{\"a\": 1, \"a\": [true, null, false], \"b\": {}}").value;
    EXPECT_TRUE (object["a"].isArray()); // the last duplicate wins
    EXPECT_TRUE ((bool) object["a"][0]);
    EXPECT_TRUE (object["a"][1].isVoid());
    EXPECT_TRUE (object["b"].isObject());

    // Offsets count the caller's bytes, also after a repaired sequence.
    const auto late = read ("[\"\xC0\xC0\xC0\", tru]");
    EXPECT_EQ (late.reason, "invalid literal");
    EXPECT_EQ (late.offset, 8u);
}

// Out-of-range numbers reach the project fields as the nearest double and are clamped there.
TEST_F (AppDataTest, HugeNumbersInIntegerFieldsAreClampedNotWrapped)
{
    struct Case { const char* ppq; int expected; };
    const Case cases[] = {
        { "18446744073709551616", 9600 }, { "18446744073709551615", 9600 }, { "-18446744073709551616", 24 },
        { "1e400", 9600 }, { "-1e400", 24 }, { "4294967776", 9600 }, { "1e-400", 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ppq);
        const auto text = juce::String ("{\"version\": \"1.0.0\", \"ppq\": ") + c.ppq
                          + ", \"tempoBpm\": 1e400, \"loopStartTick\": 18446744073709551616, \"tracks\": []}";
        MusicProject project;
        ASSERT_TRUE (project.loadFromJsonText (text));
        EXPECT_EQ (project.ppq, c.expected);
        EXPECT_EQ (project.tempoBpm, 300.0f);
        EXPECT_EQ (project.loopStartTick, 536870911);
    }
}

TEST_F (AppDataTest, ProjectLoadErrorNamesReasonAndOffset)
{
    const auto file = appData().getChildFile ("cut.vlmx");
    auto text = MusicProject().toJsonText();
    text = text.substring (0, text.length() - 10);
    ASSERT_TRUE (file.replaceWithText (text));

    const auto parsed = ProjectManager::loadProjectFile (file);
    EXPECT_EQ (parsed->error, "Project file format is invalid or unsupported:\n" + file.getFullPathName()
                                  + "\n(unexpected end of text at byte " + juce::String (text.getNumBytesAsUTF8()) + ")");

    ASSERT_TRUE (file.replaceWithText (std::string (nested (100000)).c_str()));
    EXPECT_TRUE (ProjectManager::loadProjectFile (file)->error.endsWith ("(nested deeper than 256 levels at byte 256)"));
}

// Both roads of the reader (the quick one for well-formed text and the careful one) read every
// number by one rule, and refuse text after the root alike. A project with a long tempo opens at
// that tempo whichever road reads it.
TEST (JsonReader, NumbersAndTrailingTextReadAlikeOnBothRoads)
{
    struct Case
    {
        const char* number;
        double expected; // NaN: an integer, or an invalid number
        bool valid = true;
    };
    const double integer = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "133.500000000000000001", 133.5 },
        { "133.5000000000000000000000000000000000000001", 133.5 },
        { "0.1000000000000000055511151231257827021181583404541015625", 0.1 },
        { "1234567890123456789.5", 1234567890123456789.5 },
        { "0.30000000000000004", 0.30000000000000004 },
        { "2.2250738585072011e-308", 2.2250738585072011e-308 },
        { "4.9406564584124654e-324", 4.9406564584124654e-324 },
        { "1e22", 1e22 },
        { "1E+2", 100.0 },
        { "-1.5e-3", -0.0015 },
        { "-0", integer },
        { "-0.0", -0.0 },
        { "0", integer },
        { "1e400", DBL_MAX },
        { "-1e400", -DBL_MAX },
        { "1e-400", 0.0 },
        { "9223372036854775807", integer },
        { "9223372036854775808", 9223372036854775808.0 },
        { "18446744073709551615", 18446744073709551615.0 },
        { "18446744073709551616", 18446744073709551616.0 },
        { "123456789012345678901234567890", 123456789012345678901234567890.0 },
        { "01", integer, false },
        { "1.", integer, false },
        { "-", integer, false },
        { ".5", integer, false },
    };
    for (const auto& c : cases)
    {
        for (const char* trailing : { "", "}", " x", "\n" })
        {
            const auto text = std::string ("{\"tempo\": ") + c.number + "}" + trailing;
            SCOPED_TRACE (text);
            const auto quick = JsonReader::read (text.data(), text.size());
            const auto careful = JsonReader::detail::readCarefully (text.data(), text.size());
            EXPECT_TRUE (JsonReader::detail::sameOutcome (quick, careful)) << quick.describe() << " / " << careful.describe();
            if (! c.valid)
                EXPECT_FALSE (quick.ok());
            if (std::string (trailing) == "}" || std::string (trailing) == " x")
            {
                if (c.valid)
                    EXPECT_EQ (quick.reason, "text after the root value");
            }
            else if (! std::isnan (c.expected))
            {
                ASSERT_TRUE (quick.ok()) << quick.describe();
                const auto tempo = quick.document.root()["tempo"];
                ASSERT_TRUE (tempo.isDouble());
                EXPECT_EQ (tempo.floating(), c.expected);
                EXPECT_EQ (std::signbit (tempo.floating()), std::signbit (c.expected));
            }
        }
    }

    // The project loader: the trailing brace is an error, never a silent tempo of 0 clamped to 20.
    const auto saved = MusicProject().toJsonText();
    const auto tempoAt = saved.indexOf ("\"tempoBpm\":");
    ASSERT_GE (tempoAt, 0);
    const auto valueEnd = saved.indexOfAnyOf (",}", tempoAt);
    const auto project = saved.substring (0, tempoAt) + "\"tempoBpm\": 133.500000000000000001" + saved.substring (valueEnd);
    MusicProject song;
    ASSERT_TRUE (song.loadFromJsonText (project)) << project;
    EXPECT_EQ (song.tempoBpm, 133.5f);
    MusicProject refused;
    EXPECT_FALSE (refused.loadFromJsonText (project + "}"));
}

// A text read in place (the file loader's layout: the text, then the padding) reads exactly as a
// copied one, whatever the padding holds; the loader gives the file's bytes and zero padding.
TEST_F (AppDataTest, TextReadInPlaceReadsAsACopiedOne)
{
    const std::string texts[] = {
        "{\"tempo\": 120, \"name\": \"a\\u00e9\", \"notes\": [1, 2.5, true, null]}",
        "\xEF\xBB\xBF[1, 2, 3]",
        "{\"bad\": \"\xC3\x28\"}",
        "{\"a\": 1} x",
        "{\"a\": [1, 2",
        "{\"a\": \"unterminated",
        "  ",
        "7",
    };
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        for (const char fill : { '\0', '"', '}' })
        {
            std::string padded = text + std::string (JsonReader::inPlacePadding, fill);
            const auto inPlace = JsonReader::readInPlace (padded.data(), text.size());
            const auto copied = JsonReader::read (text.data(), text.size());
            EXPECT_TRUE (JsonReader::detail::sameOutcome (inPlace, copied)) << inPlace.describe() << " / " << copied.describe();
        }
    }

    const auto file = appData().getChildFile ("in-place.json");
    ASSERT_TRUE (file.replaceWithText (texts[0]));
    juce::MemoryBlock bytes;
    size_t size = 0;
    ASSERT_EQ (JsonReader::loadFileForReading (file, bytes, size), juce::String());
    ASSERT_EQ (size, texts[0].size());
    ASSERT_EQ (bytes.getSize(), size + JsonReader::inPlacePadding);
    EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), size), texts[0]);
    for (size_t i = size; i < bytes.getSize(); ++i)
        EXPECT_EQ (static_cast<const char*> (bytes.getData())[i], 0);

    EXPECT_EQ (JsonReader::loadFileForReading (appData().getChildFile ("missing.json"), bytes, size), "cannot be opened");
    EXPECT_EQ (size, 0u);
    EXPECT_EQ (bytes.getSize(), 0u);
}
