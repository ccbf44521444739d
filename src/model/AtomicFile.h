#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

// The one body for replacing a user's or the program's file: writers go through these helpers (the
// workspace tools through writeStreamFileAtomicallyAt, on their confined folder's descriptor). Only
// the crash writer (signal-safe) keeps its own.
//
// Replaces a text file atomically: a hidden temporary file ".velmora-<pid>-<random>.tmp" in the
// target's folder (a short name, so that a target at the file system's name limit is replaced in
// place) is written as UTF-8 without BOM with line feeds only, flushed to storage, then renamed over
// the target. A crash or a full disk at any point leaves either the old file or the new one, never
// a partial one. The folder must exist (it is not created).
//
// Modes: a file inside the application-data folder (settings, stores, caches) is always written
// 0600; elsewhere an existing target keeps its permission bits and a new one gets 0666 minus the
// user's creation mask (userFileCreationMask, else the umask).
//
// Leftovers: each write removes the temporary files in the target's folder that a killed writer
// left behind (see removeStaleTemporaryFiles).
//
// An existing target this process may not write, or one without any write permission bit (a
// read-only file, even for root), is refused before anything is written.
//
// Safe from any thread: making the temporary file and the rename are serialised on one
// process-wide mutex (no other lock is taken while it is held); the content is written outside it.
bool writeTextFileAtomically (const juce::File& target, const juce::String& text);

// The same; on failure failureReason holds the system's reason (e.g. "No space left on device").
bool writeTextFileAtomically (const juce::File& target, const juce::String& text, juce::String& failureReason);

// The same replacement for content whose bytes must stay exactly as given (no line-end change, no
// encoding): for example a reply saved as it arrived, CR LF included.
bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes);
// Private: the new file gets mode 0600 wherever it lies (a file handed to another program that only
// its owner may read).
enum class AtomicFileAccess { Usual, Private };
bool writeBytesFileAtomically (const juce::File& target, const void* bytes, size_t numBytes, juce::String& failureReason,
                               AtomicFileAccess access = AtomicFileAccess::Usual);

// The same replacement for content made by a writer on a stream (audio and MIDI writers, encoders,
// anything that seeks back to finish a header). The stream is positioned at 0 of an empty temporary
// file; it may be written, sought and flushed but belongs to this function (hand a writer that takes
// ownership a non-owning view of it). After the writer returns true, the stream is flushed and the
// file's size is checked against the furthest byte written, so a write the writer did not notice
// (a full disk during a final flush) fails here, before anything is renamed. The writer returns false,
// with its own reason when it has one, to give up.
//
// failedStep (when not null) tells where a failure happened: open (no temporary file could be made),
// content (the writer or the flush and size check), replace (the rename). On any failure the target
// is as it was and the temporary file is gone.
enum class AtomicWriteStep { none, open, content, replace };
using AtomicStreamWriter = std::function<bool (juce::OutputStream& out, juce::String& failureReason)>;
bool writeStreamFileAtomically (const juce::File& target, const AtomicStreamWriter& writer, juce::String& failureReason,
                                AtomicWriteStep* failedStep = nullptr);

// The same replacement inside a folder given by an open descriptor (a confined workspace folder):
// making the temporary file, the clean-up of leftovers, the rename and the syncs all work relative
// to that descriptor, so no path is resolved again. name is a plain name in that folder. A new file
// gets newFileMode exactly; with keepExistingMode a regular file being replaced keeps its bits.
// Without replaceExisting an existing target is never replaced: the write fails at the replace step
// with the system's "File exists". The writer and failedStep work as for writeStreamFileAtomically.
struct AtomicFolderTarget
{
    int folderFd = -1;
    std::string name;
    unsigned int newFileMode = 0600;
    bool keepExistingMode = false;
    bool replaceExisting = true;
};
bool writeStreamFileAtomicallyAt (const AtomicFolderTarget& target, const AtomicStreamWriter& writer, juce::String& failureReason,
                                  AtomicWriteStep* failedStep = nullptr);

// A view of a stream that leaves it alone when deleted, for a writer that takes ownership of the
// stream it is given (JUCE's audio format writers) on the stream of writeStreamFileAtomically.
std::unique_ptr<juce::OutputStream> nonOwningStreamView (juce::OutputStream& stream);

// The temporary-file name prefix of a target (".velmora-", the same for every target).
juce::String atomicTemporaryPrefix (const juce::File& target);

// Removes this program's temporary files in a folder that no live writer holds (each holds a lock
// on its own) and that are older than this process, were made by a process that has ended, or are
// more than a minute old. Opening a song calls it for the song's folder, so that a save killed
// between its write and its rename leaves nothing behind once the program has started again.
void removeStaleTemporaryFiles (const juce::File& folder);

// Removes the temporary files that the process `creator` made in folder and no writer holds: an
// export child's, once it has ended however it ended (cancelled, failed, killed). Only this user's
// regular files of the pattern; the folder is not entered through a link. Returns how many went.
int removeTemporaryFilesOfProcess (const juce::File& folder, pid_t creator);

// Removes the temporary files in folder whose making process no longer runs (this process's own
// and those of running processes stay), by the same rules: for a start, in the folders that
// exports wrote into, after a program or its export child was killed. Returns how many went.
int removeTemporaryFilesOfEndedProcesses (const juce::File& folder);

// Test hook, run after the temporary file is written and synced and before it replaces the
// target; returning false fails the write there (a simulated crash or full disk). Pass an
// empty function to remove it. Runs under the write mutex.
using AtomicWriteHook = std::function<bool (const juce::File& temporaryFile)>;
void setAtomicWriteHookForTesting (AtomicWriteHook hook);
