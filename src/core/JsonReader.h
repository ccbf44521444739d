#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

// The one JSON reader of the program: every JSON text it reads (projects, stores, caches, worker
// metadata, replies, agent output) goes through here and comes out as a juce::var.
//
// Rules, the same for every caller:
// - the root must be an object or an array; anything but white space after the root value is an
//   error ("text after the root value", at its first byte);
// - nesting deeper than maxNesting arrays and objects is refused (counted on the parsed structure,
//   so no byte sequence can hide a bracket from the count); the conversion never recurses;
// - invalid UTF-8 sequences become U+FFFD and reading goes on; a leading UTF-8 byte-order mark is
//   skipped; string escapes that name no character (lone surrogates) also become U+FFFD;
// - integers that fit in 32 bits are int, in 64 bits int64; any other number is the nearest
//   finite double, correctly rounded whatever its number of digits (beyond the double range: the
//   largest double of that sign), never wrapped; both roads below read numbers by this one rule;
// - duplicate keys: the last one wins; an empty key is an error.
// Errors carry a reason and the byte offset in the caller's text where the reader stopped.
// read() gives the parsed text as a Document of read-only Values; parse() turns that into a
// juce::var. Both come from the same parse, so the rules above hold for either.
// Any thread; no shared state.
namespace JsonReader
{
constexpr int maxNesting = 256;
// Longer texts are refused as "text too large".
constexpr size_t maxTextBytes = size_t (1) << 29;

namespace detail
{
enum class Kind : uint8_t { missing, null, boolean, integer, floating, string, array, object };

// One value in document order. A container's children follow it directly (an object's as key,
// value, key, value ...); 'next' is the index one past the node's whole subtree.
// Sixteen bytes: a big song has millions of them.
struct Node
{
    Kind kind : 3 = Kind::missing;
    uint32_t count : 29 = 0; // elements, members, or string bytes: all below maxTextBytes
    uint32_t next = 0;
    union
    {
        int64_t integer;
        double floating;
        bool boolean;
        const char* text;   // UTF-8, not terminated
    };

    Node() noexcept : integer (0) {}
};
} // namespace detail

static_assert (sizeof (detail::Node) == 16);

class Value;
struct Member;
template <typename Item> class Range;
template <typename Item> class RangeIterator;

// A value inside a Document, valid while the Document lives. A missing value (an absent member,
// or a read of a value of another type) tests false. Copying is cheap.
class Value
{
public:
    using Kind = detail::Kind;

    Value() noexcept = default;

    Kind kind() const noexcept                  { return node != nullptr ? node->kind : Kind::missing; }
    explicit operator bool() const noexcept     { return node != nullptr; }
    const Value& operator*() const noexcept     { return *this; }
    const Value* operator->() const noexcept    { return this; }

    bool isObject() const noexcept  { return kind() == Kind::object; }
    bool isArray() const noexcept   { return kind() == Kind::array; }
    bool isString() const noexcept  { return kind() == Kind::string; }
    bool isInteger() const noexcept { return kind() == Kind::integer; }
    bool isDouble() const noexcept  { return kind() == Kind::floating; }
    bool isBool() const noexcept    { return kind() == Kind::boolean; }

    // Elements of an array, members of an object, otherwise 0.
    int size() const noexcept { return isArray() || isObject() ? (int) node->count : 0; }

    int64_t integer() const noexcept      { return node->integer; }   // isInteger() only
    double floating() const noexcept      { return node->floating; }  // isDouble() only
    bool boolean() const noexcept         { return node->boolean; }   // isBool() only
    std::string_view text() const noexcept { return isString() ? std::string_view (node->text, node->count) : std::string_view(); }
    juce::String string() const { return juce::String::fromUTF8 (node->text, (int) node->count); } // isString() only

    // The last member of that name (duplicate keys: the last wins), or a missing value.
    Value operator[] (std::string_view key) const noexcept
    {
        const detail::Node* found = nullptr;
        if (isObject())
        {
            const auto* n = node + 1;
            for (uint32_t i = 0; i < node->count; ++i)
            {
                const auto* value = n + 1;
                if (n->count == key.size() && std::memcmp (n->text, key.data(), key.size()) == 0)
                    found = value;
                n = nodes + value->next;
            }
        }
        return Value (found, nodes);
    }

    // The same value as a juce::var (containers converted whole, without recursion).
    juce::var toVar() const;

    // The elements of an array; nothing for any other value. A Value ranges like a
    // juce::Array<juce::var> through begin() and end().
    Range<Value> elements() const noexcept;
    // The members of an object in text order (duplicate keys included); nothing for any other value.
    Range<Member> members() const noexcept;
    RangeIterator<Value> begin() const noexcept;
    RangeIterator<Value> end() const noexcept;

private:
    template <typename> friend class RangeIterator;
    friend class Document;
    Value (const detail::Node* node, const detail::Node* nodes) noexcept : node (node), nodes (nodes) {}

    const detail::Node* node = nullptr;
    const detail::Node* nodes = nullptr; // the document's first node: 'next' counts from there
};

struct Member
{
    std::string_view key;
    Value value;
};

template <typename Item>
class RangeIterator
{
public:
    RangeIterator (const detail::Node* nodes, const detail::Node* at) noexcept : nodes (nodes), at (at) {}

    Item operator*() const noexcept
    {
        if constexpr (std::is_same_v<Item, Member>)
            return { std::string_view (at->text, at->count), Value (at + 1, nodes) };
        else
            return Value (at, nodes);
    }

    RangeIterator& operator++() noexcept
    {
        // A member is its key node and its value's subtree.
        at = nodes + (std::is_same_v<Item, Member> ? at[1].next : at->next);
        return *this;
    }

    bool operator!= (const RangeIterator& other) const noexcept { return at != other.at; }

private:
    const detail::Node* nodes;
    const detail::Node* at;
};

template <typename Item>
class Range
{
public:
    Range (const detail::Node* nodes, const detail::Node* container) noexcept : nodes (nodes), container (container) {}

    RangeIterator<Item> begin() const noexcept { return { nodes, container != nullptr ? container + 1 : nullptr }; }
    RangeIterator<Item> end() const noexcept   { return { nodes, container != nullptr ? nodes + container->next : nullptr }; }

private:
    const detail::Node* nodes;
    const detail::Node* container;
};

inline Range<Value> Value::elements() const noexcept  { return { nodes, isArray() ? node : nullptr }; }
inline Range<Member> Value::members() const noexcept  { return { nodes, isObject() ? node : nullptr }; }
inline RangeIterator<Value> Value::begin() const noexcept { return elements().begin(); }
inline RangeIterator<Value> Value::end() const noexcept   { return elements().end(); }

struct Parsed;

// The parsed text: owns the parser's buffers the Values point into. Movable, not copyable. The
// buffers go back to the destroying thread for its next read.
class Document
{
public:
    Document() noexcept;
    ~Document();
    Document (Document&&) noexcept;
    Document& operator= (Document&&) noexcept;

    // The root object or array; missing when the text was refused.
    Value root() const noexcept { return first != nullptr ? Value (first, first) : Value(); }

    struct Storage; // the parser and its buffers (JsonReader.cpp)

private:
    friend struct DocumentAccess;
    std::unique_ptr<Storage> storage;
    const detail::Node* first = nullptr;
};

struct Result
{
    juce::var value;        // void on failure
    juce::String reason;    // empty on success, e.g. "unexpected end of text"
    size_t offset = 0;      // byte offset of the failure in the input

    bool ok() const noexcept { return reason.isEmpty(); }

    // "unexpected end of text at byte 1834"; empty on success.
    juce::String describe() const;
};

struct Parsed
{
    Document document;      // empty root on failure
    juce::String reason;
    size_t offset = 0;

    bool ok() const noexcept { return reason.isEmpty(); }
    juce::String describe() const;
};

Parsed read (const void* data, size_t numBytes);
Parsed read (const juce::MemoryBlock& bytes);

// Readable bytes that must follow a text given to readInPlace.
constexpr size_t inPlacePadding = 64;

// As read(), for a text followed by at least inPlacePadding readable bytes: the parser reads it
// where it lies instead of copying it first.
Parsed readInPlace (const void* data, size_t numBytes);

// A whole file's bytes laid out for readInPlace: 'bytes' holds the text, then inPlacePadding zero
// bytes; 'textSize' is the file's size. On failure 'bytes' is empty and the reason is returned
// ("cannot be opened" for a missing file, the regular-file opener's reason for one that stands but
// is no regular file or cannot be opened, "text too large", "read failed"); empty on success.
juce::String loadFileForReading (const juce::File& file, juce::MemoryBlock& bytes, size_t& textSize);

namespace detail
{
// read() without its quick road for well-formed text, so that tests and fuzz programs can check
// that both roads read alike.
Parsed readCarefully (const void* data, size_t numBytes);

// True when both parses give the same outcome: the same error and offset, or the same values
// node for node (numbers of the same kind with the same bits, so -0.0 differs from 0.0).
bool sameOutcome (const Parsed& a, const Parsed& b);
} // namespace detail

Result parse (const void* data, size_t numBytes);
Result parse (const juce::String& text);
Result parse (const juce::MemoryBlock& bytes);

// Reads the whole file as bytes, at most maxBytes (each store has its own bound); a missing file
// fails with "file could not be read", one that stands but is no regular file, is larger or cannot
// be read adds the reason ("file could not be read: not a regular file (a named pipe)", "file could
// not be read: it is too large (more than 1048576 bytes)").
Result parseFile (const juce::File& file, juce::int64 maxBytes);

// parseFile for a store of the program's own: a file that stands at the path but cannot be read
// (no regular file, too large, no JSON) is set aside (setAsideUnreadableStore) and logged with its
// reason under the tag, and gives the failed result. A folder there is left as it is. keptAs (when
// not null) gets the set-aside file's new name.
Result parseStoreFile (const juce::File& file, juce::int64 maxBytes, const juce::String& logTag, juce::File* keptAs = nullptr);
} // namespace JsonReader
