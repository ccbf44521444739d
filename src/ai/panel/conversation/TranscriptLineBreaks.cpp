#include "ai/panel/conversation/TranscriptLineBreaks.h"

#include <vector>

namespace
{
bool isKinsokuClosing (juce::juce_wchar c) noexcept
{
    static const juce::String marks (juce::CharPointer_UTF8 (
        "\xe3\x80\x81\xe3\x80\x82\xef\xbc\x8c\xef\xbc\x8e\xef\xbc\x89\xe3\x80\x8d\xe3\x80\x8f\xe3\x80\x91\xe3\x80\x95"   // 、。，．）」』】〕
        "\xe3\x80\x89\xe3\x80\x8b\xe3\x80\x99\xe3\x80\x9b\xef\xbc\xbd\xef\xbd\x9d\xef\xbc\x81\xef\xbc\x9f\xef\xbc\x9a\xef\xbc\x9b"   // 〉》〙〛］｝！？：；
        "\xe3\x83\xbc\xe3\x83\xbb\xe3\x80\x85\xe3\x82\x9d\xe3\x82\x9e\xe3\x83\xbd\xe3\x83\xbe"   // ー・々ゝゞヽヾ
        "\xe3\x81\x81\xe3\x81\x83\xe3\x81\x85\xe3\x81\x87\xe3\x81\x89\xe3\x81\xa3\xe3\x82\x83\xe3\x82\x85\xe3\x82\x87\xe3\x82\x8e"   // ぁぃぅぇぉっゃゅょゎ
        "\xe3\x82\xa1\xe3\x82\xa3\xe3\x82\xa5\xe3\x82\xa7\xe3\x82\xa9\xe3\x83\x83\xe3\x83\xa3\xe3\x83\xa5\xe3\x83\xa7\xe3\x83\xae\xe3\x83\xb5\xe3\x83\xb6"   // ァィゥェォッャュョヮヵヶ
        ")]}.,;:!?%"));
    return marks.containsChar (c);
}

bool isKinsokuOpening (juce::juce_wchar c) noexcept
{
    static const juce::String marks (juce::CharPointer_UTF8 (
        "\xe3\x80\x8c\xe3\x80\x8e\xef\xbc\x88\xe3\x80\x90\xe3\x80\x94\xe3\x80\x88\xe3\x80\x8a\xe3\x80\x98\xe3\x80\x9a\xef\xbc\xbb\xef\xbd\x9b"   // 「『（【〔〈《〘〚［｛
        "([{"));
    return marks.containsChar (c);
}

bool isLineBlank (juce::juce_wchar c) noexcept { return c == ' ' || c == '\t'; }
} // namespace

bool isCjkBreakChar (juce::juce_wchar c) noexcept
{
    return (c >= 0x2E80 && c <= 0x9FFF)      // radicals, CJK punctuation, kana, Han
        || (c >= 0xF900 && c <= 0xFAFF)      // compatibility ideographs
        || (c >= 0xFF00 && c <= 0xFFEF)      // fullwidth and halfwidth forms
        || (c >= 0x20000 && c <= 0x3FFFF);   // supplementary ideographs
}

juce::String wrapTranscriptText (const juce::String& text, const juce::Font& font, float width)
{
    if (width <= 0.0f)
        return text;

    // Units that never break inside: a Latin word, or one CJK character with the closing marks
    // after it and opening brackets before it glued on. Blanks separate units.
    struct Unit { juce::String text; juce::String gap; };   // gap: the blanks before the unit
    juce::String out;
    out.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 64);

    const auto fits = [&] (const juce::String& line) { return font.getStringWidthFloat (line) < width - 0.5f; };

    const auto wrapParagraph = [&] (const juce::String& para)
    {
        std::vector<Unit> units;
        juce::String pendingSpace;   // blanks read since the last unit
        juce::String openers;   // opening brackets waiting for the next unit
        for (auto p = para.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (isLineBlank (c))
            {
                pendingSpace += juce::String::charToString (c);
                continue;
            }
            const auto ch = juce::String::charToString (c);
            if (! units.empty() && openers.isEmpty() && isKinsokuClosing (c))
            {
                units.back().text << pendingSpace << ch;
                pendingSpace.clear();
                continue;
            }
            if (! units.empty() && openers.isEmpty() && pendingSpace.isEmpty() && ! isCjkBreakChar (c)
                && ! isCjkBreakChar (units.back().text.getLastCharacter()))
            {
                units.back().text << ch;
                continue;
            }
            if (isKinsokuOpening (c))
            {
                if (openers.isEmpty())
                    units.push_back ({ {}, pendingSpace });
                openers << ch;
                units.back().text << ch;
                pendingSpace.clear();
                continue;
            }
            if (openers.isNotEmpty())
            {
                units.back().text << ch;
                openers.clear();
                continue;
            }
            units.push_back ({ ch, pendingSpace });
            pendingSpace.clear();
        }

        // A break at blanks keeps them (the editor wraps there by itself, and copied text keeps
        // its spaces); any other break is a "\r", which the editor shows as a line end and which
        // tells these breaks from the text's own "\n" when the text is broken again.
        juce::String line, lineBreak;
        bool first = true;
        const auto endLine = [&]
        {
            out << (first ? juce::String() : lineBreak) << line;
            first = false;
            line.clear();
        };
        for (const auto& unit : units)
        {
            // Blanks at the start of a paragraph stay (indentation).
            const auto candidate = (line.isEmpty() && ! first) ? unit.text : line + unit.gap + unit.text;
            if (fits (candidate))
            {
                line = candidate;
                continue;
            }
            if (line.isNotEmpty())
            {
                endLine();
                lineBreak = unit.gap.isNotEmpty() ? unit.gap : juce::String ("\r");
            }
            if (fits (unit.text))
            {
                line = unit.text;
                continue;
            }
            // A unit wider than a line: cut by character.
            for (auto p = unit.text.getCharPointer(); ! p.isEmpty();)
            {
                const auto c = juce::String::charToString (p.getAndAdvance());
                if (line.isEmpty() || fits (line + c))
                {
                    line += c;
                    continue;
                }
                endLine();
                lineBreak = "\r";
                line = c;
            }
        }
        endLine();
        out << pendingSpace;   // trailing blanks kept
    };

    int start = 0;
    for (;;)
    {
        const int end = text.indexOfChar (start, '\n');
        wrapParagraph (text.substring (start, end < 0 ? text.length() : end));
        if (end < 0)
            break;
        out << "\n";
        start = end + 1;
    }
    return out;
}
