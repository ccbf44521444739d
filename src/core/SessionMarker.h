#pragma once

#include <juce_core/juce_core.h>

// The session marker session-running.marker: written at every start of the window application,
// deleted at a clean shutdown. A start that still finds it reports the previous session in
// velmora-crash.log together with the tail of plugin-activity.log. The session that wrote it holds
// a shared lock on it while it runs: a second instance on the same application data finds a
// running session, reports nothing, leaves the activity log to it and holds the marker too; the last
// session to end removes it. Instances take turns at looking at the marker and claiming or removing
// it (a lock on the application-data folder), so two started together never miss each other.
// A marker that is a symbolic link is never followed. Message thread.
//
// The records read here (the marker, the activity log, the opening-song records) are read only as
// regular files and never with a blocking open: a FIFO, a device node or a folder in their place is
// skipped, and the log says so.

// Start-up, after the default look-and-feel and before the main window: marks the session
// active, reports an unexpected end of the previous session ("==== Previous session ended
// unexpectedly (detected <date time>) ===="), then empties plugin-activity.log and writes the
// current date and time into the marker.
void checkPreviousSession();

// Shutdown, after the main window is deleted: when this process wrote the marker, deletes it and
// clears the active mark. Worker and headless processes never wrote one, so it does nothing there.
void endSession();

// Whether this process is the window application's session (set by checkPreviousSession);
// the plug-in activity log writes only while it is set. Any thread.
bool sessionMarkerActive() noexcept;
// The quit watchdog's end of this process's hold on the marker (endSession's step, without
// allocation): removed when no other running session holds it. Any thread.
void endSessionMarkerNow() noexcept;

// The song being opened, in a record of this process's own (songOpeningMarkerFile: the song's path,
// then "process <id> <start tick>", then the lines the load adds): written before a song's load and
// removed when the load has ended (either way) and at a clean shutdown, so that a start that still
// finds it knows that a session ended while opening that song. A start leaves the record of a
// process that still runs (a second instance on the same application data) alone. A record that
// cannot be written is reported in the log. Only in the window application's session. Message thread.
void markSongOpening (const juce::File& song);
void clearSongOpening();
// Appends a line to the record while a song opens; nothing otherwise. Any thread.
void addToSongOpeningRecord (const juce::String& line);
// The program's own orderly end while a song opens (the quit watchdog's exit while the message
// thread is held up in a load): marks the record as quit, so that the next start resumes the song
// as usual and counts none of its unfinished calls against it. The other orderly ends remove the
// record (endSession). No lock and no allocation: the watchdog thread calls it. Any thread.
void markSongOpeningQuit() noexcept;
// The quit watchdog's exit when the message thread had been held for long (a plug-in call or a
// song's open that the user quit because the window froze, not a load quit on the way): nothing is
// marked as quit, so a song being opened counts as one whose opening ended the session, and the
// next start is told (lastSessionEndedHeld) so that it offers the work instead of resuming it. No
// lock and no allocation: the watchdog thread calls it. Any thread.
void markSessionEndedHeld() noexcept;
// Read by checkPreviousSession: whether the last session ended that way, once (later calls give
// false). Message thread.
bool takeLastSessionEndedHeld();
// A plug-in call made in the program, noted so that the next start knows a session that ended
// inside it. While a song opens, `linesBefore` go to its opening-song record; otherwise to a record
// of the call's own (pluginCallMarkerFile: "process <id> <start tick>", then the lines), kept while
// the call runs and taken by the next start as an opening-song record that names no song (a quit
// of the program's own drops it too). A crash on this thread before endNotedPluginCall names `what`
// in the crash record and appends crashedLine to that record. The end adds `linesAfter` to the
// opening-song record, or removes the call's own record once no call uses it. Only in the window
// application's session (the crash record still names the call elsewhere). The thread that makes
// the call.
void beginNotedPluginCall (const juce::String& what, const juce::StringArray& linesBefore, const juce::String& crashedLine);
void endNotedPluginCall (const juce::StringArray& linesAfter);
// Read by checkPreviousSession: that song, once (later calls give no file), or no file. A record
// marked as quit names no song: its lines are dropped and the song opens as usual.
juce::File takeSongWhoseOpeningEnded();
// The lines that loads which did not end added to their records (kept in ended-song-openings.txt
// from the start that found them until forgotten), in order. Any thread.
juce::StringArray linesOfEndedSongOpenings();
void forgetEndedSongOpenings();

// The text of a record this program keeps in its application data, read only when it is a regular
// file (up to 16 MB) and never with a blocking open: a FIFO, a device node or a folder in its place
// gives no text, and the log says what was skipped. Any thread.
juce::String readRecordFile (const juce::File& file);

juce::File sessionMarkerFile();
juce::File songOpeningMarkerFile();
juce::File pluginCallMarkerFile();
juce::File pluginActivityLogFile();
juce::File sessionHeldRecordFile();

// The newest core dump of this program kept by the system's crash collector (systemd-coredump:
// /var/lib/systemd/coredump/core.Velmora.*), or no file.
juce::File findNewestSystemCrashDump();

// The same search in a given folder (for tests and other collectors).
juce::File findNewestSystemCrashDumpIn (const juce::File& folder);
