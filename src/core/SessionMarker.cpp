#include "SessionMarker.h"

#include "AppData.h"
#include "CrashHandler.h"
#include "model/AtomicFile.h"
#include "platform/CrashRecord.h"
#include "platform/RegularFileOpen.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
std::atomic<bool> markerActive { false };
juce::File songOpeningEnded; // read at start-up: the song whose opening the last session did not outlive
bool lastSessionHeld = false; // read at start-up: the last session's quit ended a long hold of its message thread
char heldRecordPath[PATH_MAX]; // session-held.marker, for the watchdog (written before the session is marked active)

std::mutex openingLock;                      // this process's opening-song record and the lines added to it
std::atomic<bool> openingRecorded { false }; // the record of the song being opened is written
char openingRecordPath[PATH_MAX];            // its path, for the quit mark (written before the flag is set)

// This process's record of plug-in calls made outside a song's open (under openingLock): kept while
// such a call runs.
std::atomic<bool> callRecorded { false };
char callRecordPath[PATH_MAX]; // written before the flag is set
int callsInOwnRecord = 0;
thread_local bool callInOwnRecord = false; // the call this thread makes is noted in that record

// This process's hold on session-running.marker: a shared lock on the marker it wrote, kept open
// while the session runs, so that a second instance on the same application data sees a running
// session rather than an ended one. -1 when this process did not write the marker.
std::atomic<int> markerLockFd { -1 };
char markerPath[PATH_MAX];  // session-running.marker, for the end of the session (no allocation there)
char appDataPath[PATH_MAX]; // its folder, whose lock serialises the claim and the removal of the marker

const char* const legacyOpeningRecordName = "opening-song.marker";
const char* const songOpeningQuitLine = "quit"; // the program's own orderly end while the song opened
constexpr juce::int64 maxRecordBytes = 16 * 1024 * 1024;

// What a path is when it is no regular file, for the log.
const char* kindOfNonRegular (mode_t mode)
{
    if (S_ISLNK (mode))
        return "a symbolic link";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device node";
    if (S_ISSOCK (mode))
        return "a socket";
    return "no regular file";
}

// The text of a file this program keeps for itself, read only when it is a regular file and without
// ever blocking: a FIFO, a device node or a folder in its place is not opened for reading (a device
// is not opened at all), and a symbolic link is never followed (its target is not a record of ours). False, with `skipped` naming what it is, for anything else; false with
// `skipped` empty when there is no such file.
bool readRegularFile (const juce::File& file, juce::String& text, juce::String& skipped)
{
    text.clear();
    skipped.clear();
    const auto path = file.getFullPathName();
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return false;
    if (! S_ISREG (info.st_mode))
    {
        skipped = kindOfNonRegular (info.st_mode);
        return false;
    }
    // Checked again on what is opened: the path may have been replaced since the first look.
    const int fd = velmora::platform::openRegularFile (path.toRawUTF8(), O_RDONLY | O_NOCTTY);
    if (fd < 0)
    {
        const int error = errno;
        skipped = ::lstat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode)
                      ? juce::String (kindOfNonRegular (info.st_mode))
                      : "unreadable (" + juce::String (std::strerror (error)) + ")";
        return false;
    }
    const auto tooLarge = juce::String ("too large (more than ") + juce::String (maxRecordBytes) + " bytes)";
    if (::fstat (fd, &info) != 0 || info.st_size > maxRecordBytes)
    {
        skipped = tooLarge;
        ::close (fd);
        return false;
    }
    juce::MemoryOutputStream bytes;
    char chunk[8192];
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Grown past the limit since the look: refused, not cut short.
        if ((juce::int64) (bytes.getDataSize() + (size_t) got) > maxRecordBytes)
        {
            skipped = tooLarge;
            ::close (fd);
            return false;
        }
        bytes.write (chunk, (size_t) got);
    }
    ::close (fd);
    text = bytes.toUTF8();
    return true;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

} // namespace

juce::String readRecordFile (const juce::File& file)
{
    juce::String text, skipped;
    if (! readRegularFile (file, text, skipped) && skipped.isNotEmpty())
        juce::Logger::writeToLog ("Session: skipped " + file.getFullPathName() + ": it is " + skipped
                                  + ", not a record this program reads.");
    return text;
}

namespace
{

// Appends a line in one write to a file opened for appending (never created here), so that lines
// written from two threads never overlap. No allocation: the quit mark calls it from the watchdog.
void appendLineTo (const char* path, const char* line, size_t length) noexcept
{
    const int fd = velmora::platform::openRegularFile (path, O_WRONLY | O_APPEND);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write (fd, line, length);
    ::close (fd);
}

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

// Keeps the lines of an ended record from `first` on in ended-song-openings.txt before the record
// goes, so that no line is lost to an end right here (and never writes into something that is no
// regular file, which could block the start). Whether the record may go.
bool keepEndedLines (const juce::StringArray& lines, int first)
{
    juce::StringArray added;
    for (int i = first; i < lines.size(); ++i)
        if (lines[i].trim().isNotEmpty())
            added.add (lines[i].trim());
    const auto kept = endedOpeningsFile();
    return added.isEmpty()
           || ((! kept.exists() || isRegularFile (kept)) && kept.appendText (added.joinIntoString ("\n") + "\n", false, false, "\n"));
}

// Each record in the application data whose name matches pattern, read as a regular file: take
// (the record's file, its modification time, its lines). Anything else in its place is skipped, and
// the log names what (`kind` says what the record would have been).
template <typename Take>
void forEachRecord (const char* pattern, const char* kind, Take&& take)
{
    for (const auto& entry : juce::RangedDirectoryIterator (appDataDirectory(), false, pattern, juce::File::findFilesAndDirectories))
    {
        const auto record = entry.getFile();
        juce::String text, skipped;
        if (! readRegularFile (record, text, skipped))
        {
            if (skipped.isNotEmpty())
                juce::Logger::writeToLog ("Session: skipped " + record.getFullPathName() + ": it is " + skipped + ", not " + kind
                                          + "; start-up goes on without it.");
            continue;
        }
        juce::StringArray lines;
        lines.addLines (text);
        take (record, entry.getModificationTime(), lines);
    }
}

// The records of plug-in calls made outside a song's open by ended processes: their lines are kept
// as an opening-song record's are, with no song to hold back; one marked as quit is dropped.
void takeEndedCallRecords()
{
    forEachRecord ("plugin-call-*.marker", "a plug-in call record", [] (const juce::File& record, juce::Time, const juce::StringArray& lines)
    {
        if (lines.isEmpty() || recordedProcessRuns (lines[0]))
            return;
        if (lines.contains (songOpeningQuitLine) || keepEndedLines (lines, 1))
            record.deleteFile();
    });
}

// Takes in the opening-song records of ended processes (this build's one per process, and an older
// build's single record): the newest one's song is the one whose opening the last session did not
// outlive, and the lines their loads added are kept until forgotten. Records of processes that
// still run (a second instance on the same application data) are left to them.
void takeEndedOpeningRecords()
{
    songOpeningEnded = juce::File();
    juce::Time newest;
    forEachRecord ("opening-song*.marker", "an opening-song record",
                   [&newest] (const juce::File& record, juce::Time modified, const juce::StringArray& lines)
    {
        const bool legacy = record.getFileName() == legacyOpeningRecordName;
        if (! legacy && (lines.size() < 2 || recordedProcessRuns (lines[1])))
            return;
        const auto path = lines[0].trim();
        // The program's own orderly end (a quit signal whose watchdog ended it while a call ran) is
        // no end caused by the song: it is resumed as usual and none of its calls counts as cut.
        if (lines.contains (songOpeningQuitLine))
        {
            juce::Logger::writeToLog ("Session: the last session quit while opening " + path + "; it opens as usual.");
            record.deleteFile();
            return;
        }
        if (juce::File::isAbsolutePath (path) && (songOpeningEnded == juce::File() || modified > newest))
        {
            songOpeningEnded = juce::File (path);
            newest = modified;
        }
        if (keepEndedLines (lines, legacy ? 1 : 2))
            record.deleteFile();
    });
    takeEndedCallRecords();
}

constexpr int activityLinesReported = 40;

juce::String nowText()
{
    return juce::Time::getCurrentTime().toString (true, true, true, false);
}

juce::String lastActivityLines()
{
    juce::StringArray lines;
    lines.addLines (readRecordFile (pluginActivityLogFile()));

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
    report << "Session started: " << readRecordFile (marker).trim() << "\n";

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

juce::File sessionHeldRecordFile()
{
    return appDataDirectory().getChildFile ("session-held.marker");
}

juce::File pluginActivityLogFile()
{
    return appDataDirectory().getChildFile ("plugin-activity.log");
}

bool sessionMarkerActive() noexcept
{
    return markerActive.load();
}

namespace
{
void copyPath (char (&into)[PATH_MAX], const juce::File& file)
{
    const auto path = file.getFullPathName();
    into[0] = 0;
    if (path.getNumBytesAsUTF8() < sizeof (into))
        std::memcpy (into, path.toRawUTF8(), path.getNumBytesAsUTF8() + 1);
}

// An exclusive lock on the application-data folder itself, held while one instance looks at the
// marker and claims it, or removes it: two instances starting (or one starting while another ends)
// at the same moment take their turns, so neither misses the other's session. Bounded: a folder
// whose lock cannot be had within two seconds is used without it. No allocation (the quit
// watchdog takes it).
class AppDataFolderLock final
{
public:
    AppDataFolderLock() noexcept
    {
        if (appDataPath[0] == 0)
            return;
        fd = ::open (appDataPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            const timespec pause { 0, 5'000'000 };
            ::nanosleep (&pause, nullptr);
        }
        ::close (fd);
        fd = -1;
    }
    ~AppDataFolderLock()
    {
        if (fd >= 0)
            ::close (fd);
    }
    AppDataFolderLock (const AppDataFolderLock&) = delete;
    AppDataFolderLock& operator= (const AppDataFolderLock&) = delete;

private:
    int fd = -1;
};

// Opens the marker (never through a link) when it is a regular file; -1 otherwise.
int openMarker() noexcept
{
    return velmora::platform::openRegularFile (markerPath, O_RDONLY | O_NOCTTY);
}

// Whether a running process holds the marker (a session's shared lock): this instance then finds a
// running session, not an ended one. A process that ended, even by a crash, holds nothing.
bool markerHeldByRunningSession() noexcept
{
    const int fd = openMarker();
    if (fd < 0)
        return false;
    const bool held = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd);
    return held;
}

// Takes a shared hold on the marker as it is now; false when it is gone or no regular file.
bool holdMarker() noexcept
{
    const int fd = openMarker();
    if (fd < 0)
        return false;
    if (::flock (fd, LOCK_SH | LOCK_NB) != 0)
    {
        ::close (fd);
        return false;
    }
    if (const int old = markerLockFd.exchange (fd); old >= 0)
        ::close (old);
    return true;
}

// The end of this process's hold: the marker is removed when no other running session holds it
// (the last session to end removes it) and it is still the file this process held.
void releaseMarker() noexcept
{
    const int fd = markerLockFd.exchange (-1);
    if (fd < 0)
        return;
    const AppDataFolderLock turn;
    struct stat held {}, named {};
    if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ::fstat (fd, &held) == 0 && ::lstat (markerPath, &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        ::unlink (markerPath);
    ::close (fd);
}

} // namespace

void endSessionMarkerNow() noexcept
{
    releaseMarker();
}

void checkPreviousSession()
{
    copyPath (heldRecordPath, sessionHeldRecordFile());
    markerActive.store (true);
    static const bool exitHookRegistered = std::atexit (recordExitWithOpenSession) == 0;
    juce::ignoreUnused (exitHookRegistered);
    releaseMarker();
    copyPath (openingRecordPath, songOpeningMarkerFile());
    const auto marker = sessionMarkerFile();
    copyPath (markerPath, marker);
    copyPath (appDataPath, appDataDirectory());
    appDataDirectory().createDirectory();

    // The look at the marker and its claim are one step among instances (the folder's lock): of two
    // instances started together, the second always finds the first one's hold.
    const AppDataFolderLock turn;
    const bool otherSessionRuns = markerHeldByRunningSession();
    if (otherSessionRuns)
        juce::Logger::writeToLog ("Session: another session of this program is running on the same application data; its "
                                  "marker is left to it.");
    else if (isRegularFile (marker))
        reportPreviousSession (marker);
    else if (marker.existsAsFile() || marker.isSymbolicLink() || marker.isDirectory())
        readRecordFile (marker); // says what it skipped

    takeEndedOpeningRecords();
    if (! otherSessionRuns)
    {
        lastSessionHeld = readRecordFile (sessionHeldRecordFile()).startsWith ("held");
        if (lastSessionHeld)
            juce::Logger::writeToLog ("Session: the last session was quit while its window had not answered for a long time.");
        sessionHeldRecordFile().deleteFile();
    }

    // The running session keeps its marker and its plug-in activity log; this one holds the marker
    // too, so that it stays while either runs.
    if (otherSessionRuns)
    {
        holdMarker();
        return;
    }
    if (! appDataDirectory().isDirectory())
        return;
    writeTextFileAtomically (pluginActivityLogFile(), {});
    if (writeTextFileAtomically (marker, nowText()))
        holdMarker();
}

void endSession()
{
    if (! markerActive.load())
        return;
    releaseMarker();
    clearSongOpening();
    {
        const std::lock_guard<std::mutex> guard (openingLock);
        if (callRecorded.exchange (false))
            ::unlink (callRecordPath);
        callsInOwnRecord = 0;
    }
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
    if (! openingRecorded.load())
        juce::Logger::writeToLog ("Session: the opening-song record cannot be written at " + record.getFullPathName() + " ("
                                  + reason + "); should this song end the program while it opens, the next start "
                                  "will open it again.");
}

void clearSongOpening()
{
    if (! markerActive.load())
        return;
    const std::lock_guard<std::mutex> guard (openingLock);
    if (openingRecorded.load())
        songOpeningMarkerFile().deleteFile();
    openingRecorded = false;
}

void addToSongOpeningRecord (const juce::String& line)
{
    if (! markerActive.load())
        return;
    const auto text = (line + "\n").toStdString();
    const std::lock_guard<std::mutex> guard (openingLock);
    if (openingRecorded.load())
        appendLineTo (openingRecordPath, text.c_str(), text.size());
}

void markSongOpeningQuit() noexcept
{
    static constexpr char line[] = "quit\n";
    if (markerActive.load() && openingRecorded.load())
        appendLineTo (openingRecordPath, line, sizeof (line) - 1);
    if (markerActive.load() && callRecorded.load())
        appendLineTo (callRecordPath, line, sizeof (line) - 1);
}

void markSessionEndedHeld() noexcept
{
    static constexpr char line[] = "held\n";
    if (! markerActive.load() || heldRecordPath[0] == 0)
        return;
    ::unlink (heldRecordPath);
    const int fd = velmora::platform::openRegularFile (heldRecordPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write (fd, line, sizeof (line) - 1);
    ::close (fd);
}

bool takeLastSessionEndedHeld()
{
    return std::exchange (lastSessionHeld, false);
}

namespace
{
// A fresh record at path holding text: whatever stood there (a link, a FIFO) is removed first and
// never followed or opened. No fsync: the record has to outlive this process, not the system.
bool writeFreshRecord (const char* path, const std::string& text)
{
    ::unlink (path);
    const int fd = velmora::platform::openRegularFile (path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return written;
}

std::string linesText (const juce::StringArray& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += (line + "\n").toStdString();
    return text;
}
} // namespace

void beginNotedPluginCall (const juce::String& what, const juce::StringArray& linesBefore, const juce::String& crashedLine)
{
    const auto text = what.toStdString(), crashed = (crashedLine + "\n").toStdString();
    const char* linePath = nullptr;
    callInOwnRecord = false;
    if (markerActive.load())
    {
        const std::lock_guard<std::mutex> guard (openingLock);
        const auto lines = linesText (linesBefore);
        if (openingRecorded.load())
        {
            appendLineTo (openingRecordPath, lines.c_str(), lines.size());
            linePath = openingRecordPath;
        }
        else if (callsInOwnRecord > 0)
        {
            appendLineTo (callRecordPath, lines.c_str(), lines.size());
            ++callsInOwnRecord;
            callInOwnRecord = true;
            linePath = callRecordPath;
        }
        else
        {
            const auto record = pluginCallMarkerFile();
            bool zombie = false;
            const auto processLine = "process " + std::to_string ((long) ::getpid()) + " "
                                     + std::to_string (processStartTicks (::getpid(), zombie)) + "\n";
            copyPath (callRecordPath, record);
            if (callRecordPath[0] != 0 && writeFreshRecord (callRecordPath, processLine + lines))
            {
                callRecorded = true;
                callsInOwnRecord = 1;
                callInOwnRecord = true;
                linePath = callRecordPath;
            }
            if (linePath == nullptr)
                juce::Logger::writeToLog ("Session: the record of a plug-in call cannot be written at " + record.getFullPathName()
                                          + "; should the program end inside " + what + ", the next start will make it again.");
        }
    }
    velmora::platform::noteCallInProgress (text.c_str(), linePath, linePath != nullptr ? crashed.c_str() : nullptr);
}

void endNotedPluginCall (const juce::StringArray& linesAfter)
{
    velmora::platform::clearCallInProgress();
    if (! markerActive.load())
        return;
    const std::lock_guard<std::mutex> guard (openingLock);
    const auto lines = linesText (linesAfter);
    if (std::exchange (callInOwnRecord, false))
    {
        if (--callsInOwnRecord > 0)
            appendLineTo (callRecordPath, lines.c_str(), lines.size());
        else if (callRecorded.exchange (false))
            ::unlink (callRecordPath);
    }
    else if (openingRecorded.load())
    {
        appendLineTo (openingRecordPath, lines.c_str(), lines.size());
    }
}

juce::File takeSongWhoseOpeningEnded()
{
    return std::exchange (songOpeningEnded, juce::File());
}

juce::StringArray linesOfEndedSongOpenings()
{
    juce::StringArray lines;
    lines.addLines (readRecordFile (endedOpeningsFile()));
    lines.removeEmptyStrings();
    return lines;
}

void forgetEndedSongOpenings()
{
    endedOpeningsFile().deleteFile();
}

juce::File pluginCallMarkerFile()
{
    return appDataDirectory().getChildFile ("plugin-call-" + juce::String (::getpid()) + ".marker");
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
