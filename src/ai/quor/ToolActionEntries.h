#pragma once

#include <juce_core/juce_core.h>

// Building blocks of suggested tool calls: {"label", "tool", "args"} entries appended to a list.
// Pure functions; any thread.

// Appends {label, tool, args} (args as given; callers pass their own copy). Only appends.
void addToolActionEntry (juce::Array<juce::var>& list, const juce::String& label, const juce::String& tool,
                         const juce::var& args);

// A new object holding only "trackId".
juce::var makeTrackIdArgs (const juce::String& trackId);

// Texts between straight double quotes, then between 「 and 」, in order of appearance, without
// repeats (exact comparison), untrimmed. An opening mark without a closing one ends that kind.
juce::StringArray collectQuotedPhrases (const juce::String& prompt);

// Up to 16 finite numbers of the text ([-+]?[0-9]+(?:\.[0-9]+)?, read with "." as decimal point),
// in order, repeats kept.
juce::Array<double> collectPromptNumbers (const juce::String& prompt);

// Walks a tool's parameter schema and appends one entry per candidate value of every leaf:
// true/false, the enum entries, or prompt numbers within the bounds plus the current value nudged
// by 5 % of the range. path is the property path down to schema (empty at the top).
void collectSchemaControls (const juce::Array<double>& promptNumbers, juce::Array<juce::var>& output,
                            const juce::String& tool, const juce::String& label, const juce::var& baseArgs,
                            const juce::var& schema, const juce::var& current, const juce::StringArray& path);

namespace QuorCommands
{
// The Quor client's spellings of the helpers above.
inline juce::StringArray collectQuotedTexts (const juce::String& prompt) { return collectQuotedPhrases (prompt); }
inline juce::var makeTrackArgs (const juce::String& trackId) { return makeTrackIdArgs (trackId); }
inline void appendSchemaControls (const juce::Array<double>& promptNumbers, juce::Array<juce::var>& output,
                                  const juce::String& tool, const juce::String& label, const juce::var& baseArgs,
                                  const juce::var& schema, const juce::var& current, const juce::StringArray& path)
{
    collectSchemaControls (promptNumbers, output, tool, label, baseArgs, schema, current, path);
}
} // namespace QuorCommands
