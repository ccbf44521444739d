#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class MusicProject;
class PluginHost;
struct AudioExportSettings;
struct PluginDescriptionList;

// Audio export in a child process of the same executable, so that a crashing or hanging plug-in
// never takes the open song with it. The parent writes the song's JSON text as "song.json" and the
// settings and plug-in list as "job.xml" into a private workspace folder
// ("Velmora-export-" + 32 hex digits in the temp folder, mode 0700), starts
// "<exe> --isolated-audio-export <job.xml>", forwards "progress.txt" every 50 ms and reads
// "result.xml" once the child has ended. Parent and child talk only through these files and the
// exit code.

// Parent side. Blocks the calling thread until the child ends or the export is cancelled (the
// settings' cancel flag, or the calling juce::Thread asked to exit). progress may be empty; it is
// called on the calling thread, every 50 ms while the child runs (0 before its first write).
// message holds the child's message (warnings on success) or the failure text. The workspace is
// removed on every path.
bool runIsolatedAudioExport (const MusicProject& project, const juce::File& output, const AudioExportSettings& settings,
                             const PluginDescriptionList& plugins, std::function<void (double)> progress,
                             juce::String& message);

// Child side: runs one job (the song read from "song.json" beside the job file) and returns the process exit code (0 only when "result.xml" was written
// for a successful export). Runs on the message thread before any window exists.
int runAudioExportWorker (const juce::File& jobFile);

// The host's known plug-in descriptions; empty for a null host.
PluginDescriptionList copyKnownPluginList (PluginHost* host);

// Deletes "job.xml", "song.json", "result.xml", "progress.txt" (and temporaries their writers left behind),
// then the folder itself, which succeeds only when it is empty. Returns whether the folder is gone.
bool removeExportWorkspace (const juce::File& workspace);

// Null for an empty list; otherwise a host that never reads or writes the saved known-plugin list,
// knowing exactly the given descriptions in order.
std::unique_ptr<PluginHost> createPrivatePluginHost (const PluginDescriptionList& list);

// The child's progress writer for progressFile: writes the first report, later ones only after a
// rise of at least 0.01, and every report of 1 or more. Each write replaces the whole file.
std::function<void (double)> makeExportProgressWriter (const juce::File& progressFile);

// The program started as the export child: the running executable unless a test points it at the
// built program. Any thread.
void setExportWorkerExecutable (const juce::File& executable);
juce::String getExportWorkerExecutable();
