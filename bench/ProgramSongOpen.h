#pragma once

// Opening a song in the real program (VELMORA_EXECUTABLE) from a benchmark: songs of tracks on one
// instrument, application data whose plug-in folder is set, and the program's own report of the
// load time.

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::bench
{
// Writes file: a song of `tracks` tracks on the instrument in bundle, track t holding stateOf (t)
// as its saved state (none when stateOf is empty).
inline juce::File writeSongOnInstrument (const juce::File& file, const juce::File& bundle, int tracks,
                                         const std::function<juce::MemoryBlock (int)>& stateOf = {})
{
    MusicProject song;
    for (int t = 0; t < tracks; ++t)
    {
        Track track;
        track.id = "t" + juce::String (t);
        track.name = "Synth " + juce::String (t + 1);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = bundle.getFullPathName();
        if (stateOf)
        {
            track.instrument.statePluginId = bundle.getFullPathName();
            track.instrument.state = stateOf (t);
        }
        song.tracks.push_back (std::move (track));
    }
    file.replaceWithText (song.toJsonText());
    return file;
}

// The application data folder (made when missing) whose settings name pluginFolder as the plug-in
// folder; VELMORA_APPDATA is left pointing at it.
inline juce::File appDataWithPluginFolder (const juce::File& appData, const juce::File& pluginFolder)
{
    appData.createDirectory();
    ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue ("plugins.vstFolders", pluginFolder.getFullPathName());
    settings.saveIfNeeded();
    return appData;
}

inline double residentMbOf (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    return status.fromFirstOccurrenceOf ("VmRSS:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getDoubleValue() / 1024.0;
}

// Opens song in the real program with appData and returns the program's own report of the open in
// ms, or -1 after timeoutSeconds. residentMb, when given, is raised to the program's resident
// memory at the end of the open.
inline double openInProgram (const juce::File& appData, const juce::File& song, double* residentMb = nullptr, int timeoutSeconds = 120)
{
    appData.getChildFile ("velmora.log").deleteFile();
    std::fflush (stdout);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        std::freopen ("/dev/null", "w", stdout);
        std::freopen ("/dev/null", "w", stderr);
        ::execl (VELMORA_EXECUTABLE, VELMORA_EXECUTABLE, song.getFullPathName().toRawUTF8(), (char*) nullptr);
        ::_exit (127);
    }
    double ms = -1;
    const auto log = appData.getChildFile ("velmora.log");
    for (int i = 0; i < timeoutSeconds * 50 && ms < 0; ++i)
    {
        const auto text = log.loadFileAsString();
        if (text.contains ("Project load total ms: "))
            ms = text.fromFirstOccurrenceOf ("Project load total ms: ", false, false).getDoubleValue();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    if (residentMb != nullptr)
        *residentMb = juce::jmax (*residentMb, residentMbOf (pid));
    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
    return ms;
}
} // namespace velmora::bench
