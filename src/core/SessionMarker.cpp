#include "SessionMarker.h"

#include "AppData.h"
#include "CrashHandler.h"
#include "model/AtomicFile.h"
#include "platform/CrashRecord.h"

#include <atomic>
#include <cstdlib>
#include <utility>

namespace
{
std::atomic<bool> markerActive { false };
juce::File songOpeningEnded; // read at start-up: the song whose opening the last session did not outlive

constexpr int activityLinesReported = 40;

juce::String nowText()
{
    return juce::Time::getCurrentTime().toString (true, true, true, false);
}

juce::String lastActivityLines()
{
    juce::StringArray lines;
    lines.addLines (pluginActivityLogFile().loadFileAsString());

    juce::StringArray kept;
    for (const auto& line : lines)
        if (line.trim().isNotEmpty())
            kept.add (line);

    if (kept.size() > activityLinesReported)
        kept.removeRange (0, kept.size() - activityLinesReported);
    return kept.joinIntoString ("\n");
}

void reportPreviousSession (const juce::File& marker)
{
    juce::String report;
    report << "==== Previous session ended unexpectedly (detected " << nowText() << ") ====\n";
    report << "Session started: " << marker.loadFileAsString().trim() << "\n";

    const auto systemDump = findNewestSystemCrashDump();
    if (systemDump.existsAsFile() && systemDump.getLastModificationTime() > marker.getLastModificationTime())
        report << "System crash dump: " << systemDump.getFullPathName() << "\n";

    report << "Last plug-in activity:\n";
    report << lastActivityLines() << "\n\n";

    const auto log = CrashHandler::crashLogFile();
    if (log.getParentDirectory().createDirectory())
        log.appendText (report, false, false, nullptr);

    juce::Logger::writeToLog ("Previous session ended unexpectedly; details in velmora-crash.log");
}

// exit() while the session is still open (a library that gives up, Xlib after a lost display)
// raises no signal the crash handlers see: the end leaves its record here instead.
void recordExitWithOpenSession()
{
    if (markerActive.load())
        velmora::platform::writeExitRecord ("exit() while the session was open");
}
} // namespace

juce::File sessionMarkerFile()
{
    return appDataDirectory().getChildFile ("session-running.marker");
}

juce::File pluginActivityLogFile()
{
    return appDataDirectory().getChildFile ("plugin-activity.log");
}

bool sessionMarkerActive() noexcept
{
    return markerActive.load();
}

void checkPreviousSession()
{
    markerActive.store (true);
    static const bool exitHookRegistered = std::atexit (recordExitWithOpenSession) == 0;
    juce::ignoreUnused (exitHookRegistered);

    const auto marker = sessionMarkerFile();
    if (marker.existsAsFile())
        reportPreviousSession (marker);

    const auto opening = songOpeningMarkerFile();
    const auto path = opening.loadFileAsString().trim();
    songOpeningEnded = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    opening.deleteFile();

    if (appDataDirectory().createDirectory())
    {
        writeTextFileAtomically (pluginActivityLogFile(), {});
        writeTextFileAtomically (marker, nowText());
    }
}

void endSession()
{
    if (! markerActive.load())
        return;
    sessionMarkerFile().deleteFile();
    songOpeningMarkerFile().deleteFile();
    markerActive.store (false);
}

void markSongOpening (const juce::File& song)
{
    if (markerActive.load())
        writeTextFileAtomically (songOpeningMarkerFile(), song.getFullPathName());
}

void clearSongOpening()
{
    if (markerActive.load())
        songOpeningMarkerFile().deleteFile();
}

juce::File takeSongWhoseOpeningEnded()
{
    return std::exchange (songOpeningEnded, juce::File());
}

juce::File songOpeningMarkerFile()
{
    return appDataDirectory().getChildFile ("opening-song.marker");
}

juce::File findNewestSystemCrashDumpIn (const juce::File& folder)
{
    juce::File newest;
    juce::Time newestTime;
    if (! folder.isDirectory())
        return newest;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "core.Velmora.*", juce::File::findFiles))
    {
        if (newest == juce::File() || entry.getModificationTime() > newestTime)
        {
            newest = entry.getFile();
            newestTime = entry.getModificationTime();
        }
    }
    return newest;
}

juce::File findNewestSystemCrashDump()
{
    return findNewestSystemCrashDumpIn (juce::File ("/var/lib/systemd/coredump"));
}
