#pragma once

#include <juce_core/juce_core.h>

// True when a parsed JSON value written inside a model's reply is a tool call or a list of tool
// calls (such blocks are left out of the text shown to the user). Reads only the keys that name a
// call, never the arguments' values. A key counts as present whatever its value, JSON null included.
bool isToolCallJson (const juce::var& value);
