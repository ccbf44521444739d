#pragma once

#include <atomic>

#include <cstddef>

// Crash records: the Linux stand-in for minidumps. Signal handlers for SIGSEGV, SIGBUS, SIGFPE,
// SIGILL and SIGABRT write, from inside the crashed process:
//   - <dumpFolder>/Velmora-YYYYMMDD-HHMMSS.dmp (local time), a small text record: signal, fault
//     address, thread, back-trace and the loaded modules from /proc/self/maps; no memory image,
//     since memory can hold keys and tokens. Only the newest four older records are kept;
//   - an entry appended to the crash log: "==== Crash <date time> ====", "Minidump: <path>",
//     the back-trace, a blank line (CR LF line ends);
//   - the emergency save: the last published snapshot, written to the recovery file through a
//     temporary file and a rename, so a good file is never replaced by a truncated one.
// Then the previous handler of the signal is called (when it was a real handler) and the signal
// is raised again with its default action, so the process still ends as it would have.
//
// Everything the handler does is async-signal-safe: paths are prepared at install time and the
// handler only uses open/write/rename/unlink/mkdir/getdents/fsync on static buffers, with no
// allocation and no lock. A fault guard that wants to survive plug-in faults installs its own
// handler after this one and chains to it for faults outside its guarded region.
namespace velmora::platform
{
struct CrashRecordPaths
{
    const char* appDataFolder = nullptr; // created (0700) when missing
    const char* dumpFolder = nullptr;    // created (0700) when missing
    const char* crashLog = nullptr;
    const char* recoveryFile = nullptr;  // target of the emergency save
};

// Installs (or re-points) the handlers. Message thread. Paths longer than PATH_MAX are refused.
bool installCrashRecordHandlers (const CrashRecordPaths& paths);

// Restores the handlers that were in place before the install.
void uninstallCrashRecordHandlers();

bool crashRecordHandlersInstalled() noexcept;

// The same record, crash log entry and emergency save for an end that raises no handled signal
// (Xlib's exit after the X server connection is lost, a library's exit() while the session is
// open); the record names the reason instead of a signal. Once per process, shared with the
// signal handlers: false when the handlers are not installed or a record was already written.
// Async-signal-safe; the caller then lets the process end as it would have.
bool writeExitRecord (const char* reason) noexcept;

// A call whose crash the record charges to it (a plug-in call made while a song opens): while it
// is noted, a crash or exit record written on the thread that noted it carries "During: <what>"
// (the record and the crash log entry), and `line` (with its line end) is appended to the existing
// regular file at linePath, so that the next start knows which call the process ended in. A crash
// on another thread names nothing. Texts are copied (truncated to 511 bytes, a path to PATH_MAX).
// One call at a time per process: the thread that notes it clears it.
void noteCallInProgress (const char* what, const char* linePath, const char* line) noexcept;
void clearCallInProgress() noexcept;

// The emergency save alone (no record, no crash log entry), for an end that is no crash: a quit
// whose message thread is held up. Async-signal-safe; false when no snapshot was published.
bool writeEmergencySaveNow() noexcept;

// The bytes the handler writes as the emergency save (copied; any thread, not the audio thread).
// Publishing an empty snapshot clears it: the handler then leaves the recovery file alone.
void publishEmergencySnapshot (const char* data, size_t size);

// Replaces path with data through tempPath (same folder): create 0600, write, fsync, rename.
// Never leaves a partly written file under path. No allocation and no lock: safe in a signal handler.
// cancelBeforeRename, when given and set by the time the data is on disk, drops the temporary
// file instead of renaming it.
bool writeFileReplacingAtomically (const char* path, const char* tempPath, const void* data, size_t size,
                                   const std::atomic<bool>* cancelBeforeRename = nullptr) noexcept;
} // namespace velmora::platform
