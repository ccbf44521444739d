#include "selftest/CodexStreamSmoke.h"

#include "ai/service/AIComposeService.h"

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
double codexSmokeNowMs() { return juce::Time::getMillisecondCounterHiRes(); }

juce::String codexWholeMs (double ms) { return juce::String ((juce::int64) ms); }

void printCodexLine (const juce::String& line) { std::cout << line << std::endl; }

// The streamed part: true when the answer came in more than one piece, the first more than 50 ms
// before the end, and the pieces add up to the answer.
bool runCodexStreamPart (const juce::String& model)
{
    std::mutex mutex;
    int pieces = 0;
    double firstPieceMs = -1.0;
    juce::String accumulated;

    AIComposeService service;
    AiRequestCallbacks callbacks;
    callbacks.agentAccess = 1;
    const auto started = codexSmokeNowMs();
    callbacks.onAnswerDelta = [&] (const juce::String& piece)
    {
        const std::lock_guard lock (mutex);
        if (++pieces == 1)
            firstPieceMs = codexSmokeNowMs() - started;
        accumulated << piece;
    };

    const auto result = service.sendChat ({}, model, "You are a concise assistant.",
                                          "Write four short lines about rain, one per line. No other text.", callbacks);
    const auto totalMs = codexSmokeNowMs() - started;

    const std::lock_guard lock (mutex);
    printCodexLine ("model=" + model + " deltas=" + juce::String (pieces) + " firstDeltaMs=" + codexWholeMs (firstPieceMs)
                    + " totalMs=" + codexWholeMs (totalMs) + " error=" + result.errorText);
    printCodexLine ("answer=" + result.answer.replace ("\r\n", " / ").replace ("\n", " / ").replace ("\r", " / "));

    return result.errorText.isEmpty() && pieces > 1 && firstPieceMs >= 0.0 && firstPieceMs < totalMs - 50.0
           && result.answer.trim() == accumulated.trim();
}

// The cancellation part: the first piece raises the flag that the request polls; a watcher
// thread notes when it rose. True when the request ended with an error within 4 s of that.
bool runCodexCancellationPart (const juce::String& model)
{
    std::atomic<bool> cancelled { false };
    double cancelMs = 0.0; // written by the watcher before it ends, read after the join

    std::thread watcher ([&cancelled, &cancelMs]
    {
        while (! cancelled.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        cancelMs = codexSmokeNowMs();
    });

    AIComposeService service;
    AiRequestCallbacks callbacks;
    callbacks.agentAccess = 1;
    callbacks.onAnswerDelta = [&cancelled] (const juce::String&) { cancelled.store (true); };
    callbacks.isCancelled = [&cancelled] { return cancelled.load(); };

    const auto started = codexSmokeNowMs();
    const auto result = service.sendChat ({}, model, "You are a helpful assistant.",
                                          "Write a 600-word story about a lighthouse keeper.", callbacks);
    const auto returned = codexSmokeNowMs();

    cancelled.store (true); // no piece came: the watcher still has to end
    watcher.join();

    const auto stopLatencyMs = returned - cancelMs;
    printCodexLine ("cancel: error=" + result.errorText + " stopLatencyMs=" + codexWholeMs (stopLatencyMs)
                    + " totalMs=" + codexWholeMs (returned - started));
    return stopLatencyMs < 4000.0 && result.errorText.isNotEmpty();
}
} // namespace

juce::String codexStreamSmokeModel (const juce::String& commandLine)
{
    const juce::String flag ("--codex-stream-smoke=");
    auto model = juce::String();
    if (const int at = commandLine.indexOf (flag); at >= 0)
        model = commandLine.substring (at + flag.length()).upToFirstOccurrenceOf (" ", false, false).trim();
    return model.isNotEmpty() ? model : juce::String ("local/codex-app-server/gpt-6-astra");
}

bool runCodexStreamSmoke (const juce::String& commandLine)
{
    const auto model = codexStreamSmokeModel (commandLine);
    const bool streamPass = runCodexStreamPart (model);
    const bool cancelPass = runCodexCancellationPart (model);
    const bool passed = streamPass && cancelPass;
    printCodexLine (juce::String ("Codex stream smoke: ") + (passed ? "PASS" : "FAIL"));
    return passed;
}
