#pragma once

#include <juce_core/juce_core.h>

// Checks a tool call's arguments against the JSON-schema subset of the tool tables: the keys
// type, required, properties, enum, maxItems, items, minimum and maximum; every other key is
// ignored, and a key of the wrong kind counts as no constraint. Unknown object fields are always
// refused. Stops at the first problem; the failure reads path + ": " + problem, the path growing
// by ".name" into objects and "[index]" into arrays (for example
// "args.changes[3].pitch: outside supported range"). Reads only; any thread.
juce::Result validateToolArguments (const juce::var& value, const juce::var& schema, const juce::String& path);
