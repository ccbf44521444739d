#include "FuzzToolCallTargets.h"

#include "ai/service/AiRequestRecords.h"
#include "ai/service/ToolCallJson.h"
#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/Utf8Decode.h"

namespace velmora::fuzz
{
std::string aiToolCallsOneInput (const uint8_t* data, size_t size)
{
    // Decoded as the routes decode agent output.
    const auto text = decodeReplyUtf8 (reinterpret_cast<const char*> (data), size);

    std::vector<AiToolCall> calls;
    const bool added = extractToolCallsFromText (text, calls);
    if (added != ! calls.empty())
        return "extractToolCallsFromText reported a different outcome than its list";
    for (const auto& call : calls)
    {
        if (call.name.isEmpty() || call.name != call.name.trim())
            return "a tool call without a trimmed name";
        if (! call.arguments.isObject())
            return "tool call arguments that are not an object";
    }

    // The stream-json reader: whole, and in pieces cut where the first byte says.
    juce::String whole;
    AiRequestCallbacks callbacks;
    callbacks.onAnswerDelta = [&whole] (const juce::String& piece) { whole << piece; };
    CliStreamJsonParser once;
    once.feed (text, callbacks);
    if (whole != once.answerText)
        return "answer deltas differ from the answer text";

    CliStreamJsonParser pieces;
    const int step = size > 0 ? 1 + data[0] % 17 : 1;
    for (int start = 0; start < text.length(); start += step)
        pieces.feed (text.substring (start, start + step), {});
    if (pieces.answerText != once.answerText || pieces.resultText != once.resultText || pieces.hasResult != once.hasResult)
        return "the event stream read differently in pieces";
    if (once.pending.containsChar ('\n'))
        return "a complete line was left unread";
    return {};
}
} // namespace velmora::fuzz
