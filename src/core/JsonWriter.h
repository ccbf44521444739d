#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// JSON text of juce::var trees, byte for byte what juce::JSON::toString (value, true) writes (one
// line, ", " between items, "\uXXXX" escapes outside printable ASCII), made without a stream call
// per character and written straight into the string it returns: no copy of the finished text.
// Any thread; one writer per text.
class JsonTextWriter
{
public:
    // expectedBytes: room to take at once (a good guess saves regrowing a large text).
    explicit JsonTextWriter (size_t expectedBytes = 0);

    // One value, as JSON::writeToStream writes it on one line.
    void write (const juce::var& value);
    // An object key and its separator: "name": 
    void writeName (const juce::String& name);
    // Text written as it is (punctuation between values the caller writes itself).
    void writeRaw (const char* text);
    void writeRaw (char c);

    size_t size() const noexcept { return used; }

    // The text; the writer is empty afterwards.
    juce::String finish();

private:
    void writeString (juce::String::CharPointerType text);
    void writeEscaped (juce::uint32 codeUnit);
    void append (const char* bytes, size_t count);
    char* room (size_t count);
    void grow (size_t needed);

    juce::String text; // this writer's own storage until finish(): never shared, so written in place
    char* data = nullptr;
    size_t used = 0, capacity = 0;
};

namespace JsonWriter
{
// The text of one value (see JsonTextWriter).
juce::String toText (const juce::var& value, size_t expectedBytes = 0);
} // namespace JsonWriter
