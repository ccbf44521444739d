#pragma once

#include <juce_core/juce_core.h>

// The model of "--codex-stream-smoke=<model>": the text after the "=" up to the next blank,
// trimmed; "local/codex-app-server/gpt-6-astra" when there is none.
juce::String codexStreamSmokeModel (const juce::String& commandLine);

// "--codex-stream-smoke[=model]": a streamed chat through the AI compose service (several answer
// pieces, the first well before the end, the pieces adding up to the answer), then a request
// cancelled at its first piece (stopped within 4 s with an error). Prints the "model=...",
// "answer=...", "cancel: ..." and "Codex stream smoke: PASS"/"FAIL" lines; true on PASS.
// Blocks the calling thread for both requests.
bool runCodexStreamSmoke (const juce::String& commandLine);
