#pragma once

#include <juce_core/juce_core.h>

class MusicProject;

// The transcript line that announces a tool call: "▸ " + label + "  (name=value, ...)".
// Window-free; any thread (reads the project only).

// The chat tool's label in the interface language, else the name with "_" as blanks.
juce::String toolDisplayLabel (const juce::String& toolName);

// "  (" + items + ")" or empty. Items follow the argument object's property order and leave out
// prompt, pluginId, command, content and url (long or private texts); an array gives its element
// count, an object or a void value nothing; a trackId equal to a track's id shows that track's name.
juce::String toolArgumentSummary (const juce::var& arguments, const MusicProject& project);

juce::String toolTranscriptLine (const juce::String& toolName, const juce::var& arguments, const MusicProject& project);
