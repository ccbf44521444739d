#include "SessionMarker.h"

#include "AppData.h"
#include "CrashHandler.h"
#include "model/AtomicFile.h"
#include "platform/CrashRecord.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace
{
std::atomic<bool> markerActive { false };
juce::File songOpeningEnded; // read at start-up: the song whose opening the last session did not outlive

std::mutex openingLock;       // this process's opening-song record and the lines added to it
bool openingRecorded = false; // the record of the song being opened is written

const char* const legacyOpeningRecordName = "opening-song.marker";

// The start of a process in clock ticks since boot (field 22 of /proc/<pid>/stat), and whether it
// is a zombie; 0 when it cannot be read (no such process).
unsigned long long processStartTicks (pid_t pid, bool& zombie)
{
    zombie = false;
    std::ifstream stat ("/proc/" + std::to_string ((long) pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto fields = text.rfind (')');
    if (fields == std::string::npos)
        return 0;
    unsigned long long ticks = 0;
    int field = 2;
    for (auto at = fields + 1; at < text.size() && field < 22; ++at)
    {
        if (text[at] != ' ')
            continue;
        if (++field == 3)
            zombie = at + 1 < text.size() && text[at + 1] == 'Z';
        else if (field == 22)
            ticks = std::strtoull (text.c_str() + at + 1, nullptr, 10);
    }
    return ticks;
}

// Whether the process a record names still runs (the same process: its start matches, so that a
// reused id of an ended one does not count).
bool recordedProcessRuns (const juce::String& processLine)
{
    const auto parts = juce::StringArray::fromTokens (processLine, " ", {});
    if (parts.size() < 2 || parts[0] != "process")
        return false;
    const auto pid = (pid_t) parts[1].getLargeIntValue();
    if (pid <= 0 || pid == ::getpid())
        return false;
    if (::kill (pid, 0) != 0 && errno == ESRCH)
        return false;
    bool zombie = false;
    const auto ticks = processStartTicks (pid, zombie);
    if (zombie)
        return false;
    return ticks == 0 || parts.size() < 3 || juce::String (ticks) == parts[2];
}

juce::File endedOpeningsFile()
{
    return appDataDirectory().getChildFile ("ended-song-openings.txt");
}

// Takes in the opening-song records of ended processes (this build's one per process, and an older
// build's single record): the newest one's song is the one whose opening the last session did not
// outlive, and the lines their loads added are kept until forgotten. Records of processes that
// still run (a second instance on the same application data) are left to them.
void takeEndedOpeningRecords()
{
    songOpeningEnded = juce::File();
    juce::Time newest;
    for (const auto& entry : juce::RangedDirectoryIterator (appDataDirectory(), false, "opening-song*.marker", juce::File::findFiles))
    {
        const auto record = entry.getFile();
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        const bool legacy = record.getFileName() == legacyOpeningRecordName;
        if (! legacy && (lines.size() < 2 || recordedProcessRuns (lines[1])))
            continue;
        const auto path = lines[0].trim();
        if (juce::File::isAbsolutePath (path) && (songOpeningEnded == juce::File() || entry.getModificationTime() > newest))
        {
            songOpeningEnded = juce::File (path);
            newest = entry.getModificationTime();
        }
        juce::StringArray added;
        for (int i = legacy ? 1 : 2; i < lines.size(); ++i)
            if (lines[i].trim().isNotEmpty())
                added.add (lines[i].trim());
        // Kept before the record goes, so that no line is lost to an end right here.
        if (added.isEmpty() || endedOpeningsFile().appendText (added.joinIntoString ("\n") + "\n", false, false, "\n"))
            record.deleteFile();
    }
}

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

    takeEndedOpeningRecords();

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
    clearSongOpening();
    markerActive.store (false);
}

void markSongOpening (const juce::File& song)
{
    if (! markerActive.load())
        return;
    bool zombie = false;
    const auto record = songOpeningMarkerFile();
    juce::String reason;
    const std::lock_guard<std::mutex> guard (openingLock);
    openingRecorded = writeTextFileAtomically (record, song.getFullPathName() + "\nprocess " + juce::String (::getpid()) + " "
                                                           + juce::String (processStartTicks (::getpid(), zombie)) + "\n",
                                               reason);
    if (! openingRecorded)
        juce::Logger::writeToLog ("Session: the opening-song record cannot be written at " + record.getFullPathName() + " ("
                                  + reason + "); should this song end the program while it opens, the next start "
                                  "will open it again.");
}

void clearSongOpening()
{
    if (! markerActive.load())
        return;
    const std::lock_guard<std::mutex> guard (openingLock);
    if (openingRecorded)
        songOpeningMarkerFile().deleteFile();
    openingRecorded = false;
}

void addToSongOpeningRecord (const juce::String& line)
{
    if (! markerActive.load())
        return;
    const std::lock_guard<std::mutex> guard (openingLock);
    if (openingRecorded)
        songOpeningMarkerFile().appendText (line + "\n", false, false, "\n");
}

juce::File takeSongWhoseOpeningEnded()
{
    return std::exchange (songOpeningEnded, juce::File());
}

juce::StringArray linesOfEndedSongOpenings()
{
    juce::StringArray lines;
    lines.addLines (endedOpeningsFile().loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}

void forgetEndedSongOpenings()
{
    endedOpeningsFile().deleteFile();
}

juce::File songOpeningMarkerFile()
{
    return appDataDirectory().getChildFile ("opening-song-" + juce::String (::getpid()) + ".marker");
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
