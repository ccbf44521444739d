#include "core/JsonReader.h"

#include <gtest/gtest.h>

namespace
{
bool isValidUtf8 (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8() + 1);
}
} // namespace

// A backslash before a multi-byte character is no escape: the whole character becomes one U+FFFD,
// in keys and in values, and the text read stays valid UTF-8.
TEST (JsonReaderEscapes, UnknownEscapeOfAMultiByteCharacter)
{
    for (const auto* json : { "{\"a\\\xc3\xa9\": \"b\\\xe2\x96\xb8\"}", "{\"a\\\xff\": \"b\\\xf0\x9f\x8e\xb9x\"}" })
    {
        const auto result = JsonReader::parse (json, std::strlen (json));
        ASSERT_TRUE (result.ok()) << result.reason;
        auto* object = result.value.getDynamicObject();
        ASSERT_NE (object, nullptr);
        ASSERT_EQ (object->getProperties().size(), 1);
        const auto key = object->getProperties().getName (0).toString();
        const auto value = object->getProperties().getValueAt (0).toString();
        EXPECT_TRUE (isValidUtf8 (key)) << json;
        EXPECT_TRUE (isValidUtf8 (value)) << json;
        EXPECT_EQ (key, juce::String ("a") + juce::String::charToString (0xfffd));
        EXPECT_TRUE (value.startsWith (juce::String ("b") + juce::String::charToString (0xfffd))) << value;
    }
}
