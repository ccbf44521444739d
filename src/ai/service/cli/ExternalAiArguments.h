#pragma once

#include <juce_core/juce_core.h>

// Options of an AI request handed to the application on its command line
// (--ai "...", --ai=, --ai-file=, --ai-result=, --ai-save=, --ai-timeout=).
struct ExternalAiOptions
{
    juce::String prompt;
    juce::File resultFile; // default <app data>/agent/last-result.json
    juce::File saveFile;   // none by default
    int timeoutSeconds = 900;
};

// Some token, unquoted, equals "--ai" or starts with "--ai=" or "--ai-file=".
bool hasExternalAiArguments (const juce::String& commandLine);

// Resets and fills the options; false with an error text on a bad option. An output path that
// fails a check is never kept: resultFile and saveFile change only for accepted paths, so the
// caller's error answer cannot land on a refused file.
bool parseExternalAiArguments (const juce::String& commandLine, ExternalAiOptions& options, juce::String& error);

// Writes a JSON value as multi-line text, creating the parent folder; false when the write failed.
bool writeAiResultJson (const juce::File& file, const juce::var& value);

// The callers' answers that never reach a runner: {"status": "error", "note": error} for options
// that did not parse (to options.resultFile as parsing left it), and {"status": "busy", ...} for
// a request that arrives while another one runs.
bool writeExternalAiOptionError (const ExternalAiOptions& options, const juce::String& error);
bool writeExternalAiBusyResult (const ExternalAiOptions& options);
