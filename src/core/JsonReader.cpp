#include "core/JsonReader.h"
#include "core/AppData.h"
#include "platform/HeapPages.h"
#include "platform/RegularFileOpen.h"

#include <simdjson.h>

#include <cfloat>
#include <charconv>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>


namespace od = simdjson::ondemand;

static_assert (JsonReader::inPlacePadding >= simdjson::SIMDJSON_PADDING);

struct JsonReader::Document::Storage
{
    simdjson::dom::parser domParser;
    od::parser parser;
    simdjson::padded_string padded;
    std::deque<std::string> decoded; // strings decoded here rather than by the parser
    std::vector<JsonReader::detail::Node> nodes;
};

namespace
{
//==============================================================================
// UTF-8 repair. Every invalid sequence (stray continuation bytes, overlong forms, surrogates, code
// points above U+10FFFF, truncated sequences) becomes U+FFFD, one per maximal invalid subpart, before
// the parser sees the text: the parser and every later decoder then agree on where strings begin
// and end.
constexpr char replacementUtf8[] = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at p (at most 'left' bytes), or 0 when it is invalid.
size_t validSequenceLength (const unsigned char* p, size_t left) noexcept
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;

    size_t length;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)      length = 2;
    else if (c == 0xE0)              { length = 3; low = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) length = 3;
    else if (c == 0xED)              { length = 3; high = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) length = 3;
    else if (c == 0xF0)              { length = 4; low = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else if (c == 0xF4)              { length = 4; high = 0x8F; }
    else                             return 0;

    if (left < 2 || p[1] < low || p[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (i >= left || (p[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

// Bytes to skip for one invalid subpart at p: a lead byte and the continuation bytes that could
// still have belonged to it (the "maximal subpart" rule), at least one byte.
size_t invalidSubpartLength (const unsigned char* p, size_t left) noexcept
{
    const unsigned char c = p[0];
    size_t expected = 1;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)      expected = 2;
    else if (c == 0xE0)              { expected = 3; low = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) expected = 3;
    else if (c == 0xED)              { expected = 3; high = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) expected = 3;
    else if (c == 0xF0)              { expected = 4; low = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) expected = 4;
    else if (c == 0xF4)              { expected = 4; high = 0x8F; }

    size_t n = 1;
    if (expected > 1 && n < left && p[n] >= low && p[n] <= high)
    {
        ++n;
        while (n < expected && n < left && (p[n] & 0xC0) == 0x80)
            ++n;
    }
    return n;
}

// Maps offsets in the repaired text back to the caller's bytes.
struct OffsetMap
{
    struct Anchor { size_t repaired, original; };
    std::vector<Anchor> anchors { { 0, 0 } };

    size_t toOriginal (size_t repaired) const noexcept
    {
        auto it = std::upper_bound (anchors.begin(), anchors.end(), repaired,
                                    [] (size_t r, const Anchor& a) { return r < a.repaired; });
        const auto& a = *(it - 1);
        return a.original + (repaired - a.repaired);
    }
};

std::string repairUtf8 (const unsigned char* data, size_t size, OffsetMap& map)
{
    std::string out;
    out.reserve (size + 16);
    size_t i = 0;
    while (i < size)
    {
        if (const auto n = validSequenceLength (data + i, size - i); n > 0)
        {
            out.append (reinterpret_cast<const char*> (data + i), n);
            i += n;
            continue;
        }
        i += invalidSubpartLength (data + i, size - i);
        out.append (replacementUtf8, 3);
        map.anchors.push_back ({ out.size(), i });
    }
    return out;
}

//==============================================================================
// Decoder for the string tokens the parser refuses (escapes naming lone surrogates, bad escapes):
// such escapes become U+FFFD. 'token' starts after the opening quote; decoding stops at the first
// unescaped quote or the end.
void appendCodePoint (std::string& out, uint32_t cp)
{
    if (cp < 0x80)
        out += (char) cp;
    else if (cp < 0x800)
    {
        out += (char) (0xC0 | (cp >> 6));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
        out += (char) (0xE0 | (cp >> 12));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
    else
    {
        out += (char) (0xF0 | (cp >> 18));
        out += (char) (0x80 | ((cp >> 12) & 0x3F));
        out += (char) (0x80 | ((cp >> 6) & 0x3F));
        out += (char) (0x80 | (cp & 0x3F));
    }
}

bool readHex4 (const char* p, const char* end, uint32_t& value) noexcept
{
    if (end - p < 4)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char c = p[i];
        value <<= 4;
        if (c >= '0' && c <= '9')      value |= (uint32_t) (c - '0');
        else if (c >= 'a' && c <= 'f') value |= (uint32_t) (c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value |= (uint32_t) (c - 'A' + 10);
        else return false;
    }
    return true;
}

std::string decodeStringLeniently (const char* p, const char* end)
{
    std::string out;
    while (p < end && *p != '"')
    {
        if (*p != '\\')
        {
            out += *p++;
            continue;
        }
        if (++p >= end)
            break;
        const char e = *p++;
        switch (e)
        {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
            {
                uint32_t cp = 0;
                if (! readHex4 (p, end, cp))
                {
                    out.append (replacementUtf8, 3);
                    break;
                }
                p += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF)
                {
                    uint32_t low = 0;
                    if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && readHex4 (p + 2, end, low)
                        && low >= 0xDC00 && low <= 0xDFFF)
                    {
                        p += 6;
                        appendCodePoint (out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                    }
                    else
                    {
                        out.append (replacementUtf8, 3);
                    }
                }
                else if (cp >= 0xDC00 && cp <= 0xDFFF)
                    out.append (replacementUtf8, 3);
                else
                    appendCodePoint (out, cp);
                break;
            }
            default:
                // The escaped character goes whole, continuation bytes included, so that the
                // result stays valid UTF-8.
                out.append (replacementUtf8, 3);
                while (p < end && (static_cast<unsigned char> (*p) & 0xC0) == 0x80)
                    ++p;
                break;
        }
    }
    return out;
}

//==============================================================================
// Numbers the parser cannot hold in 64 bits: checked against the JSON grammar, then read as the
// nearest double; beyond the double range the largest finite double of that sign.
bool parseWideNumber (std::string_view token, double& result)
{
    while (! token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix (1);

    const char* p = token.data();
    const char* const end = p + token.size();
    const char* q = p;
    if (q < end && *q == '-')
        ++q;
    if (q >= end || *q < '0' || *q > '9')
        return false;
    if (*q == '0')
        ++q;
    else
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    if (q < end && *q == '.')
    {
        ++q;
        if (q >= end || *q < '0' || *q > '9')
            return false;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    }
    if (q < end && (*q == 'e' || *q == 'E'))
    {
        ++q;
        if (q < end && (*q == '+' || *q == '-'))
            ++q;
        if (q >= end || *q < '0' || *q > '9')
            return false;
        while (q < end && *q >= '0' && *q <= '9')
            ++q;
    }
    if (q != end)
        return false;

    const bool negative = *p == '-';
    const auto [ptr, ec] = std::from_chars (p, end, result);
    if (ec == std::errc::result_out_of_range)
    {
        // from_chars leaves the value alone: decide overflow or underflow from the exponent.
        bool hugeMagnitude = true;
        for (const char* c = p; c < end; ++c)
        {
            if (*c == 'e' || *c == 'E')
            {
                hugeMagnitude = c + 1 < end && c[1] != '-';
                break;
            }
        }
        result = hugeMagnitude ? (negative ? -DBL_MAX : DBL_MAX) : (negative ? -0.0 : 0.0);
        return true;
    }
    if (ec != std::errc() || ptr != end)
        return false;
    if (! std::isfinite (result))
        result = negative ? -DBL_MAX : DBL_MAX;
    return true;
}

// The careful road's one rule for a number token, the same as the quick road's: an integer that
// fits in 64 signed bits stays an integer, one that fits in 64 unsigned bits becomes the double
// nearest to it, and every other number is the nearest double (std::from_chars, correctly rounded
// like the quick road's parser) whatever its number of digits.
struct Number
{
    bool isInteger = false;
    int64_t integer = 0;
    double floating = 0;
};

bool readNumber (std::string_view token, Number& number)
{
    while (! token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
        token.remove_suffix (1);

    double nearest = 0;
    if (! parseWideNumber (token, nearest))
        return false;

    const char* const begin = token.data();
    const char* const end = begin + token.size();
    if (token.find_first_of (".eE") == std::string_view::npos)
    {
        int64_t i = 0;
        if (const auto [p, ec] = std::from_chars (begin, end, i); ec == std::errc() && p == end)
        {
            number.isInteger = true;
            number.integer = i;
            return true;
        }
        uint64_t u = 0;
        if (const auto [p, ec] = std::from_chars (begin, end, u); ec == std::errc() && p == end)
        {
            number.floating = (double) u;
            return true;
        }
    }
    number.floating = nearest;
    return true;
}

juce::var numberVar (int64_t v)
{
    if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
        return (int) v;
    return (juce::int64) v;
}

//==============================================================================
const char* reasonFor (simdjson::error_code error)
{
    switch (error)
    {
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        case simdjson::OUT_OF_BOUNDS:
        case simdjson::UNCLOSED_STRING:    return "unexpected end of text";
        case simdjson::EMPTY:              return "no JSON text";
        case simdjson::DEPTH_ERROR:        return "nested too deeply";
        case simdjson::NUMBER_ERROR:       return "invalid number";
        case simdjson::STRING_ERROR:       return "invalid string";
        case simdjson::UNESCAPED_CHARS:    return "control character in string";
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR:       return "invalid literal";
        case simdjson::MEMALLOC:
        case simdjson::CAPACITY:           return "text too large";
        case simdjson::TAPE_ERROR:
        case simdjson::INCORRECT_TYPE:
        default:                           return "unexpected character";
    }
}

using Kind = JsonReader::detail::Kind;
using Node = JsonReader::detail::Node;
using Storage = JsonReader::Document::Storage;

struct Outcome
{
    juce::String reason;    // empty on success: the nodes are in the storage
    size_t offset = 0;

    bool ok() const noexcept { return reason.isEmpty(); }
};

class Converter
{
public:
    bool rootRejected = false;

    Converter (const char* text, size_t size, const OffsetMap* map, size_t skipped, Storage& storage)
        : text (text), size (size), map (map), skipped (skipped), storage (storage) {}

    Outcome run (od::parser& parser, const simdjson::padded_string& padded)
    {
        od::document doc;
        if (const auto error = parser.iterate (padded).get (doc))
            return fail (error, stageOneOffset (error));
        this->doc = &doc;

        od::json_type rootType;
        if (const auto error = doc.type().get (rootType))
            return fail (error);
        if (rootType != od::json_type::array && rootType != od::json_type::object)
            return failWith ("expected an object or an array", currentOffset());

        if (rootType == od::json_type::array)
        {
            od::array array;
            if (const auto error = doc.get_array().get (array))
                return failAtRoot (error);
            if (! pushArray (array, addNode (Kind::array)))
                return std::move (result);
        }
        else
        {
            od::object object;
            if (const auto error = doc.get_object().get (object))
                return failAtRoot (error);
            if (! pushObject (object, addNode (Kind::object)))
                return std::move (result);
        }

        while (! stack.empty())
            if (! step())
                return std::move (result);

        return std::move (result);
    }

private:
    struct Frame
    {
        bool isObject = false;
        uint32_t node = 0;
        od::array_iterator arrayIt, arrayEnd;
        od::object_iterator objectIt, objectEnd;
    };

    const char* text;
    size_t size;
    const OffsetMap* map;
    size_t skipped;
    Storage& storage;
    od::document* doc = nullptr;
    std::vector<Frame> stack;
    std::vector<Node>& nodes { storage.nodes };
    Outcome result;

    // A new node, counted as one more child of the innermost container (an object's key node
    // counts its member).
    uint32_t addNode (Kind kind, bool counts = true)
    {
        const auto index = (uint32_t) nodes.size();
        Node n;
        n.kind = kind;
        n.next = index + 1;
        nodes.push_back (n);
        if (counts && ! stack.empty())
            ++nodes[stack.back().node].count;
        return index;
    }

    void addText (std::string_view s, bool counts = true)
    {
        const auto index = addNode (Kind::string, counts);
        nodes[index].text = s.data();
        nodes[index].count = (uint32_t) s.size();
    }

    // Text the parser did not decode itself is kept beside the parser's buffers.
    void addDecoded (std::string decoded, bool counts = true)
    {
        addText (storage.decoded.emplace_back (std::move (decoded)), counts);
    }

    size_t toCallerOffset (size_t offset) const noexcept
    {
        return (map != nullptr ? map->toOriginal (offset) : offset) + skipped;
    }

    size_t stageOneOffset (simdjson::error_code error) const noexcept
    {
        return error == simdjson::UNCLOSED_STRING || error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT ? toCallerOffset (size) : skipped;
    }

    size_t currentOffset()
    {
        const char* location = nullptr;
        if (doc == nullptr || doc->current_location().get (location) || location < text)
            return toCallerOffset (size);
        return toCallerOffset (juce::jmin ((size_t) (location - text), size));
    }

    Outcome fail (simdjson::error_code error, size_t offset)
    {
        return failWith (reasonFor (error), offset);
    }

    Outcome fail (simdjson::error_code error)
    {
        const auto offset = currentOffset();
        // At the end of the text every structural error means the text stopped too early.
        return failWith (offset >= toCallerOffset (size) ? "unexpected end of text" : reasonFor (error), offset);
    }

    // The parser checks at the root that the text ends with the root's closing bracket, so text
    // after the root, and a root that never closes, fail here.
    Outcome failAtRoot (simdjson::error_code error)
    {
        rootRejected = true;
        if (error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT)
            return failWith ("unexpected end of text", toCallerOffset (size));
        return fail (error);
    }

    Outcome failWith (const juce::String& reason, size_t offset)
    {
        result.reason = reason;
        result.offset = offset;
        return result;
    }

    bool stop (simdjson::error_code error)
    {
        fail (error);
        return false;
    }

    size_t tokenOffset (od::value& v)
    {
        const auto token = v.raw_json_token();
        return token.data() >= text && token.data() <= text + size ? toCallerOffset ((size_t) (token.data() - text))
                                                                   : currentOffset();
    }

    bool stopAt (const char* reason, od::value& v)
    {
        failWith (reason, tokenOffset (v));
        return false;
    }

    // Counted on the structure the parser reports, so no byte sequence can hide a level. The
    // offset is that of the bracket opening the level too many.
    bool checkDepth (od::value& container)
    {
        if ((int) stack.size() < JsonReader::maxNesting)
            return true;
        failWith ("nested deeper than " + juce::String (JsonReader::maxNesting) + " levels", tokenOffset (container));
        return false;
    }

    bool pushArray (od::array& array, uint32_t node)
    {
        Frame f;
        f.node = node;
        if (auto error = array.begin().get (f.arrayIt))
            return stop (error);
        if (auto error = array.end().get (f.arrayEnd))
            return stop (error);
        stack.push_back (f);
        return true;
    }

    bool pushObject (od::object& object, uint32_t node)
    {
        Frame f;
        f.isObject = true;
        f.node = node;
        if (auto error = object.begin().get (f.objectIt))
            return stop (error);
        if (auto error = object.end().get (f.objectEnd))
            return stop (error);
        stack.push_back (f);
        return true;
    }

    // The container whose iteration has reached the end is finished; its parent moves on.
    void finishTop()
    {
        nodes[stack.back().node].next = (uint32_t) nodes.size();
        stack.pop_back();
        if (! stack.empty())
            advance (stack.back());
    }

    static void advance (Frame& f)
    {
        if (f.isObject)
            ++f.objectIt;
        else
            ++f.arrayIt;
    }

    // Adds the member's key node.
    bool addKey (od::field& field)
    {
        // The raw key is taken first: unescaping consumes the key whether or not it succeeds.
        const char* raw = field.key().raw();
        std::string_view keyText;
        if (field.unescaped_key().get (keyText) == simdjson::SUCCESS)
        {
            if (keyText.empty())
            {
                failWith ("empty property name", currentOffset());
                return false;
            }
            addText (keyText);
            return true;
        }

        // Escapes the parser refuses: decode them leniently from the raw key.
        auto decoded = decodeStringLeniently (raw, text + size);
        if (decoded.empty())
        {
            failWith ("empty property name", currentOffset());
            return false;
        }
        addDecoded (std::move (decoded));
        return true;
    }

    // Reads the next value of the innermost container into it and advances that container, or
    // pushes a new frame for a nested container (advanced when that frame is finished).
    bool step()
    {
        auto& f = stack.back();
        od::value value;

        if (f.isObject)
        {
            if (! (f.objectIt != f.objectEnd))
            {
                finishTop();
                return true;
            }
            od::field field;
            if (auto error = (*f.objectIt).get (field))
                return stop (error);
            if (! addKey (field))
                return false;
            value = field.value();
        }
        else
        {
            if (! (f.arrayIt != f.arrayEnd))
            {
                finishTop();
                return true;
            }
            if (auto error = (*f.arrayIt).get (value))
                return stop (error);
        }

        // An object's value does not count again: its key node counted the member.
        const bool counts = ! f.isObject;
        auto addInteger = [&] (int64_t v) { nodes[addNode (Kind::integer, counts)].integer = v; };
        auto addFloating = [&] (double v) { nodes[addNode (Kind::floating, counts)].floating = v; };

        od::json_type type;
        if (auto error = value.type().get (type))
            return stop (error);

        switch (type)
        {
            case od::json_type::array:
            {
                if (! checkDepth (value))
                    return false;
                od::array array;
                if (auto error = value.get_array().get (array))
                    return stop (error);
                return pushArray (array, addNode (Kind::array, counts)); // the frame reference is stale from here on
            }
            case od::json_type::object:
            {
                if (! checkDepth (value))
                    return false;
                od::object object;
                if (auto error = value.get_object().get (object))
                    return stop (error);
                return pushObject (object, addNode (Kind::object, counts));
            }
            case od::json_type::number:
            {
                Number number;
                if (! readNumber (value.raw_json_token(), number))
                    return stopAt ("invalid number", value);
                if (number.isInteger)
                    addInteger (number.integer);
                else
                    addFloating (number.floating);
                break;
            }
            case od::json_type::string:
            {
                std::string_view s;
                if (value.get_string().get (s) == simdjson::SUCCESS)
                {
                    addText (s, counts);
                }
                else
                {
                    const auto token = value.raw_json_token();
                    if (token.empty() || token.front() != '"')
                        return stopAt ("invalid string", value);
                    addDecoded (decodeStringLeniently (token.data() + 1, text + size), counts);
                }
                break;
            }
            case od::json_type::boolean:
            {
                bool b = false;
                if (value.get_bool().get (b) != simdjson::SUCCESS)
                    return stopAt ("invalid literal", value);
                nodes[addNode (Kind::boolean, counts)].boolean = b;
                break;
            }
            case od::json_type::null:
            {
                bool isNull = false;
                if (value.is_null().get (isNull) != simdjson::SUCCESS || ! isNull)
                    return stopAt ("invalid literal", value);
                addNode (Kind::null, counts);
                break;
            }
            default:
                return stopAt ("unexpected character", value);
        }

        advance (stack.back());
        return true;
    }
};

struct Conversion
{
    Outcome result;
    bool rootRejected = false;
};

Conversion convert (Storage& storage, const char* text, size_t length, const OffsetMap* map, size_t skipped)
{
    storage.decoded.clear();
    storage.nodes.clear();
    storage.padded = simdjson::padded_string (text, length);
    Converter converter (storage.padded.data(), length, map, skipped, storage);
    Conversion c;
    c.result = converter.run (storage.parser, storage.padded);
    c.rootRejected = converter.rootRejected;
    return c;
}

// One past the bracket that closes the root value, or 'length' when the root never closes. Strings
// are skipped with their backslash escapes (the text is valid UTF-8 here).
size_t rootValueEnd (const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    int depth = 0;
    bool inString = false;
    for (; i < length; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
            return i + 1;
    }
    return length;
}

// The quick road for well-formed text: simdjson's DOM parser (chosen for this processor at run
// time), its tape copied into nodes without recursion. Any text it does not take as it stands
// (an error, a scalar root, nesting past the limit, an empty key) returns false and goes the
// careful road, which gives the same values and every error with its offset.
bool convertWellFormed (const char* text, size_t length, bool padded, Storage& storage)
{
    auto& nodes = storage.nodes;
    simdjson::dom::element root;
    auto& parser = storage.domParser;
    // The parser's own allocate() leaves the document's tape and string buffer to the parse: they
    // are made here too, so that they are advised before the parse fills them.
    if (parser.capacity() < length && parser.allocate (length) == simdjson::SUCCESS
        && (parser.doc.capacity() >= length || parser.doc.allocate (length) == simdjson::SUCCESS))
    {
        Platform::adviseHugePages (parser.doc.tape.get(), (length + 3) * sizeof (uint64_t));
        Platform::adviseHugePages (parser.doc.string_buf.get(), 5 * length / 3);
        if (parser.implementation != nullptr)
            Platform::adviseHugePages (parser.implementation->structural_indexes.get(), length * sizeof (uint32_t));
    }
    if (storage.domParser.parse (text, length, ! padded).get (root) != simdjson::SUCCESS)
        return false;
    if (! root.is_array() && ! root.is_object())
        return false;

    struct Frame
    {
        bool isObject;
        uint32_t node;
        simdjson::dom::array::iterator arrayIt, arrayEnd;
        simdjson::dom::object::iterator objectIt, objectEnd;
    };
    std::vector<Frame> stack;

    // Every node takes at least two bytes of text, so this never grows; pages never touched cost
    // nothing.
    nodes.clear();
    if (nodes.capacity() < length / 2 + 2)
    {
        nodes.reserve (length / 2 + 2);
        Platform::adviseHugePages (nodes.data(), nodes.capacity() * sizeof (nodes[0]));
    }

    auto addNode = [&nodes, &stack] (Kind kind, bool counts) -> uint32_t
    {
        const auto index = (uint32_t) nodes.size();
        Node n;
        n.kind = kind;
        n.next = index + 1;
        nodes.push_back (n);
        if (counts && ! stack.empty())
            ++nodes[stack.back().node].count;
        return index;
    };

    // A container's node and frame; false past the nesting limit.
    auto open = [&] (simdjson::dom::element container, bool counts) -> bool
    {
        if ((int) stack.size() >= JsonReader::maxNesting)
            return false;
        Frame f {};
        if (container.is_array())
        {
            f.isObject = false;
            f.node = addNode (Kind::array, counts);
            const simdjson::dom::array array (container);
            f.arrayIt = array.begin();
            f.arrayEnd = array.end();
        }
        else
        {
            f.isObject = true;
            f.node = addNode (Kind::object, counts);
            const simdjson::dom::object object (container);
            f.objectIt = object.begin();
            f.objectEnd = object.end();
        }
        stack.push_back (f);
        return true;
    };

    open (root, false);
    while (! stack.empty())
    {
        auto& f = stack.back();
        simdjson::dom::element value;
        bool counts = true;

        if (f.isObject)
        {
            if (! (f.objectIt != f.objectEnd))
            {
                nodes[f.node].next = (uint32_t) nodes.size();
                stack.pop_back();
                continue;
            }
            const auto key = f.objectIt.key();
            if (key.empty())
                return false;
            const auto keyNode = addNode (Kind::string, true);
            nodes[keyNode].text = key.data();
            nodes[keyNode].count = (uint32_t) key.size();
            value = f.objectIt.value();
            ++f.objectIt;
            counts = false; // the key counted the member
        }
        else
        {
            if (! (f.arrayIt != f.arrayEnd))
            {
                nodes[f.node].next = (uint32_t) nodes.size();
                stack.pop_back();
                continue;
            }
            value = *f.arrayIt;
            ++f.arrayIt;
        }

        switch (value.type())
        {
            case simdjson::dom::element_type::ARRAY:
            case simdjson::dom::element_type::OBJECT:
                if (! open (value, counts)) // 'f' is stale from here on
                    return false;
                break;
            case simdjson::dom::element_type::INT64:
                nodes[addNode (Kind::integer, counts)].integer = int64_t (value);
                break;
            case simdjson::dom::element_type::UINT64:
                nodes[addNode (Kind::floating, counts)].floating = (double) uint64_t (value);
                break;
            case simdjson::dom::element_type::DOUBLE:
                nodes[addNode (Kind::floating, counts)].floating = double (value);
                break;
            case simdjson::dom::element_type::STRING:
            {
                const auto string = std::string_view (value);
                const auto index = addNode (Kind::string, counts);
                nodes[index].text = string.data();
                nodes[index].count = (uint32_t) string.size();
                break;
            }
            case simdjson::dom::element_type::BOOL:
                nodes[addNode (Kind::boolean, counts)].boolean = bool (value);
                break;
            case simdjson::dom::element_type::NULL_VALUE:
            default:
                addNode (Kind::null, counts);
                break;
        }
    }
    return true;
}

// 'padded': inPlacePadding readable bytes follow the text, so the quick road reads it in place.
Outcome parseBytes (const unsigned char* data, size_t size, Storage& storage, bool quickRoad, bool padded)
{
    size_t skipped = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    {
        data += 3;
        size -= 3;
        skipped = 3;
    }

    // Node indices, counts and string lengths must fit their fields.
    if (size >= JsonReader::maxTextBytes)
    {
        Outcome r;
        r.reason = "text too large";
        return r;
    }

    OffsetMap map;
    std::string repaired;
    const bool valid = simdjson::validate_utf8 (reinterpret_cast<const char*> (data), size);
    if (! valid)
        repaired = repairUtf8 (data, size, map);

    const auto* text = valid ? reinterpret_cast<const char*> (data) : repaired.data();
    const auto length = valid ? size : repaired.size();

    // Text after the root value is an error at its first byte, whichever road read the root (the
    // parsers themselves let some of it pass). For a root that was read, the bracket scan finds
    // its end exactly.
    auto trailingText = [&] (size_t end) -> Outcome
    {
        auto after = end;
        while (after < length && (text[after] == ' ' || text[after] == '\t' || text[after] == '\n' || text[after] == '\r'))
            ++after;
        Outcome outcome;
        if (after < length)
        {
            storage.nodes.clear();
            outcome.reason = "text after the root value";
            outcome.offset = (valid ? after : map.toOriginal (after)) + skipped;
        }
        return outcome;
    };

    if (quickRoad && convertWellFormed (text, length, valid && padded, storage))
        return trailingText (rootValueEnd (text, length));

    auto result = convert (storage, text, length, valid ? nullptr : &map, skipped);
    if (result.result.ok())
        return trailingText (rootValueEnd (text, length));
    if (result.rootRejected)
    {
        // The parser reports only that the root was refused, so the text is parsed again up to
        // the root's end: when that reads, what follows is the fault. A wrong guess of that end
        // only keeps the parser's own error.
        if (const auto end = rootValueEnd (text, length); end < length)
        {
            auto retried = convert (storage, text, end, valid ? nullptr : &map, skipped);
            if (retried.result.ok())
                return trailingText (end);
        }
    }
    return std::move (result.result);
}

juce::var scalarVar (const Node& n)
{
    switch (n.kind)
    {
        case Kind::boolean:  return n.boolean;
        case Kind::integer:  return numberVar (n.integer);
        case Kind::floating: return n.floating;
        case Kind::string:   return juce::String::fromUTF8 (n.text, (int) n.count);
        case Kind::array:    return juce::Array<juce::var>();
        case Kind::object:   return new juce::DynamicObject();
        case Kind::null:
        case Kind::missing:
        default:             return {};
    }
}
} // namespace

namespace JsonReader
{
juce::String Result::describe() const
{
    if (ok())
        return {};
    return reason + " at byte " + juce::String ((juce::uint64) offset);
}

juce::String Parsed::describe() const
{
    if (ok())
        return {};
    return reason + " at byte " + juce::String ((juce::uint64) offset);
}

namespace
{
// The buffers of the last document this thread let go, for the next read on it: parsing into
// memory already mapped is much faster than touching fresh pages.
thread_local std::unique_ptr<Document::Storage> spareStorage;

std::unique_ptr<Document::Storage> takeStorage()
{
    if (spareStorage != nullptr)
        return std::move (spareStorage);
    return std::make_unique<Document::Storage>();
}
} // namespace

Document::Document() noexcept = default;

Document::~Document()
{
    if (storage != nullptr)
    {
        storage->decoded.clear();
        spareStorage = std::move (storage);
    }
}

Document::Document (Document&& other) noexcept
    : storage (std::move (other.storage)), first (std::exchange (other.first, nullptr)) {}

Document& Document::operator= (Document&& other) noexcept
{
    if (this != &other)
    {
        Document old (std::move (*this));
        storage = std::move (other.storage);
        first = std::exchange (other.first, nullptr);
    }
    return *this;
}

struct DocumentAccess
{
    // The document's nodes; none for a refused text.
    static const std::vector<detail::Node>& nodes (const Document& document)
    {
        static const std::vector<detail::Node> none;
        return document.first != nullptr && document.storage != nullptr ? document.storage->nodes : none;
    }

    static void set (Document& document, std::unique_ptr<Document::Storage> storage, const detail::Node* first)
    {
        document.storage = std::move (storage);
        document.first = first;
    }
};

namespace
{
Parsed readBytes (const void* data, size_t numBytes, bool quickRoad, bool padded = false)
{
    static const unsigned char nothing = 0;
    if (data == nullptr)
        numBytes = 0;

    Parsed parsed;
    try
    {
        auto storage = takeStorage();
        const auto outcome = parseBytes (data != nullptr ? static_cast<const unsigned char*> (data) : &nothing, numBytes,
                                         *storage, quickRoad, padded && data != nullptr);
        parsed.reason = outcome.reason;
        parsed.offset = outcome.offset;
        const auto* first = outcome.ok() && ! storage->nodes.empty() ? storage->nodes.data() : nullptr;
        DocumentAccess::set (parsed.document, std::move (storage), first); // a spare again when the document goes
    }
    catch (const std::bad_alloc&)
    {
        parsed.document = Document();
        parsed.reason = "text too large";
        parsed.offset = 0;
    }
    return parsed;
}

} // namespace

Parsed read (const void* data, size_t numBytes)
{
    return readBytes (data, numBytes, true);
}

Parsed readInPlace (const void* data, size_t numBytes)
{
    return readBytes (data, numBytes, true, true);
}

juce::String loadFileForReading (const juce::File& file, juce::MemoryBlock& bytes, size_t& textSize)
{
    bytes.reset();
    textSize = 0;
    juce::String refusal;
    const auto stream = velmora::platform::openRegularFileStream (file, refusal);
    if (stream == nullptr)
        return file.exists() || file.isSymbolicLink() ? refusal : juce::String ("cannot be opened");
    auto& in = *stream;
    const auto length = in.getTotalLength();
    if (length < 0)
        return "cannot be opened";
    if ((juce::uint64) length >= maxTextBytes)
        return "it is too large (more than " + juce::String ((juce::int64) maxTextBytes - 1) + " bytes)";

    // Left uninitialised: the read writes every byte of the text, the padding is cleared below.
    bytes.setSize ((size_t) length + inPlacePadding, false);
    Platform::adviseHugePages (bytes.getData(), (size_t) length);
    auto* data = static_cast<char*> (bytes.getData());
    size_t done = 0;
    while (done < (size_t) length)
    {
        const auto got = in.read (data + done, (int) juce::jmin<size_t> ((size_t) length - done, 1u << 30));
        if (got <= 0)
        {
            bytes.reset();
            return "read failed";
        }
        done += (size_t) got;
    }
    std::memset (data + done, 0, inPlacePadding);
    textSize = done;
    return {};
}

Parsed detail::readCarefully (const void* data, size_t numBytes)
{
    return readBytes (data, numBytes, false);
}

bool detail::sameOutcome (const Parsed& a, const Parsed& b)
{
    if (a.reason != b.reason || a.offset != b.offset)
        return false;
    const auto& na = DocumentAccess::nodes (a.document);
    const auto& nb = DocumentAccess::nodes (b.document);
    if (na.size() != nb.size())
        return false;

    // Nodes are in document order with 'next' counted from the root, so equal documents have
    // equal node arrays.
    for (size_t i = 0; i < na.size(); ++i)
    {
        const auto& x = na[i];
        const auto& y = nb[i];
        if (x.kind != y.kind || x.count != y.count || x.next != y.next)
            return false;
        switch (x.kind)
        {
            case Kind::integer:  if (x.integer != y.integer) return false; break;
            case Kind::floating: if (std::memcmp (&x.floating, &y.floating, sizeof (double)) != 0) return false; break;
            case Kind::boolean:  if (x.boolean != y.boolean) return false; break;
            case Kind::string:   if (std::memcmp (x.text, y.text, x.count) != 0) return false; break;
            case Kind::missing:
            case Kind::null:
            case Kind::array:
            case Kind::object:
            default:             break;
        }
    }
    return true;
}

Parsed read (const juce::MemoryBlock& bytes)
{
    return read (bytes.getData(), bytes.getSize());
}

juce::var Value::toVar() const
{
    if (node == nullptr)
        return {};
    if (node->kind != Kind::array && node->kind != Kind::object)
        return scalarVar (*node);

    // Containers still being filled, innermost last; 'end' is one past the container's subtree.
    struct Open
    {
        juce::var holder;
        const Node* end;
        bool isObject;
    };
    std::vector<Open> open;
    std::unordered_map<std::string_view, juce::Identifier> keyCache; // one pool lookup per name

    const auto root = scalarVar (*node);
    open.push_back ({ root, nodes + node->next, node->kind == Kind::object });
    const Node* n = node + 1;

    while (! open.empty())
    {
        if (n == open.back().end)
        {
            open.pop_back();
            continue;
        }

        auto& top = open.back();
        juce::Identifier key;
        if (top.isObject)
        {
            const std::string_view name (n->text, n->count);
            auto found = keyCache.find (name);
            if (found == keyCache.end())
                found = keyCache.emplace (name, juce::Identifier (juce::String::fromUTF8 (n->text, (int) n->count))).first;
            key = found->second;
            ++n;
        }

        const auto value = scalarVar (*n);
        if (top.isObject)
            top.holder.getDynamicObject()->setProperty (key, value);
        else
            top.holder.getArray()->add (value);

        if (n->kind == Kind::array || n->kind == Kind::object)
            open.push_back ({ value, nodes + n->next, n->kind == Kind::object }); // 'top' is stale from here on
        ++n;
    }
    return root;
}

Result parse (const void* data, size_t numBytes)
{
    const auto parsed = read (data, numBytes);
    Result r;
    r.reason = parsed.reason;
    r.offset = parsed.offset;
    if (parsed.ok())
    {
        try
        {
            r.value = parsed.document.root().toVar();
        }
        catch (const std::bad_alloc&)
        {
            r.value = juce::var();
            r.reason = "text too large";
            r.offset = 0;
        }
    }
    return r;
}

Result parse (const juce::String& text)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

Result parse (const juce::MemoryBlock& bytes)
{
    return parse (bytes.getData(), bytes.getSize());
}

Result parseFile (const juce::File& file, juce::int64 maxBytes)
{
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, bytes, size, maxBytes); refusal.isNotEmpty())
    {
        Result r;
        r.reason = file.exists() ? "file could not be read: " + refusal : juce::String ("file could not be read");
        return r;
    }
    return parse (bytes);
}

Result parseStoreFile (const juce::File& file, juce::int64 maxBytes, const juce::String& logTag, juce::File* keptAs)
{
    auto result = parseFile (file, maxBytes);
    // A folder is no store that a save could overwrite: it stays, and the save fails on it.
    if (result.ok() || ! (file.exists() || file.isSymbolicLink()) || velmora::platform::isFolder (file))
        return result;
    const auto kept = setAsideUnreadableStore (file);
    if (keptAs != nullptr)
        *keptAs = kept;
    juce::Logger::writeToLog (logTag + " " + file.getFileName() + " could not be read (" + result.reason + ")"
                              + (kept != juce::File() ? "; kept as " + kept.getFileName() : juce::String ("; left in place")));
    return result;
}
} // namespace JsonReader
