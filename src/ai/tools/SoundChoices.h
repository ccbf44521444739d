#pragma once

#include "ai/quor/SoundChoice.h"

#include <vector>

class AudioEngine;
class MusicProject;
class PluginHost;

// Every sound an AI request may assign to a track, as ready tool calls: favourites, saved patches,
// each scanned VST3 instrument (current patch, then its cached and live sounds) and the 129
// built-in General MIDI choices. Loads the known-plug-in list from its file when the list is
// empty; otherwise changes nothing. Message thread (the engine's plug-in access runs there);
// without an engine no live sounds are read.
std::vector<SoundChoice> collectSoundChoices (PluginHost& host, const MusicProject& project, AudioEngine* engine);

// The sound names that loaded instruments with this identifier report: for every track (all
// tabs, track order) whose instrument has the plug-in id and whose plug-in is loaded, its listed
// sounds and then its current sound when not empty and not yet listed.
juce::StringArray collectLiveSoundNames (const MusicProject& project, AudioEngine& engine, const juce::String& pluginId);
