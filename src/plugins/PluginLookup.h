#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginHost;

// Look-ups of plug-ins named by identifier string, file path or human name, over a copy of the
// host's known list. VST2 descriptions are never offered. Caller's thread; only the resolving
// look-ups (findPlugin, findInstrument, resolveInstrumentText) may start a scan worker and block.

juce::Array<juce::PluginDescription> getInstrumentDescriptions (const PluginHost& host);
juce::Array<juce::PluginDescription> getEffectDescriptions (const PluginHost& host);
// Trimmed, lower-cased fileOrIdentifier of every known non-instrument with a file (all formats).
juce::StringArray getKnownEffectFiles (const PluginHost& host);

bool findKnownPlugin (const PluginHost& host, const juce::String& text, juce::PluginDescription& description);
bool findPlugin (PluginHost& host, const juce::String& text, juce::PluginDescription& description,
                 const juce::String& formatHint = {});
bool findInstrument (PluginHost& host, const juce::String& text, juce::PluginDescription& description,
                     const juce::String& formatHint = {});
juce::Result findInstrumentByName (const PluginHost& host, const juce::String& text,
                                   juce::PluginDescription& description);
juce::String resolveInstrumentText (const PluginHost& host, const juce::String& text);
juce::StringArray getInstrumentNames (const PluginHost& host);

// Lower-cased words longer than two characters, split at blanks, underscores and hyphens.
juce::StringArray splitNameWords (const juce::String& text);
// Best-scoring known instrument for a track role and a suggested name; empty description when none.
juce::PluginDescription suggestInstrumentForRole (const PluginHost& host, const juce::String& role,
                                                  const juce::String& instrumentName);
