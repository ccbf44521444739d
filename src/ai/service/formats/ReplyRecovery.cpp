#include "ai/service/AIComposeService.h"
#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"

#include <unordered_set>

using namespace replyscan;

namespace
{
// Object keys become juce::Identifiers, which are interned for the whole process at a cost that
// grows with their number: a reply may bring at most this many distinct keys.
constexpr size_t maxDistinctKeys = 4096;

bool keysWithinLimit (const JsonReader::Value& root)
{
    std::unordered_set<std::string_view> keys;
    std::vector<JsonReader::Value> pending { root };
    while (! pending.empty())
    {
        const auto value = pending.back();
        pending.pop_back();
        for (const auto& element : value.elements())
            pending.push_back (element);
        for (const auto& member : value.members())
        {
            keys.insert (member.key);
            if (keys.size() > maxDistinctKeys)
                return false;
            pending.push_back (member.value);
        }
    }
    return true;
}

juce::var parseJsonRoot (sv text)
{
    const auto parsed = JsonReader::read (text.data(), text.size());
    const auto root = parsed.document.root();
    return parsed.ok() && keysWithinLimit (root) ? root.toVar() : juce::var();
}

// The substring from the first 'open' through the last 'close', when the close follows the open.
sv enclosed (sv text, char open, char close)
{
    const auto first = text.find (open);
    const auto last = text.rfind (close);
    if (first == sv::npos || last == sv::npos || last <= first)
        return {};
    return text.substr (first, last - first + 1);
}

juce::String textForm (const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        return {};
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString();
    if (value.isBool())
        return (bool) value ? "true" : "false";
    return juce::JSON::toString (value, true);
}
} // namespace

std::vector<AISuggestion> parseJsonSuggestions (const juce::String& reply)
{
    std::vector<AISuggestion> list;
    const auto bytes = utf8 (reply);
    if (tooLong (bytes))
        return list;

    const auto text = stripFence (bytes);
    auto value = parseJsonRoot (text);
    if (value.isVoid())
        if (const auto braces = enclosed (text, '{', '}'); ! braces.empty())
            value = parseJsonRoot (braces);
    if (value.isVoid())
        if (const auto brackets = enclosed (text, '[', ']'); ! brackets.empty())
            value = parseJsonRoot (brackets);

    const auto* elements = value.isArray() ? value.getArray() : value["suggestions"].getArray();
    if (elements == nullptr)
        return list;

    static const juce::Identifier action ("action"), trackId ("trackId"), clipId ("clipId"), details ("details");
    for (const auto& element : *elements)
    {
        const auto* object = element.getDynamicObject();
        if (object == nullptr)
            continue;
        AISuggestion s;
        s.action = textForm (object->getProperty (action));
        s.trackId = textForm (object->getProperty (trackId));
        s.clipId = textForm (object->getProperty (clipId));
        s.details = object->getProperty (details);
        list.push_back (std::move (s));
    }
    return list;
}

std::vector<AISuggestion> parseComposeReply (const juce::String& reply, ComposeFormat format, int ppq,
                                             const std::vector<RecentInstrument>& recentInstruments)
{
    enum class Reader { json, markdown, lane, compact };
    std::vector<Reader> order;
    switch (format)
    {
        case ComposeFormat::markdownKv:
        case ComposeFormat::markdownBlueprint: order = { Reader::markdown, Reader::json }; break;
        case ComposeFormat::laneScore:         order = { Reader::lane, Reader::compact, Reader::markdown, Reader::json }; break;
        case ComposeFormat::compactPitch:      order = { Reader::compact, Reader::markdown, Reader::json }; break;
        case ComposeFormat::midiCsv:           return parseMidiCsv (reply, ppq);
        case ComposeFormat::json:
        default:                               order = { Reader::json, Reader::markdown }; break;
    }

    std::vector<AISuggestion> list;
    for (const auto reader : order)
    {
        switch (reader)
        {
            case Reader::json:     list = parseJsonSuggestions (reply); break;
            case Reader::markdown: list = parseMarkdownSuggestions (reply); break;
            case Reader::lane:     list = parseLaneScore (reply, ppq, recentInstruments); break;
            case Reader::compact:  list = CompactPitch::parse (reply, ppq); break;
        }
        if (! list.empty())
            break;
    }
    return list;
}

AIComposeResult recoverComposeReply (const juce::String& reply, ComposeFormat format, int ppq,
                                     const std::vector<RecentInstrument>& recentInstruments)
{
    AIComposeResult result;
    result.assistantContent = reply;
    result.intent = readDeclaredIntent (reply);

    juce::String diagnostic;
    if (format == ComposeFormat::midiCsv)
        result.suggestions = parseMidiCsv (reply, ppq, &diagnostic);
    else
        result.suggestions = parseComposeReply (reply, format, ppq, recentInstruments);

    if (result.suggestions.empty() && format == ComposeFormat::midiCsv)
    {
        auto repaired = repairMidiCsv (reply, ppq);
        result.suggestions = std::move (repaired.suggestions);
        result.incomplete = repaired.incomplete;
        if (! result.suggestions.empty())
            result.warning = result.incomplete
                ? uiText ("The reply is incomplete or contains invalid records. Recovered complete parts are available in a separate preview; the original song is preserved.",
                          "応答が不完全か、無効なレコードを含んでいます。復元できた完全な部分は別のプレビューで確認でき、元の曲はそのまま残ります。")
                : uiText ("Corrected the MIDI record order or track numbering locally. No additional generation was requested.",
                          "MIDI レコードの順序またはトラック番号をローカルで修正しました。追加の生成は要求していません。");
    }

    if (result.suggestions.empty())
    {
        result.error = uiText ("The reply could not be imported as music. No additional generation was requested.",
                               "応答を音楽として読み込めませんでした。追加の生成は要求していません。");
        if (diagnostic.isNotEmpty())
            result.error << " " << diagnostic;
    }
    return result;
}

//==============================================================================
std::vector<AISuggestion> AIComposeService::parseComposeReply (const juce::String& reply, ComposeFormat format, int ppq) const
{
    return ::parseComposeReply (reply, format, ppq, recentInstruments);
}

std::vector<AISuggestion> AIComposeService::parseLaneScore (const juce::String& reply, int projectPpq) const
{
    return ::parseLaneScore (reply, projectPpq, recentInstruments);
}

AIComposeResult AIComposeService::recoverPartialReply (const juce::String& reply, ComposeFormat format, int ppq) const
{
    return recoverComposeReply (reply, format, ppq, recentInstruments);
}
