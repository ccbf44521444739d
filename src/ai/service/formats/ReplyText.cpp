#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"

using namespace replyscan;

namespace replyscan
{
sv stripFence (sv text) noexcept
{
    text = trim (text);
    if (! startsWith (text, "```"))
        return text;
    if (const auto lf = text.find ('\n'); lf != sv::npos)
        text.remove_prefix (lf + 1);
    if (endsWith (text, "```"))
        text.remove_suffix (3);
    return trim (text);
}

std::string declaredIntent (sv text)
{
    for (const auto rawLine : splitLines (text))
    {
        std::string line;
        line.reserve (rawLine.size());
        for (const char c : rawLine)
            if (c != '*' && c != '`' && c != '"' && c != '\'' && c != '#')
                line += c;
        const auto trimmed = trim (line);
        if (trimmed.empty() || ! (startsWithIgnoreCase (trimmed, "intent:") || startsWithIgnoreCase (trimmed, "intent=")))
            continue;

        auto value = lower (trim (trimmed.substr (7)));
        if (value.find_first_of (" \t\v\f") != std::string::npos)
            continue;
        std::replace (value.begin(), value.end(), '-', '_');

        if (value == "edit_in_place" || value == "edit")
            return "edit_in_place";
        if (value == "append_continuation" || value == "append")
            return "append_continuation";
        if (value == "add_accompaniment" || value == "accompaniment" || value == "accompany")
            return "add_accompaniment";
        if (value == "new_song" || value == "new")
            return "new_song";
    }
    return {};
}

sv trimUnquoteView (sv text) noexcept
{
    text = trim (text);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = trim (text.substr (1, text.size() - 2));
    return text;
}

std::string trackRole (sv word)
{
    const auto w = lower (trim (word));
    if (w == "drum" || w == "percussion" || w == "kit")         return "drums";
    if (w == "lead" || w == "solo" || w == "topline")           return "melody";
    if (w == "keys" || w == "piano" || w == "harmony" || w == "chord") return "chords";
    if (w == "pads" || w == "atmosphere" || w == "ambient")     return "pad";
    if (w == "sub" || w == "lowend")                            return "bass";
    for (const char* own : { "drums", "bass", "chords", "pad", "melody", "other" })
        if (w == own)
            return w;
    return "melody";
}
} // namespace replyscan

juce::String stripCodeFence (const juce::String& text)
{
    const auto bytes = utf8 (text);
    return str (stripFence (bytes));
}

juce::String normalizeLineEndings (const juce::String& text)
{
    return str (normaliseEol (utf8 (text)));
}

juce::String readDeclaredIntent (const juce::String& reply)
{
    return str (declaredIntent (utf8 (reply)));
}

juce::String trimUnquote (const juce::String& text)
{
    const auto bytes = utf8 (text);
    return str (trimUnquoteView (bytes));
}

juce::String normalizeTrackRole (const juce::String& word)
{
    return str (trackRole (utf8 (word)));
}

bool suggestionsContainPlayableNotes (const std::vector<AISuggestion>& suggestions, juce::String& error)
{
    error.clear();
    if (suggestions.empty())
    {
        error = "The output contained no applicable actions at all.";
        return false;
    }

    int64_t notes = 0;
    for (const auto& s : suggestions)
        if (s.action == "ADD_NOTES" || s.action == "REPLACE_NOTES")
            if (const auto* list = s.details.getProperty ("notes", {}).getArray())
                notes += list->size();

    if (notes > 0)
        return true;
    error = "The generated result contains no playable note events.";
    return false;
}
