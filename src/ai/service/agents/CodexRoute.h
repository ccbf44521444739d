#pragma once

#include "ai/service/AiRequestRecords.h"

// Reads the Codex client script's output lines as they arrive: answer and reasoning deltas go to
// the callbacks, status notices to onStatus; everything is kept in wholeOutput.
struct CodexEventReader
{
    const AiRequestCallbacks& callbacks;
    juce::String wholeOutput;
    juce::String lineBuffer;
    int deltaCount = 0;
    bool anyDelta = false;
    double startMs = 0;
    double firstDeltaMs = -1;

    void feed (const juce::String& text);
};

// The final result object of the script's whole output (the last line that is a JSON object,
// else the last parsable {...} span), or void.
juce::var findLastJsonObject (const juce::String& text);
