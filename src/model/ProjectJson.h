#pragma once

#include <juce_core/juce_core.h>

class MusicProject;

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

// juce::JSON::parse, except that text nested deeper than maxNesting arrays and objects gives a
// void value instead of exhausting the stack in the recursive parser.
constexpr int maxNesting = 256;
juce::var parse (const juce::String& text);
} // namespace ProjectJson
