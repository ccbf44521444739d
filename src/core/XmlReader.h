#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <utility>
#include <vector>

// The one XML reader of the program for text from disk or from another process (settings, the
// account file, the plug-in list and scan state, values holding XML, worker result files,
// MusicXML, plug-in states in JUCE's binary form).
//
// Parsed by libexpat (streaming, no recursion on the input) into a juce::XmlElement tree built
// without recursion. Elements nesting deeper than the depth limit, text larger than the size limit,
// any entity declaration (entity expansion is unbounded) and any declared attribute default (copied
// into every element that lacks the attribute) are refused: what the reader makes stays in
// proportion to the text. Nothing outside the text is ever read. Since every tree it returns is at most the depth limit deep, JUCE's recursive
// walks, copies and destructor stay within a small stack. Pure; any thread.
namespace XmlReader
{
// No real settings, plug-in list or result file comes near these.
constexpr int maxNesting = 256;
constexpr juce::int64 maxBytes = 64 * 1024 * 1024;
// Per element: JUCE adds attributes by walking the element's list, so a huge count costs quadratic time.
constexpr int maxAttributes = 1024;
// Distinct tag and attribute names of one document read into a juce::XmlElement tree: JUCE keeps
// each in its global string pool for the rest of the process, and every new entry costs time in
// proportion to the pool's size. A document is counted whole before any of its names is pooled.
// The arena tree (parseTree) copies names and takes any number.
constexpr size_t maxNames = 4096;

struct Result
{
    std::unique_ptr<juce::XmlElement> root;  // null on failure
    juce::String reason;                     // empty on success, e.g. "nested too deeply"

    bool ok() const noexcept { return root != nullptr; }
};

// A read-only tree held in one arena, for a reader that walks a large document once (MusicXML):
// no allocation per element, attribute or text, and freed at once. It holds what parse() would put
// in a juce::XmlElement tree, with the same names: text nodes (empty tag) stand among the elements
// in order, and the lookups answer as XmlElement's do.
struct Node
{
    const char* tag = "";                  // the element's name; "" for a text node
    const char* text = "";                 // a text node's text
    const char* const* attributes = nullptr; // name, value, name, value ...
    int numAttributes = 0;
    const Node* firstChild = nullptr;
    const Node* next = nullptr;

    bool isTextElement() const noexcept { return *tag == 0; }
    const Node* getFirstChildElement() const noexcept { return firstChild; }
    const Node* getNextElement() const noexcept { return next; }

    // As juce::XmlElement's: the tag's name ignoring case; the first child element of such a name.
    bool hasTagName (const char* name) const noexcept;
    const Node* getChildByName (const char* name) const noexcept;

    // The value of the attribute of that exact name, or null.
    const char* attribute (const char* name) const noexcept;
    bool hasAttribute (const char* name) const noexcept { return attribute (name) != nullptr; }
    juce::String getStringAttribute (const char* name, const juce::String& fallback = {}) const;
    int getIntAttribute (const char* name, int fallback = 0) const noexcept;
    // The text of every text node within, in order (XmlElement::getAllSubText).
    juce::String getAllSubText() const;
    // That text in place when it is a single text node (a text node, or an element holding only
    // one), else null: for reading a field without making a String of it.
    const char* singleText() const noexcept
    {
        if (isTextElement())
            return text;
        if (firstChild != nullptr && firstChild->next == nullptr && firstChild->isTextElement())
            return firstChild->text;
        return nullptr;
    }

    struct Children
    {
        const Node* first;
        struct Iterator
        {
            const Node* node;
            const Node* operator*() const noexcept { return node; }
            Iterator& operator++() noexcept { node = node->next; return *this; }
            bool operator!= (const Iterator& other) const noexcept { return node != other.node; }
        };
        Iterator begin() const noexcept { return { first }; }
        Iterator end() const noexcept { return { nullptr }; }
    };
    Children getChildIterator() const noexcept { return { firstChild }; }
};

class Tree
{
public:
    Tree() = default;
    Tree (Tree&& other) noexcept { *this = std::move (other); }
    Tree& operator= (Tree&& other) noexcept
    {
        blocks = std::move (other.blocks);
        top = std::exchange (other.top, nullptr);
        cursor = std::exchange (other.cursor, nullptr);
        left = std::exchange (other.left, 0);
        return *this;
    }

    const Node* root() const noexcept { return top; }

    // For the reader: memory that lives as long as the tree.
    void* allocate (size_t bytes, size_t alignment);
    const char* copy (const char* text, size_t length);
    Node* top = nullptr; // the root element, once the reader has met it

private:
    std::vector<std::unique_ptr<char[]>> blocks;
    char* cursor = nullptr;
    size_t left = 0;
};

struct TreeResult
{
    Tree tree;
    juce::String reason;

    bool ok() const noexcept { return tree.root() != nullptr; }
};

// The same reading as parseUtf8() into a Tree.
TreeResult parseTree (const char* data, size_t size, int limit = maxNesting, juce::int64 sizeLimit = maxBytes);

// The binary form's text (see parseBinary) into a Tree: no name of it is pooled.
TreeResult parseBinaryTree (const void* data, size_t size, int limit = maxNesting);

// Parses in-memory text (taken as it is, whatever encoding its declaration names). With a
// non-empty expectedTag a root of another name is a failure. Comments and processing
// instructions are dropped; text that is only white space is dropped as JUCE's parser does.
Result parse (const juce::String& text, const juce::String& expectedTag = {}, int limit = maxNesting,
              juce::int64 sizeLimit = maxBytes);

// The same for UTF-8 bytes (a leading byte-order mark is skipped).
Result parseUtf8 (const char* data, size_t size, const juce::String& expectedTag = {}, int limit = maxNesting,
                  juce::int64 sizeLimit = maxBytes);

// Text bytes from a file: UTF-16 with a byte-order mark (either order; a surrogate pair is one
// character, a lone surrogate U+FFFD), else as juce::String::createStringFromData reads them
// (UTF-8 with or without a mark, else one byte per character).
juce::String decodeText (const void* data, size_t size);

// The whole file (decoded by byte-order mark as decodeText() does); a missing or unreadable
// file fails with "file could not be read", one larger than sizeLimit with "too large (more than
// <sizeLimit> bytes)".
Result parseFile (const juce::File& file, const juce::String& expectedTag = {}, int limit = maxNesting,
                  juce::int64 sizeLimit = maxBytes);

// The binary form juce::AudioProcessor::copyXmlToBinary writes (a magic number, the text's
// length, the text): its text through parse(). Null root when the bytes are not in that form.
Result parseBinary (const void* data, size_t size, int limit = maxNesting);

// The tree written on one line for reading back, without the XML declaration. JUCE's singleLine()
// format writes a null line break (undefined behaviour, a crash in practice) for an element that
// follows text and holds elements or long attributes: this one never does.
juce::XmlElement::TextFormat compactFormat();

// text without the characters XML 1.0 forbids in a document (controls other than tab, line feed
// and carriage return; U+FFFE, U+FFFF): JUCE writes them as character references, which every
// reader, this program's included, refuses. For text from a song or a model written into XML.
juce::String xmlDocumentText (const juce::String& text);

// A plug-in state handed to a host: when it is in the binary form, its text is read through
// parseBinaryTree() and written again as the document JUCE's VST3 host reads of it (a
// <VST3PluginState> holding the text of the root's first IComponent and IEditController children,
// what that host takes), so that its parser sees no comment, instruction, declaration, depth or
// name it could trip on, and the state's names never reach the process's string pool. A binary
// document with another root (an in-process processor's own state) is read within the name cap and
// written again whole; any other state is left unchanged. False (state unchanged, reason filled) when the state is in the binary
// form but refused.
bool rewriteBinaryState (juce::MemoryBlock& state, juce::String* reason = nullptr);

// For the program's own XML stores. A missing or empty file gives null quietly. A file that is
// refused or cannot be read is renamed aside to "<name>.unreadable-<yyyymmdd-hhmmss>" (a "-2", "-3"
// ... suffix when taken) so that the next save cannot overwrite what it held, the fact is logged
// with logPrefix, and null is returned: the caller starts from its defaults.
std::unique_ptr<juce::XmlElement> readStore (const juce::File& file, const juce::String& expectedTag,
                                             const juce::String& logPrefix);

// Renames the file aside as readStore() does; the new file, or a null File when the rename failed
// (the file is then left untouched).
juce::File setAside (const juce::File& file);
} // namespace XmlReader
