#include "core/JsonReader.h"

#include <simdjson.h>

#include <cfloat>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace od = simdjson::ondemand;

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
                out.append (replacementUtf8, 3);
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

class Converter
{
public:
    bool rootRejected = false;

    Converter (const char* text, size_t size, const OffsetMap* map, size_t skipped)
        : text (text), size (size), map (map), skipped (skipped) {}

    JsonReader::Result run (od::parser& parser, const simdjson::padded_string& padded)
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

        juce::var root;
        if (rootType == od::json_type::array)
        {
            od::array array;
            if (const auto error = doc.get_array().get (array))
                return failAtRoot (error);
            root = juce::Array<juce::var>();
            if (! pushArray (array, root))
                return result;
        }
        else
        {
            od::object object;
            if (const auto error = doc.get_object().get (object))
                return failAtRoot (error);
            root = juce::var (new juce::DynamicObject());
            if (! pushObject (object, root))
                return result;
        }

        while (! stack.empty())
            if (! step())
                return result;

        result.value = root;
        return result;
    }

private:
    struct Frame
    {
        bool isObject = false;
        juce::Array<juce::var>* array = nullptr;
        juce::DynamicObject* object = nullptr;
        od::array_iterator arrayIt, arrayEnd;
        od::object_iterator objectIt, objectEnd;
    };

    const char* text;
    size_t size;
    const OffsetMap* map;
    size_t skipped;
    od::document* doc = nullptr;
    std::vector<Frame> stack;
    std::unordered_map<std::string_view, juce::Identifier> keyCache;
    JsonReader::Result result;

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

    JsonReader::Result fail (simdjson::error_code error, size_t offset)
    {
        return failWith (reasonFor (error), offset);
    }

    JsonReader::Result fail (simdjson::error_code error)
    {
        const auto offset = currentOffset();
        // At the end of the text every structural error means the text stopped too early.
        return failWith (offset >= toCallerOffset (size) ? "unexpected end of text" : reasonFor (error), offset);
    }

    // The parser checks at the root that the text ends with the root's closing bracket, so text
    // after the root, and a root that never closes, fail here.
    JsonReader::Result failAtRoot (simdjson::error_code error)
    {
        rootRejected = true;
        if (error == simdjson::INCOMPLETE_ARRAY_OR_OBJECT)
            return failWith ("unexpected end of text", toCallerOffset (size));
        return fail (error);
    }

    JsonReader::Result failWith (const juce::String& reason, size_t offset)
    {
        result.value = juce::var();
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

    bool pushArray (od::array& array, const juce::var& holder)
    {
        Frame f;
        f.array = holder.getArray();
        if (auto error = array.begin().get (f.arrayIt))
            return stop (error);
        if (auto error = array.end().get (f.arrayEnd))
            return stop (error);
        stack.push_back (f);
        return true;
    }

    bool pushObject (od::object& object, const juce::var& holder)
    {
        Frame f;
        f.isObject = true;
        f.object = holder.getDynamicObject();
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

    bool keyFor (od::field& field, juce::Identifier& key)
    {
        // The raw key is taken first: unescaping consumes the key whether or not it succeeds.
        const char* raw = field.key().raw();
        std::string_view keyText;
        if (field.unescaped_key().get (keyText) == simdjson::SUCCESS)
        {
            if (auto found = keyCache.find (keyText); found != keyCache.end())
            {
                key = found->second;
                return true;
            }
            const auto name = juce::String::fromUTF8 (keyText.data(), (int) keyText.size());
            if (name.isEmpty())
            {
                failWith ("empty property name", currentOffset());
                return false;
            }
            key = juce::Identifier (name);
            keyCache.emplace (keyText, key);
            return true;
        }

        // Escapes the parser refuses: decode them leniently from the raw key.
        const auto decoded = decodeStringLeniently (raw, text + size);
        const auto name = juce::String::fromUTF8 (decoded.data(), (int) decoded.size());
        if (name.isEmpty())
        {
            failWith ("empty property name", currentOffset());
            return false;
        }
        key = juce::Identifier (name);
        return true;
    }

    // Reads the next value of the innermost container into it and advances that container, or
    // pushes a new frame for a nested container (advanced when that frame is finished).
    bool step()
    {
        auto& f = stack.back();
        od::value value;
        juce::Identifier key;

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
            if (! keyFor (field, key))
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

        auto store = [&f, &key] (const juce::var& v)
        {
            if (f.isObject)
                f.object->setProperty (key, v);
            else
                f.array->add (v);
        };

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
                const juce::var holder (juce::Array<juce::var> {});
                store (holder);
                return pushArray (array, holder); // the frame reference is stale from here on
            }
            case od::json_type::object:
            {
                if (! checkDepth (value))
                    return false;
                od::object object;
                if (auto error = value.get_object().get (object))
                    return stop (error);
                const juce::var holder (new juce::DynamicObject());
                store (holder);
                return pushObject (object, holder);
            }
            case od::json_type::number:
            {
                const auto token = value.raw_json_token();
                od::number number;
                if (value.get_number().get (number) == simdjson::SUCCESS)
                {
                    switch (number.get_number_type())
                    {
                        case od::number_type::signed_integer:   store (numberVar (number.get_int64())); break;
                        case od::number_type::unsigned_integer: store ((double) number.get_uint64()); break;
                        case od::number_type::floating_point_number:
                        default:                                store (number.get_double()); break;
                    }
                }
                else
                {
                    double wide = 0;
                    if (! parseWideNumber (token, wide))
                        return stopAt ("invalid number", value);
                    store (wide);
                }
                break;
            }
            case od::json_type::string:
            {
                std::string_view s;
                if (value.get_string().get (s) == simdjson::SUCCESS)
                {
                    store (juce::String::fromUTF8 (s.data(), (int) s.size()));
                }
                else
                {
                    const auto token = value.raw_json_token();
                    if (token.empty() || token.front() != '"')
                        return stopAt ("invalid string", value);
                    const auto decoded = decodeStringLeniently (token.data() + 1, text + size);
                    store (juce::String::fromUTF8 (decoded.data(), (int) decoded.size()));
                }
                break;
            }
            case od::json_type::boolean:
            {
                bool b = false;
                if (value.get_bool().get (b) != simdjson::SUCCESS)
                    return stopAt ("invalid literal", value);
                store (b);
                break;
            }
            case od::json_type::null:
            {
                bool isNull = false;
                if (value.is_null().get (isNull) != simdjson::SUCCESS || ! isNull)
                    return stopAt ("invalid literal", value);
                store (juce::var());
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
    JsonReader::Result result;
    bool rootRejected = false;
};

Conversion convert (od::parser& parser, const char* text, size_t length, const OffsetMap* map, size_t skipped)
{
    const simdjson::padded_string padded (text, length);
    Converter converter (padded.data(), length, map, skipped);
    Conversion c;
    c.result = converter.run (parser, padded);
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

JsonReader::Result parseBytes (const unsigned char* data, size_t size)
{
    size_t skipped = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    {
        data += 3;
        size -= 3;
        skipped = 3;
    }

    OffsetMap map;
    std::string repaired;
    const bool valid = simdjson::validate_utf8 (reinterpret_cast<const char*> (data), size);
    if (! valid)
        repaired = repairUtf8 (data, size, map);

    const auto* text = valid ? reinterpret_cast<const char*> (data) : repaired.data();
    const auto length = valid ? size : repaired.size();

    try
    {
        od::parser parser;
        auto result = convert (parser, text, length, valid ? nullptr : &map, skipped);
        if (result.rootRejected)
        {
            // Text after the root value is ignored: parse again up to the root's end. A wrong guess
            // of that end only makes the parser report an error; nesting and strings are still
            // judged by the parser alone.
            if (const auto end = rootValueEnd (text, length); end < length)
            {
                auto retried = convert (parser, text, end, valid ? nullptr : &map, skipped);
                if (retried.result.ok())
                    return retried.result;
            }
        }
        return result.result;
    }
    catch (const std::bad_alloc&)
    {
        JsonReader::Result r;
        r.reason = "text too large";
        return r;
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

Result parse (const void* data, size_t numBytes)
{
    if (data == nullptr)
        numBytes = 0;
    static const unsigned char nothing = 0;
    return parseBytes (data != nullptr ? static_cast<const unsigned char*> (data) : &nothing, numBytes);
}

Result parse (const juce::String& text)
{
    return parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

Result parse (const juce::MemoryBlock& bytes)
{
    return parse (bytes.getData(), bytes.getSize());
}

Result parseFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        Result r;
        r.reason = "file could not be read";
        return r;
    }
    return parse (bytes);
}
} // namespace JsonReader
