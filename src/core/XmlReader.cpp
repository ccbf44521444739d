#include "core/XmlReader.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// Mirrors where the XML parser looks for a document type declaration: it skips white space,
// comments and processing instructions (the XML declaration among them) in any number and order,
// and reads a "<!DOCTYPE" there up to its matching ">". A byte-order mark is skipped too, and the
// keyword is matched in any case, so that this scan never sees less than the parser. Returns the
// declaration's text, or empty.
juce::String documentTypeDeclaration (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p == 0xfeff)
        ++p;

    for (;;)
    {
        p.incrementToEndOfWhitespace();
        if (*p != '<')
            break;
        const auto startsWith = [&p] (const char* marker)
        {
            return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (marker), (int) std::strlen (marker)) == 0;
        };
        const char* close = startsWith ("<!--") ? "-->" : startsWith ("<?") ? "?>" : nullptr;
        if (close == nullptr)
            break;
        p += close[0] == '-' ? 4 : 2;
        const auto end = p.indexOf (juce::CharPointer_ASCII (close));
        if (end < 0)
            return {};
        p += end + (int) std::strlen (close);
    }

    if (juce::CharacterFunctions::compareIgnoreCaseUpTo (p, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) != 0)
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

// Entity declarations and the internal subset that holds them are what the parser expands
// recursively; a score never needs them.
bool declaresEntities (const juce::String& declaration)
{
    if (declaration.containsIgnoreCase ("<!ENTITY"))
        return true;
    // An internal subset: "[" outside the quoted public and system identifiers.
    juce::juce_wchar quote = 0;
    for (auto p = declaration.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[')
            return true;
    }
    return false;
}

// The text with each processing instruction ("<?" up to the next "?>") replaced by one space: a
// score never needs them, and JUCE's parser loops forever on one that is followed by text inside an
// element. The space keeps the pieces around an instruction from joining into a new one. Where the
// instruction sits (prolog, content, even a comment or CDATA section) does not matter, so no scan
// can disagree with the parser about it; an unterminated one stays for the parser to refuse.
juce::String withoutProcessingInstructions (const juce::String& text)
{
    const char* p = text.toRawUTF8();
    const char* open = std::strstr (p, "<?");
    if (open == nullptr)
        return text;

    juce::MemoryOutputStream out;
    while (open != nullptr)
    {
        const char* close = std::strstr (open + 2, "?>");
        if (close == nullptr)
            break;
        out.write (p, (size_t) (open - p));
        out.writeByte (' ');
        p = close + 2;
        open = std::strstr (p, "<?");
    }
    out << p;
    return out.toUTF8();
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
    // A byte-order mark is no content; the parser would take it for text before the root. The
    // entity check looks at exactly what the parser gets.
    const auto parsed = withoutProcessingInstructions (text[0] == 0xfeff ? text.substring (1) : text);
    if (declaresEntities (documentTypeDeclaration (parsed)))
    {
        r.reason = "the document type declaration declares entities";
        return r;
    }

    juce::XmlDocument parser (parsed); // no input source: nothing outside the text is ever read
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
