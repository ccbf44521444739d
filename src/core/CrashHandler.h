#pragma once

#include <juce_core/juce_core.h>

// The process-wide crash handler of the window application (and of the export self-tests).
// On SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT it writes a crash record
// crash-dumps/Velmora-YYYYMMDD-HHMMSS.dmp (newest four older records kept), appends
// "==== Crash <date time> ====" with the back-trace to velmora-crash.log, writes the emergency
// save (the last snapshot published through CrashRecovery) to velmora-crash-recovery.vlmx, and
// lets the process end with the signal's default action. See platform/CrashRecord.h.
class CrashHandler final
{
public:
    // Message thread, at start-up after the log is installed. Paths are taken from the
    // application-data folder now; calling it again re-points them. Returns false when the
    // handlers could not be installed (path too long).
    static bool install();

    // Restores the signal handlers that were in place before install().
    static void uninstall();

    static bool isInstalled() noexcept;

    static juce::File crashLogFile();
    static juce::File crashDumpFolder();

private:
    CrashHandler() = delete;
};
