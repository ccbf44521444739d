#include "core/XmlReader.h"
#include "platform/RegularFileOpen.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
bool isBlank (const std::string& text) noexcept
{
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// Tag and attribute names repeat throughout a document: each distinct one is looked up in JUCE's
// global string pool once, and the elements share it (no pool lock per element or attribute).
class Names
{
public:
    const juce::Identifier& get (const char* text)
    {
        const std::string_view key (text);
        if (const auto found = names.find (key); found != names.end())
            return found->second;
        juce::Identifier made { juce::String (juce::CharPointer_UTF8 (text)) };
        return names.emplace (key, std::move (made)).first->second;
    }

private:
    std::unordered_map<std::string_view, juce::Identifier> names; // keys are the tree's own copies
};

// A juce::XmlElement tree of an arena tree, built without recursion. Each element's children are
// made in order and linked newest first through prependChildElement (constant time; XmlElement's
// own append walks the whole child list).
std::unique_ptr<juce::XmlElement> toElements (const XmlReader::Node& top)
{
    Names names; // tags and attributes alike: JUCE pools both in one pool
    const auto make = [&names] (const XmlReader::Node& node)
    {
        if (node.isTextElement())
            return std::unique_ptr<juce::XmlElement> (juce::XmlElement::createTextElement (juce::String (juce::CharPointer_UTF8 (node.text))));
        auto element = std::make_unique<juce::XmlElement> (names.get (node.tag));
        for (int i = 0; i < node.numAttributes; ++i)
            element->setAttribute (names.get (node.attributes[2 * i]), juce::String (juce::CharPointer_UTF8 (node.attributes[2 * i + 1])));
        return element;
    };

    auto root = make (top);
    std::vector<std::pair<const XmlReader::Node*, juce::XmlElement*>> work { { &top, root.get() } };
    std::vector<std::unique_ptr<juce::XmlElement>> children;
    while (! work.empty())
    {
        const auto [node, element] = work.back();
        work.pop_back();
        children.clear();
        for (const auto* child = node->firstChild; child != nullptr; child = child->next)
        {
            children.push_back (make (*child));
            if (child->firstChild != nullptr)
                work.push_back ({ child, children.back().get() });
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            element->prependChildElement (it->release());
    }
    return root;
}

// Makes an XmlReader::Tree: nodes, names and texts in its arena, children linked as they come.
class TreeSink
{
public:
    // Names are copied into the arena, not pooled. With a name limit, false once the document
    // brings more distinct tag and attribute names than that (nothing is added then).
    bool open (const char* name, const XML_Char** attributes)
    {
        int count = 0;
        while (attributes[2 * count] != nullptr)
            ++count;
        auto* node = new (tree.allocate (sizeof (XmlReader::Node), alignof (XmlReader::Node))) XmlReader::Node();
        node->tag = tree.copy (name, std::strlen (name));
        if (! counted (node->tag))
            return false;
        if (count > 0)
        {
            auto** list = static_cast<const char**> (tree.allocate (sizeof (const char*) * 2 * (size_t) count, alignof (const char*)));
            for (int i = 0; i < 2 * count; ++i)
                list[i] = tree.copy (attributes[i], std::strlen (attributes[i]));
            for (int i = 0; i < count; ++i)
                if (! counted (list[2 * i]))
                    return false;
            node->attributes = list;
            node->numAttributes = count;
        }
        if (open_.empty())
            tree.top = node;
        else
            link (node);
        open_.push_back ({ node, nullptr });
        return true;
    }

    void text (const std::string& text)
    {
        auto* node = new (tree.allocate (sizeof (XmlReader::Node), alignof (XmlReader::Node))) XmlReader::Node();
        node->text = tree.copy (text.data(), text.size());
        link (node);
    }

    void close() { open_.pop_back(); }

    bool hasRoot() const noexcept { return tree.top != nullptr; }
    XmlReader::Tree tree;
    size_t nameLimit = std::numeric_limits<size_t>::max();

private:
    bool counted (const char* name)
    {
        if (nameLimit == std::numeric_limits<size_t>::max())
            return true;
        names.insert (std::string_view (name));
        return names.size() <= nameLimit;
    }

    std::unordered_set<std::string_view> names; // the arena's copies, while there is a limit
    void link (XmlReader::Node* node)
    {
        auto& parent = open_.back();
        if (parent.last == nullptr)
            parent.node->firstChild = node;
        else
            parent.last->next = node;
        parent.last = node;
    }

    struct Open
    {
        XmlReader::Node* node;
        XmlReader::Node* last;
    };
    std::vector<Open> open_;
};

// Reads the text through expat's callbacks into the sink: the depth and attribute limits, the
// refusal of entity declarations and the handling of text are the same whatever the sink makes.
template <typename Sink>
class TreeBuilder final
{
public:
    TreeBuilder (int depthLimit) : limit (depthLimit)
    {
        parser = XML_ParserCreate ("UTF-8"); // the caller's text is UTF-8 whatever it declares
        if (parser == nullptr)
            return;
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        XML_SetEntityDeclHandler (parser, entityDeclared);
        XML_SetAttlistDeclHandler (parser, attributeListDeclared);
        // No external entity is ever loaded (no handler, no parameter entity parsing); expat's
        // amplification limits stay on as a second guard.
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    ~TreeBuilder()
    {
        if (parser != nullptr)
            XML_ParserFree (parser);
    }

    // True when the whole text was read into the sink; otherwise the reason.
    bool run (const char* data, size_t size, juce::String& reason)
    {
        if (parser == nullptr)
        {
            reason = "out of memory";
            return false;
        }

        // Fed in pieces: handed the whole text at once, expat copies all of it into a buffer of its
        // own first; a piece at a time, its buffer stays small (and in cache).
        bool ok = true;
        constexpr size_t chunk = 1 << 16;
        do
        {
            const auto n = std::min (size, chunk);
            size -= n;
            ok = XML_Parse (parser, data, (int) n, size == 0 ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            data += n;
        } while (ok && size > 0);

        if (ok && ! stopped && sink.hasRoot() && depth == 0)
            return true;
        if (failure.isNotEmpty())
            reason = failure;
        else if (ok)
            reason = "no XML element found";
        else
            reason = juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line "
                     + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));
        return false;
    }

    Sink sink;

private:
    // Expat may still call a handler after a stop (the end of an empty element): they all return.
    void stop (const char* reason)
    {
        if (failure.isEmpty())
            failure = reason;
        stopped = true;
        XML_StopParser (parser, XML_FALSE);
    }

    void flushText()
    {
        if (text.empty())
            return;
        if (depth > 0 && ! isBlank (text))
            sink.text (text);
        text.clear();
    }

    static void XMLCALL startElement (void* user, const XML_Char* name, const XML_Char** attributes)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (self.stopped)
            return;
        self.flushText();
        if (self.depth >= (size_t) self.limit)
            return self.stop ("nested too deeply");
        int count = 0;
        for (auto** a = attributes; *a != nullptr; a += 2)
            if (++count > XmlReader::maxAttributes)
                return self.stop ("too many attributes");
        if (! self.sink.open (name, attributes))
            return self.stop ("too many distinct names");
        ++self.depth;
    }

    static void XMLCALL endElement (void* user, const XML_Char*)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (self.stopped)
            return;
        self.flushText();
        --self.depth;
        self.sink.close();
    }

    static void XMLCALL characters (void* user, const XML_Char* s, int length)
    {
        auto& self = *static_cast<TreeBuilder*> (user);
        if (! self.stopped)
            self.text.append (s, (size_t) length);
    }

    static void XMLCALL entityDeclared (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                        const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (user)->stop ("the document type declaration declares entities");
    }

    // A declared default is copied into every element of that name that lacks the attribute: a short
    // document would make gigabytes (a large default times many small elements), beyond expat's
    // amplification limits, which count only entities. Declarations without a default (#IMPLIED,
    // #REQUIRED) make nothing and are read.
    static void XMLCALL attributeListDeclared (void* user, const XML_Char*, const XML_Char*, const XML_Char*,
                                               const XML_Char* defaultValue, int)
    {
        if (defaultValue != nullptr)
            static_cast<TreeBuilder*> (user)->stop ("the document type declaration gives attributes default values");
    }

    XML_Parser parser = nullptr;
    const int limit;
    size_t depth = 0;
    bool stopped = false;
    std::string text;
    juce::String failure;
};

// What every road checks before the parse: the size, a byte-order mark skipped, UTF-16 refused.
// Empty when the text may be parsed.
juce::String tooLarge (juce::int64 sizeLimit);

juce::String prepare (const char*& data, size_t& size, juce::int64 sizeLimit)
{
    if (size > (size_t) sizeLimit)
        return tooLarge (sizeLimit);
    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }

    // Expat would follow a UTF-16 byte-order mark whatever encoding it is told: such bytes are not
    // what this road takes (parseFile() decodes UTF-16 first).
    if (size >= 2 && ((data[0] == '\xff' && data[1] == '\xfe') || (data[0] == '\xfe' && data[1] == '\xff')))
        return "not UTF-8 text";
    return {};
}

bool isUtf16 (const void* data, size_t size) noexcept
{
    const auto* b = static_cast<const unsigned char*> (data);
    return size >= 2 && ((b[0] == 0xfe && b[1] == 0xff) || (b[0] == 0xff && b[1] == 0xfe));
}

void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
        out += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
    else if (c < 0x10000)
        out += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
    else
        out += { (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)),
                 (char) (0x80 | (c & 0x3f)) };
}

// UTF-16 after its byte-order mark, as UTF-8. JUCE's decoder takes each 16-bit unit for a character,
// so a surrogate pair became two invalid ones that no XML parser accepts.
std::string utf16ToUtf8 (const void* data, size_t size)
{
    const auto* b = static_cast<const unsigned char*> (data);
    const bool bigEndian = b[0] == 0xfe;
    const auto unitAt = [b, bigEndian] (size_t i) -> juce::uint32
    { return bigEndian ? (juce::uint32) (b[i] << 8 | b[i + 1]) : (juce::uint32) (b[i + 1] << 8 | b[i]); };

    std::string out;
    out.reserve (size + size / 2);
    for (size_t i = 2; i + 1 < size; i += 2)
    {
        auto c = unitAt (i);
        if (c >= 0xd800 && c < 0xdc00 && i + 3 < size && unitAt (i + 2) >= 0xdc00 && unitAt (i + 2) < 0xe000)
        {
            c = 0x10000 + ((c - 0xd800) << 10) + (unitAt (i + 2) - 0xdc00);
            i += 2;
        }
        else if (c >= 0xd800 && c < 0xe000)
        {
            c = 0xfffd;
        }
        appendUtf8 (out, c);
    }
    return out;
}

// AudioProcessor::copyXmlToBinary: "VC2!" as a little-endian int, the text's length, the text and a zero.
constexpr juce::uint32 binaryMagic = 0x21324356;

bool isBinaryForm (const void* data, size_t size)
{
    return data != nullptr && size > 8 && juce::ByteOrder::littleEndianInt (data) == binaryMagic;
}

// The text of the binary form, as JUCE reads it: up to the stated length, the end of the data or a
// terminating zero. Null when the bytes are not in that form or hold no text.
const char* binaryText (const void* data, size_t size, size_t& n)
{
    if (! isBinaryForm (data, size))
        return nullptr;
    const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
    const auto* text = static_cast<const char*> (data) + 8;
    n = std::min (length, size - 8);
    if (const auto* zero = static_cast<const char*> (std::memchr (text, 0, n)))
        n = (size_t) (zero - text);
    return n > 0 ? text : nullptr;
}

juce::String tooLarge (juce::int64 sizeLimit)
{
    return "too large (more than " + juce::String (sizeLimit) + " bytes)";
}
} // namespace

namespace XmlReader
{
Result parseUtf8 (const char* data, size_t size, const juce::String& expectedTag, int limit, juce::int64 sizeLimit)
{
    Result r;
    if (r.reason = prepare (data, size, sizeLimit); r.reason.isNotEmpty())
        return r;
    // Read whole into the arena first: a document bringing too many names is refused before any
    // of them reaches JUCE's pool.
    TreeBuilder<TreeSink> builder (limit);
    builder.sink.nameLimit = maxNames;
    if (builder.run (data, size, r.reason))
        r.root = toElements (*builder.sink.tree.root());
    if (r.root != nullptr && expectedTag.isNotEmpty() && ! r.root->hasTagName (expectedTag))
    {
        r.reason = "root element is <" + r.root->getTagName() + ">, not <" + expectedTag + ">";
        r.root.reset();
    }
    return r;
}

TreeResult parseTree (const char* data, size_t size, int limit, juce::int64 sizeLimit)
{
    TreeResult r;
    if (r.reason = prepare (data, size, sizeLimit); r.reason.isNotEmpty())
        return r;
    TreeBuilder<TreeSink> builder (limit);
    if (builder.run (data, size, r.reason))
        r.tree = std::move (builder.sink.tree);
    return r;
}

Result parse (const juce::String& text, const juce::String& expectedTag, int limit, juce::int64 sizeLimit)
{
    // The text is held as UTF-8 (no NUL inside): its length in bytes without decoding each character.
    const auto* utf8 = text.toRawUTF8();
    return parseUtf8 (utf8, std::strlen (utf8), expectedTag, limit, sizeLimit);
}

Result parseFile (const juce::File& file, const juce::String& expectedTag, int limit, juce::int64 sizeLimit)
{
    if (! file.exists())
        return { nullptr, "file could not be read" };
    juce::String refusal;
    const auto stream = velmora::platform::openRegularFileStream (file, refusal);
    if (stream == nullptr)
        return { nullptr, "file could not be read: " + refusal };
    auto& in = *stream;
    if (in.getTotalLength() > sizeLimit)
        return { nullptr, tooLarge (sizeLimit) };

    // Read at most one byte past the limit: the file may grow after the check.
    juce::MemoryBlock data;
    const auto wanted = (size_t) sizeLimit + 1;
    juce::HeapBlock<char> buffer (65536);
    for (;;)
    {
        const auto n = in.read (buffer.get(), (int) std::min<size_t> (65536, wanted - data.getSize()));
        if (n <= 0)
            break;
        data.append (buffer.get(), (size_t) n);
        if (data.getSize() >= wanted)
            return { nullptr, tooLarge (sizeLimit) };
    }

    if (! isUtf16 (data.getData(), data.getSize()))
        return parseUtf8 (static_cast<const char*> (data.getData()), data.getSize(), expectedTag, limit, sizeLimit);
    const auto text = utf16ToUtf8 (data.getData(), data.getSize());
    return parseUtf8 (text.data(), text.size(), expectedTag, limit, sizeLimit * 2);
}

juce::String decodeText (const void* data, size_t size)
{
    if (isUtf16 (data, size))
    {
        const auto text = utf16ToUtf8 (data, size);
        return juce::String (juce::CharPointer_UTF8 (text.data()), juce::CharPointer_UTF8 (text.data() + text.size()));
    }
    // JUCE's decoder reads one character past a lone byte-order mark: it gets a copy with zeros after.
    juce::MemoryBlock padded (data, size);
    padded.append ("\0\0\0\0", 4);
    return juce::String::createStringFromData (padded.getData(), (int) size);
}

Result parseBinary (const void* data, size_t size, int limit)
{
    size_t n = 0;
    if (const auto* text = binaryText (data, size, n))
        return parseUtf8 (text, n, {}, limit);
    return { nullptr, "not binary XML" };
}

TreeResult parseBinaryTree (const void* data, size_t size, int limit)
{
    size_t n = 0;
    if (const auto* text = binaryText (data, size, n))
        return parseTree (text, n, limit);
    TreeResult r;
    r.reason = "not binary XML";
    return r;
}

juce::XmlElement::TextFormat compactFormat()
{
    juce::XmlElement::TextFormat format;
    format.newLineChars = ""; // never null: JUCE writes it wherever it indents
    format.lineWrapLength = std::numeric_limits<int>::max();
    format.addDefaultHeader = false;
    return format;
}

juce::String xmlDocumentText (const juce::String& text)
{
    const auto allowed = [] (juce::juce_wchar c)
    { return c >= 0x20 ? (c != 0xfffe && c != 0xffff) : (c == '\t' || c == '\n' || c == '\r'); };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (allowed (*p))
            continue;
        juce::String kept;
        kept.preallocateBytes (text.getNumBytesAsUTF8());
        for (auto q = text.getCharPointer(); ! q.isEmpty(); ++q)
            if (allowed (*q))
                kept += *q;
        return kept;
    }
    return text;
}

// JUCE's binary form of document: its magic, its text's length, the text and a terminator.
juce::MemoryBlock binaryForm (const juce::XmlElement& document)
{
    juce::MemoryBlock written;
    {
        juce::MemoryOutputStream out (written, false);
        out.writeInt ((int) binaryMagic);
        out.writeInt (0);
        document.writeTo (out, compactFormat());
        out.writeByte (0);
    }
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (written.getSize() - 9));
    written.copyFrom (&length, 4, 4);
    return written;
}

bool rewriteBinaryState (juce::MemoryBlock& state, juce::String* reason)
{
    if (! isBinaryForm (state.getData(), state.getSize()))
        return true;
    // Read into the arena: none of the state's names reaches JUCE's pool.
    const auto parsed = parseBinaryTree (state.getData(), state.getSize());
    if (! parsed.ok())
    {
        if (reason != nullptr)
            *reason = parsed.reason;
        return false;
    }

    // Another processor's own document (an in-process instrument's) is handed on whole, its names
    // counted within the cap before JUCE's tree pools them.
    if (! parsed.tree.root()->hasTagName ("VST3PluginState"))
    {
        const auto whole = parseBinary (state.getData(), state.getSize());
        if (! whole.ok())
        {
            if (reason != nullptr)
                *reason = whole.reason;
            return false;
        }
        state = binaryForm (*whole.root);
        return true;
    }

    // All JUCE's VST3 host takes from its document: the text of its root's first child of each name.
    juce::XmlElement document ("VST3PluginState");
    for (const char* part : { "IComponent", "IEditController" })
        if (const auto* found = parsed.tree.root()->getChildByName (part))
            document.createNewChildElement (part)->addTextElement (found->getAllSubText());
    state = binaryForm (document);
    return true;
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

namespace XmlReader
{
const char* Node::attribute (const char* name) const noexcept
{
    for (int i = 0; i < numAttributes; ++i)
        if (std::strcmp (attributes[2 * i], name) == 0)
            return attributes[2 * i + 1];
    return nullptr;
}

bool Node::hasTagName (const char* name) const noexcept
{
    // As juce::XmlElement::hasTagName: ignoring case.
    const char* a = tag;
    const char* b = name;
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *a)
            != juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) *b))
            return false;
    return *a == 0 && *b == 0 && *name != 0;
}

const Node* Node::getChildByName (const char* name) const noexcept
{
    for (const auto* child = firstChild; child != nullptr; child = child->next)
        if (child->hasTagName (name))
            return child;
    return nullptr;
}

juce::String Node::getStringAttribute (const char* name, const juce::String& fallback) const
{
    if (const auto* value = attribute (name))
        return juce::String (juce::CharPointer_UTF8 (value));
    return fallback;
}

int Node::getIntAttribute (const char* name, int fallback) const noexcept
{
    if (const auto* value = attribute (name))
        return juce::CharPointer_UTF8 (value).getIntValue32();
    return fallback;
}

juce::String Node::getAllSubText() const
{
    if (const auto* single = singleText())
        return juce::String (juce::CharPointer_UTF8 (single));

    // In document order without recursion: each node's next sibling waits below its children.
    std::string all;
    std::vector<const Node*> stack;
    if (firstChild != nullptr)
        stack.push_back (firstChild);
    while (! stack.empty())
    {
        const auto* node = stack.back();
        stack.pop_back();
        if (node->next != nullptr)
            stack.push_back (node->next);
        if (node->isTextElement())
            all += node->text;
        else if (node->firstChild != nullptr)
            stack.push_back (node->firstChild);
    }
    return juce::String (juce::CharPointer_UTF8 (all.data()), juce::CharPointer_UTF8 (all.data() + all.size()));
}

void* Tree::allocate (size_t bytes, size_t alignment)
{
    // Alignments are powers of two: the padding is a mask, not two divisions per allocation.
    jassert (alignment != 0 && (alignment & (alignment - 1)) == 0);
    const auto skip = (size_t) (-reinterpret_cast<uintptr_t> (cursor)) & (alignment - 1);
    if (cursor == nullptr || skip + bytes > left)
    {
        // Blocks grow from 64 KB to 1 MB: a small document takes little, a large one few blocks.
        const auto size = std::max (bytes + alignment, (size_t) 1 << std::min<size_t> (16 + blocks.size(), 20));
        blocks.emplace_back (new char[size]);
        cursor = blocks.back().get();
        left = size;
        return allocate (bytes, alignment);
    }
    cursor += skip;
    left -= skip;
    auto* result = cursor;
    cursor += bytes;
    left -= bytes;
    return result;
}

const char* Tree::copy (const char* text, size_t length)
{
    auto* copied = static_cast<char*> (allocate (length + 1, 1));
    std::memcpy (copied, text, length);
    copied[length] = 0;
    return copied;
}
} // namespace XmlReader
