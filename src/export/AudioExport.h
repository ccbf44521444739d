#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

class MusicProject;
class PluginHost;
struct AudioExportSettings;

// The song's mix (muted tracks skipped, solo respected, master section applied) as one audio file.
// Works on a normalised copy of the project: validates, then renders straight into the file block by
// block, cut to the export range (progress 0 .. 0.85, then 1 once the file is complete), so that no
// more than a few blocks of the song's audio are held at any time. On success *message holds the renderer's warnings (often
// empty); on failure the reason. An earlier file at output stays untouched unless the export
// completes. host may be null (no hosted plug-ins), message may be null. Blocks the calling thread.
bool renderProjectToAudioFile (const MusicProject& project, const juce::File& output, const AudioExportSettings& settings,
                               PluginHost* host, std::function<void (double)> progress, juce::String* message);

// Every track of the song on its own (whatever its tab, mute and solo state, without the master
// section) as numbered files "NN_<track name>.<ext>" in stemsFolder, created when missing. A track
// that fails does not stop the others; the result is then false and *messages holds every track's
// texts joined by "\n". Progress runs from 0 to 1 in equal parts per track.
bool renderProjectStems (const MusicProject& project, const juce::File& stemsFolder, const AudioExportSettings& settings,
                         PluginHost* host, std::function<void (double)> progress, juce::String* messages);
