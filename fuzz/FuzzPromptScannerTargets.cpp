#include "FuzzPromptScannerTargets.h"

#include "ai/quor/QuorSongState.h"
#include "ai/quor/ToolActionEntries.h"
#include "ai/service/Utf8Decode.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace velmora::fuzz
{
namespace
{
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// "[-+]?[0-9]+(?:\.[0-9]+)?" matched the way a backtracking engine does: at each start position
// in turn, the sign is taken when a digit follows, then the greedy digits and an optional
// fraction; the search goes on after each match. (std::regex itself is too slow under the
// sanitizers for the per-input time limit; the unit tests compare with it.)
std::vector<std::pair<size_t, size_t>> referenceTokens (const std::string& text)
{
    std::vector<std::pair<size_t, size_t>> tokens;
    const size_t n = text.size();
    size_t start = 0;
    while (start < n)
    {
        size_t i = start;
        if ((text[i] == '-' || text[i] == '+') && i + 1 < n && isDigit (text[i + 1]))
            ++i;
        if (! isDigit (text[i]))
        {
            ++start;
            continue;
        }
        while (i < n && isDigit (text[i]))
            ++i;
        if (i + 1 < n && text[i] == '.' && isDigit (text[i + 1]))
            for (i += 1; i < n && isDigit (text[i]); ++i) {}
        tokens.emplace_back (start, i - start);
        start = i;
    }
    return tokens;
}
} // namespace

std::string promptScannersOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    const auto tokens = QuorCommands::scanNumberTokens (bytes);
    if (tokens != referenceTokens (bytes))
        return "number tokens differ from the expression's matches";

    // A prompt is editor text, always valid UTF-8: broken sequences read as U+FFFD.
    const auto prompt = decodeReplyUtf8 (bytes.data(), bytes.size());
    const auto numbers = collectPromptNumbers (prompt);
    if (numbers.size() > 16)
        return "more than 16 prompt numbers";
    for (const double n : numbers)
        if (! std::isfinite (n))
            return "a prompt number is not finite";

    const auto phrases = collectQuotedPhrases (prompt);
    for (int i = 0; i < phrases.size(); ++i)
    {
        if (! prompt.contains (phrases[i]))
            return "a phrase is not part of the prompt";
        if (phrases.indexOf (phrases[i]) != i)
            return "a phrase is listed twice";
    }
    return {};
}
} // namespace velmora::fuzz
