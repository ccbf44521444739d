#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// The isolated plug-in worker: this program started again with
//     --plugin-audio-worker <transport base name> <exchange folder> <application process id>
// It hosts one plug-in for one proxy of the application (IsolatedPluginProxy.h), serves the
// commands that arrive through the shared block, and ends itself within about 200 ms after the
// application's process has gone.
namespace IsolatedPlugin
{
struct IsolatedSharedBlock;

// The plug-in's editor shown as a window of the worker. Made by the interface layer (the worker
// itself is window-free), on the worker's message thread.
class WorkerEditor
{
public:
    virtual ~WorkerEditor() = default;

    // Creates the editor when needed, then shows and raises the window; false when the plug-in
    // offers no editor. The window keeps the block's editorOpen field up to date.
    virtual bool showEditor() = 0;
};

using WorkerEditorFactory = std::function<std::unique_ptr<WorkerEditor> (juce::AudioProcessor&, IsolatedSharedBlock*)>;

// Start-up of the worker role. False (the process then quits with exit code 1) when the command
// line is incomplete, the application process given is not this process's parent, the exchange
// folder or the shared block does not belong to this user, or the transport cannot be opened.
// True: keep the message loop running (no window).
bool runAudioWorker (const juce::String& commandLine, WorkerEditorFactory editors = {});

// The same from the argument vector itself (no quoting round trip).
bool runAudioWorker (const juce::StringArray& arguments, WorkerEditorFactory editors = {});

// Splits a command line at white space; double-quoted runs stay together, quotes are removed.
juce::StringArray splitWorkerCommandLine (const juce::String& commandLine);
} // namespace IsolatedPlugin
