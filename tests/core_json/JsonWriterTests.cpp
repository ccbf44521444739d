#include "core/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
juce::var object (std::initializer_list<std::pair<juce::String, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (juce::Identifier (name), value);
    return juce::var (o);
}

juce::var array (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}

juce::String utf8 (const char* bytes)
{
    return juce::String::fromUTF8 (bytes);
}

// A subclass writing itself its own way.
struct SelfWriting final : juce::DynamicObject
{
    void writeAsJSON (juce::OutputStream& out, int, bool, int) override { out << "{\"own\": 1}"; }
};
} // namespace

// Every kind of value comes out as JUCE's writer writes it, character escapes included.
TEST (JsonWriter, WritesWhatJucesWriterWrites)
{
    juce::MemoryBlock bytes ("abc", 3);
    const std::pair<const char*, juce::var> cases[] = {
        { "plain string", "hello world" },
        { "empty string", juce::String() },
        { "quote, backslash, slash", "a\"b\\c/d" },
        { "named control escapes", "\a\b\f\t\r\n" },
        { "other control characters and DEL", juce::String::charToString (1) + juce::String::charToString (0x1f) + juce::String::charToString (0x7f) },
        { "Latin-1 and CJK", utf8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac") },
        { "beyond the BMP (surrogate pair)", utf8 ("note \xf0\x9f\x8e\xb9!") },
        { "int", 42 },
        { "negative int", -7 },
        { "smallest int", std::numeric_limits<int>::min() },
        { "int64", (juce::int64) 1234567890123456789LL },
        { "negative int64", std::numeric_limits<juce::int64>::min() },
        { "double", 0.1 },
        { "whole double", 3.0 },
        { "large double", 1.0e20 },
        { "tiny double", -2.5e-7 },
        { "negative zero", -0.0 },
        { "NaN", std::nan ("") },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "true", true },
        { "false", false },
        { "void", juce::var() },
        { "undefined", juce::var::undefined() },
        { "binary data", juce::var (bytes) },
        { "empty array", juce::var (juce::Array<juce::var>()) },
        { "empty object", juce::var (new juce::DynamicObject()) },
        { "nested", object ({ { "a", array ({ 1, "two", array ({}), object ({ { "k\"ey", 0.5 } }) }) }, { "b", juce::var() } }) },
        { "subclass that writes itself", array ({ juce::var (new SelfWriting()), 1 }) },
    };

    for (const auto& [name, value] : cases)
        EXPECT_EQ (JsonWriter::toText (value), juce::JSON::toString (value, true)) << name;
}

// Text far longer than the room first taken (and than the guess) grows without losing a byte.
TEST (JsonWriter, GrowsPastItsFirstRoom)
{
    juce::Array<juce::var> items;
    for (int i = 0; i < 20000; ++i)
        items.add (object ({ { "id", juce::String::toHexString (i * 7919) }, { "pitch", i % 128 }, { "name", utf8 ("\xc3\xa9t\xc3\xa9") } }));
    const juce::var value (items);

    const auto expected = juce::JSON::toString (value, true);
    for (size_t guess : { (size_t) 0, (size_t) 10, (size_t) 4096, expected.getNumBytesAsUTF8() + 100 })
        EXPECT_EQ (JsonWriter::toText (value, guess), expected) << guess;
}

// A writer used piece by piece, as a caller writing a document part by part uses it.
TEST (JsonWriter, PiecesMakeOneDocument)
{
    JsonTextWriter writer (16);
    writer.writeRaw ('{');
    writer.writeName ("na\"me");
    writer.write (array ({ 1, 2 }));
    writer.writeRaw (", ");
    writer.writeName (utf8 ("\xc3\xa9"));
    writer.write ("x");
    writer.writeRaw ('}');
    EXPECT_EQ (writer.finish(), juce::JSON::toString (object ({ { "na\"me", array ({ 1, 2 }) }, { utf8 ("\xc3\xa9"), "x" } }), true));
    EXPECT_EQ (writer.size(), 0u);
    EXPECT_EQ (writer.finish(), juce::String());
}
