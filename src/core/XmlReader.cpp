#include "core/XmlReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// The document type declaration at the start of the text (after an optional XML declaration), or
// empty.
juce::String documentTypeDeclaration (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == 0xfeff)
        ++p;
    p.incrementToEndOfWhitespace();
    if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<?xml"), 5) == 0)
    {
        const auto end = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII ("?>"));
        if (end.isEmpty())
            return {};
        p = end + 2;
        p.incrementToEndOfWhitespace();
    }
    if (juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) != 0)
        return {};
    const auto start = p;
    p += 9;
    for (int depth = 1; depth > 0 && ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
    }
    return juce::String (start, p);
}
} // namespace

namespace XmlReader
{
bool exceedsNesting (const juce::String& text, int limit)
{
    const char* p = text.toRawUTF8();
    const char* const end = p + text.getNumBytesAsUTF8();
    auto skipPast = [&end] (const char* from, const char* marker, size_t length) -> const char*
    {
        for (const char* q = from; q + length <= end; ++q)
            if (std::memcmp (q, marker, length) == 0)
                return q + length;
        return nullptr;
    };
    auto startsWith = [&end] (const char* at, const char* marker)
    {
        const auto length = std::strlen (marker);
        return (size_t) (end - at) >= length && std::memcmp (at, marker, length) == 0;
    };

    int depth = 0;
    while (p < end)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));
        if (p == nullptr)
            return false;
        const char* next = nullptr;
        if (startsWith (p, "<!--"))
            next = skipPast (p + 4, "-->", 3);
        else if (startsWith (p, "<![CDATA["))
            next = skipPast (p + 9, "]]>", 3);
        else if (startsWith (p, "<?"))
            next = skipPast (p + 2, "?>", 2);
        else if (startsWith (p, "<!"))
            next = skipPast (p + 2, ">", 1);
        else
        {
            // A tag: up to the next ">" outside quoted attribute values.
            char quote = 0;
            const char* q = p + 1;
            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
                else if (*q == '>')
                    break;
            }
            if (q >= end)
                return false;
            if (p + 1 < end && p[1] == '/')
                depth = std::max (0, depth - 1);
            else if (q[-1] != '/')
            {
                if (++depth > limit)
                    return true;
            }
            next = q + 1;
        }
        if (next == nullptr)
            return false;
        p = next;
    }
    return false;
}

Result parse (const juce::String& text, const juce::String& expectedTag, int limit)
{
    Result r;
    if (exceedsNesting (text, limit))
    {
        r.reason = "nested too deeply";
        return r;
    }
    if (documentTypeDeclaration (text).containsIgnoreCase ("<!ENTITY"))
    {
        r.reason = "the document type declaration declares entities";
        return r;
    }

    juce::XmlDocument parser (text); // no input source: nothing outside the text is ever read
    r.root = parser.getDocumentElement();
    if (r.root == nullptr)
    {
        r.reason = parser.getLastParseError();
        if (r.reason.isEmpty())
            r.reason = "no XML element found";
    }
    else if (expectedTag.isNotEmpty() && ! r.root->hasTagName (expectedTag))
    {
        r.reason = "root element is <" + r.root->getTagName() + ">, not <" + expectedTag + ">";
        r.root.reset();
    }
    return r;
}

Result parseFile (const juce::File& file, const juce::String& expectedTag, int limit)
{
    if (! file.existsAsFile())
        return { nullptr, "file could not be read" };
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { nullptr, "file could not be read" };
    return parse (in.readEntireStreamAsString(), expectedTag, limit);
}

juce::File setAside (const juce::File& file)
{
    // Two readers of one store may find it bad at once; only one renames it.
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);
    if (! file.exists())
        return {};

    const auto stem = file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    auto kept = file.getSiblingFile (stem);
    for (int n = 2; kept.exists(); ++n)
        kept = file.getSiblingFile (stem + "-" + juce::String (n));
    return file.moveFileTo (kept) ? kept : juce::File();
}

std::unique_ptr<juce::XmlElement> readStore (const juce::File& file, const juce::String& expectedTag,
                                             const juce::String& logPrefix)
{
    if (! file.exists())
        return nullptr;

    auto result = parseFile (file, expectedTag);
    if (result.ok())
        return std::move (result.root);

    if (file.isDirectory())
        result.reason = "a folder stands in its place";
    else if (file.getSize() == 0)
        result.reason = "the file is empty";

    if (const auto kept = setAside (file); kept != juce::File())
        juce::Logger::writeToLog (logPrefix + file.getFullPathName() + " could not be read (" + result.reason
                                  + "); kept as " + kept.getFileName() + ", starting from the defaults");
    else
        juce::Logger::writeToLog (logPrefix + file.getFullPathName() + " could not be read (" + result.reason
                                  + ") and could not be set aside; it is left untouched");
    return nullptr;
}
} // namespace XmlReader
