#include "FuzzPromptScannerTargets.h"

#include "ai/quor/QuorSongState.h"
#include "ai/quor/ToolActionEntries.h"
#include "ai/service/Utf8Decode.h"

#include <cmath>
#include <regex>

namespace velmora::fuzz
{
namespace
{
// The expression the scanner stands for; only short inputs, since libstdc++ matches recursively.
std::vector<std::pair<size_t, size_t>> regexTokens (const std::string& text)
{
    static const std::regex pattern ("[-+]?[0-9]+(?:\\.[0-9]+)?", std::regex::ECMAScript);
    std::vector<std::pair<size_t, size_t>> tokens;
    for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
        tokens.emplace_back ((size_t) it->position(), (size_t) it->length());
    return tokens;
}
} // namespace

std::string promptScannersOneInput (const uint8_t* data, size_t size)
{
    const std::string bytes (reinterpret_cast<const char*> (data), size);

    const auto tokens = QuorCommands::scanNumberTokens (bytes);
    if (size <= 256 && tokens != regexTokens (bytes))
        return "number tokens differ from the regular expression";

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
