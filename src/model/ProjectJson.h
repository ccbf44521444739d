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
juce::String toJsonText (const juce::var& value);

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
