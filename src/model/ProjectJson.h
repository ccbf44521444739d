#pragma once

#include <juce_core/juce_core.h>

class MusicProject;
namespace JsonReader { class Value; }

// The record and project readers and writers are members of the records (model/MusicProject.h)
// and are defined in ProjectJson.cpp. Readers never fail: absent keys take the reader defaults,
// numbers are limited to their ranges; writers leave out optional keys that are empty, zero or false.
namespace ProjectJson
{
// The text form of every stored project and JSON list: one line, at most 15 decimal places.
// expectedBytes: room to take at once (see textBytesGuess).
juce::String toJsonText (const juce::var& value, size_t expectedBytes = 0);

// A generous guess of a project's text size, so that writing it takes its room once.
size_t textBytesGuess (const MusicProject& project);

// The text of a project that is already what the reader makes of it (just normalised in place):
// MusicProject::toJsonText without reading each track back. The same text as toJsonText (toVar()).
juce::String textOfNormalised (const MusicProject& project);

// The project's root object as MusicProject::toVar writes it, with an empty "tracks" list in its
// place.
juce::var rootWithoutTracks (const MusicProject& project);

// The program's JSON reader (core/JsonReader.h): void for text it refuses.
constexpr int maxNesting = 256;
juce::var parse (const juce::String& text);

// Fills the project from the root of a parsed project file, read straight from the document
// (no juce::var tree); the same rules as MusicProject::fromVar. False when it is not a project.
bool readProject (MusicProject& project, const JsonReader::Value& root);
} // namespace ProjectJson
