#include "ai/service/agents/CliAgentRoutes.h"

#include "core/JsonReader.h"

#include <cstring>

void CliStreamJsonParser::feed (const juce::String& text, const AiRequestCallbacks& callbacks)
{
    pending << text;
    for (auto lineFeed = pending.indexOfChar ('\n'); lineFeed >= 0; lineFeed = pending.indexOfChar ('\n'))
    {
        const auto line = pending.substring (0, lineFeed).trim();
        pending = pending.substring (lineFeed + 1);
        if (line.isEmpty())
            continue;

        const auto utf8 = line.toUTF8();
        const auto parsed = JsonReader::read (utf8.getAddress(), std::strlen (utf8.getAddress()));
        const auto event = parsed.document.root();
        if (! event.isObject())
            continue;

        const auto type = event["type"];
        if (type.text() == "stream_event")
        {
            const auto inner = event["event"];
            if (! inner.isObject())
                continue;
            const auto delta = inner["delta"];
            if (! delta.isObject())
                continue;
            const auto deltaType = delta["type"].text();
            const auto value = delta[deltaType == "thinking_delta" ? "thinking" : "text"];
            if (! value.isString() || value.text().empty())
                continue;
            if (deltaType == "text_delta")
            {
                const auto piece = value.string();
                answerText << piece;
                if (callbacks.onAnswerDelta)
                    callbacks.onAnswerDelta (piece);
            }
            else if (deltaType == "thinking_delta" && callbacks.onReasoningDelta)
            {
                callbacks.onReasoningDelta (value.string());
            }
        }
        else if (type.text() == "result")
        {
            hasResult = true;
            const auto value = event["result"];
            resultText = value.isString() ? value.string() : juce::String();
        }
    }
}
