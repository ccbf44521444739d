#include "core/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

JsonTextWriter::JsonTextWriter (size_t expectedBytes)
{
    if (expectedBytes > 0)
        grow (expectedBytes);
}

void JsonTextWriter::grow (size_t needed)
{
    // One more byte for the terminating null, which finish() writes.
    // The string's whole storage is carried over when it grows, the bytes past its null included.
    const auto wanted = std::max ({ needed + 1, capacity + capacity / 2, (size_t) 1024 });
    text.preallocateBytes (wanted);
    data = text.getCharPointer().getAddress();
    capacity = wanted;
}

char* JsonTextWriter::room (size_t count)
{
    if (used + count + 1 > capacity)
        grow (used + count);
    return data + used;
}

void JsonTextWriter::append (const char* bytes, size_t count)
{
    std::memcpy (room (count), bytes, count);
    used += count;
}

void JsonTextWriter::writeRaw (const char* rawText)
{
    append (rawText, std::strlen (rawText));
}

void JsonTextWriter::writeRaw (char c)
{
    *room (1) = c;
    ++used;
}

juce::String JsonTextWriter::finish()
{
    room (0);
    data[used] = 0;
    data = nullptr;
    used = capacity = 0;
    return std::exchange (text, {});
}

void JsonTextWriter::writeEscaped (juce::uint32 codeUnit)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto unit = (juce::uint16) codeUnit;
    const char escaped[] = { '\\', 'u', digits[(unit >> 12) & 15], digits[(unit >> 8) & 15], digits[(unit >> 4) & 15], digits[unit & 15] };
    append (escaped, sizeof (escaped));
}

void JsonTextWriter::writeString (juce::String::CharPointerType t)
{
    const auto* p = reinterpret_cast<const unsigned char*> (t.getAddress());
    for (;;)
    {
        // Printable ASCII other than the quote and backslash goes out in one copy per run.
        const auto* run = p;
        while (*p >= 32 && *p < 127 && *p != '"' && *p != '\\')
            ++p;
        if (p != run)
            append (reinterpret_cast<const char*> (run), (size_t) (p - run));

        const auto byte = *p;
        if (byte == 0)
            return;

        if (byte < 128)
        {
            ++p;
            switch (byte)
            {
                case '"':  append ("\\\"", 2); break;
                case '\\': append ("\\\\", 2); break;
                case '\a': append ("\\a", 2); break;
                case '\b': append ("\\b", 2); break;
                case '\f': append ("\\f", 2); break;
                case '\t': append ("\\t", 2); break;
                case '\r': append ("\\r", 2); break;
                case '\n': append ("\\n", 2); break;
                default:   writeEscaped (byte); break;
            }
            continue;
        }

        // Beyond ASCII: decoded as the string itself decodes it, escaped as UTF-16 code units.
        juce::CharPointer_UTF8 rest (reinterpret_cast<const char*> (p));
        const auto c = rest.getAndAdvance();
        if (c == 0)
            return; // a stray continuation byte reads as the end, as for JUCE's writer
        p = reinterpret_cast<const unsigned char*> (rest.getAddress());
        if (juce::CharPointer_UTF16::getBytesRequiredFor (c) > 2)
        {
            juce::CharPointer_UTF16::CharType units[2];
            juce::CharPointer_UTF16 utf16 (units);
            utf16.write (c);
            writeEscaped (units[0]);
            writeEscaped (units[1]);
        }
        else
        {
            writeEscaped (c);
        }
    }
}

void JsonTextWriter::writeName (const juce::String& name)
{
    writeRaw ('"');
    writeString (name.getCharPointer());
    append ("\": ", 3);
}

void JsonTextWriter::write (const juce::var& v)
{
    if (v.isString())
    {
        writeRaw ('"');
        writeString (v.toString().getCharPointer());
        writeRaw ('"');
    }
    else if (v.isVoid())
    {
        append ("null", 4);
    }
    else if (v.isUndefined())
    {
        append ("undefined", 9);
    }
    else if (v.isBool())
    {
        if (static_cast<bool> (v))
            append ("true", 4);
        else
            append ("false", 5);
    }
    else if (v.isDouble())
    {
        const auto d = static_cast<double> (v);
        if (std::isfinite (d))
        {
            const auto number = v.toString();
            append (number.toRawUTF8(), number.getNumBytesAsUTF8());
        }
        else
        {
            append ("null", 4);
        }
    }
    else if (v.isInt() || v.isInt64())
    {
        char digits[24];
        const auto end = v.isInt() ? std::to_chars (digits, digits + sizeof (digits), static_cast<int> (v)).ptr
                                   : std::to_chars (digits, digits + sizeof (digits), static_cast<juce::int64> (v)).ptr;
        append (digits, (size_t) (end - digits));
    }
    else if (const auto* array = v.getArray())
    {
        writeRaw ('[');
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                append (", ", 2);
            write (array->getReference (i));
        }
        writeRaw (']');
    }
    else if (v.isObject())
    {
        auto* object = v.getDynamicObject();
        if (object == nullptr)
            return; // only dynamic objects have a JSON form; JUCE writes nothing either

        if (typeid (*object) != typeid (juce::DynamicObject))
        {
            // A subclass may write itself its own way.
            juce::MemoryOutputStream own;
            object->writeAsJSON (own, 0, true, 15);
            append (static_cast<const char*> (own.getData()), own.getDataSize());
            return;
        }

        const auto& properties = object->getProperties();
        writeRaw ('{');
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                append (", ", 2);
            writeRaw ('"');
            writeString (properties.getName (i).getCharPointer());
            append ("\": ", 3);
            write (properties.getValueAt (i));
        }
        writeRaw ('}');
    }
    else
    {
        const auto other = v.toString();
        append (other.toRawUTF8(), other.getNumBytesAsUTF8());
    }
}

juce::String JsonWriter::toText (const juce::var& value, size_t expectedBytes)
{
    JsonTextWriter writer (expectedBytes);
    writer.write (value);
    return writer.finish();
}
