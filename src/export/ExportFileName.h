#pragma once

#include <juce_core/juce_core.h>

// A tab or project name as a file name: trimmed ("Untitled" when nothing is left), each of
// \ / : * ? " < > | CR LF and tab replaced by '_', trimmed again, runs of spaces made single.
juce::String sanitiseExportFileName (const juce::String& name);
