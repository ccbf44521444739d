#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <sys/types.h>

// Opens a record or log file without waiting and only when it is a regular file: whatever stands
// at the path (a FIFO with no reader, a device, a folder, a link) never holds the caller up and is
// never written. The open adds O_NONBLOCK, O_NOFOLLOW and O_CLOEXEC to flags, checks what was
// opened with fstat and clears O_NONBLOCK again (unless the caller asked for it); -1 when the path
// cannot be opened or is no regular file (errno: the open's, EISDIR for a folder, EINVAL otherwise). Async-signal-safe (open, fstat, fcntl, close
// only): the crash handler and the quit watchdog use it.
namespace velmora::platform
{
int openRegularFile (const char* path, int flags, mode_t mode = 0600) noexcept;
int openRegularFileAt (int folderFd, const char* name, int flags, mode_t mode = 0600) noexcept;

// What stands at a path when it is no regular file, as a message names it: "a named pipe",
// "a socket", "a character device", "a block device", "a folder", "a symbolic link"; null for a
// regular file.
const char* kindOfNonRegular (mode_t mode) noexcept;

// Every read of a file that a user, a song, a template, a drop, a recent list or the command line
// names goes through the calls below. A symbolic link counts by what it points to. What is no
// regular file is refused at once without being opened (a device is never opened, a FIFO never
// waited on), its reason "not a regular file (a named pipe)" and so on; a missing file's reason is
// "the file does not exist"; a file that cannot be opened gives "it cannot be opened (<system
// message>)".

// The reason the file cannot be read as a regular file, found without opening it; empty when it is one.
juce::String regularFileRefusal (const juce::File& file);

// True when something stands at the path (a link counts by its target) that is no regular file.
bool isNoRegularFile (const juce::File& file);

// True when a folder stands at the path (a link counts by its target). juce::File::isDirectory says
// so of a socket too (its mode shares the folder's bit), and existsAsFile denies a socket.
bool isFolder (const juce::File& file);

// A stream over the file opened for reading, or null with reason set. The stream reads the
// descriptor that was checked, so that a path replaced after the check is not read instead.
std::unique_ptr<juce::InputStream> openRegularFileStream (const juce::File& file, juce::String& reason);

// The whole file into bytes (at most maxBytes; a larger file gives "it is too large (more than <n> bytes)"),
// followed by padding zero bytes that are not counted in textSize. Empty on success, else the reason
// with bytes empty.
juce::String readRegularFile (const juce::File& file, juce::MemoryBlock& bytes, size_t& textSize,
                              juce::int64 maxBytes = std::numeric_limits<juce::int64>::max(), size_t padding = 0);
} // namespace velmora::platform
