#pragma once

#include "export/AudioExportSettings.h"
#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

#include <atomic>

// One export, run on its own thread ("ExportWorker"): the MIDI file export in this process, or the
// audio export in a child process, followed for stems by a second child export that writes one
// file per track into the sibling folder "<name>_stems".
//
// The owner (the export dialog) starts the thread, reads `progress` without a lock and the three
// result fields under `resultLock`, and may set `cancelRequested`. `finished` turns true exactly
// once, as the last step, after `progress` reached 1. The worker owns its copies of the song and of
// the plug-in list.
class ExportWorker : public juce::Thread
{
public:
    ExportWorker (bool isMidi, MusicProject&& project, const juce::File& outputFile, const AudioExportSettings& settings,
                  PluginDescriptionList&& plugins);
    // Cancels a running export and waits for the thread.
    ~ExportWorker() override;

    void run() override;

    const bool isMidi;
    MusicProject project;
    const juce::File outputFile;
    AudioExportSettings settings; // during run its cancelFlag points at cancelRequested
    PluginDescriptionList plugins;
    std::atomic<bool> cancelRequested { false };
    std::atomic<double> progress { 0.0 };
    juce::CriticalSection resultLock; // guards the three fields below
    bool finished = false;
    bool succeeded = false;
    juce::String resultMessage; // the failure, or warnings of a successful export

private:
    JUCE_DECLARE_NON_COPYABLE (ExportWorker)
};
