#include "model/AtomicFile.h"
#include "platform/FileSync.h"

#include <mutex>

namespace
{
std::mutex& writeMutex()
{
    static std::mutex m;
    return m;
}

AtomicWriteHook& testHook()
{
    static AtomicWriteHook hook;
    return hook;
}

bool writeUtf8 (const juce::File& file, const juce::String& text)
{
    juce::FileOutputStream out (file);
    if (out.failedToOpen())
        return false;

    const auto lineFeedsOnly = text.containsChar ('\r') ? text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n')
                                                        : text;
    const bool written = out.writeText (lineFeedsOnly, false, false, nullptr);
    out.flush();
    // flush() ignores a short final write (a full disk): only the size on disk shows it.
    return written && out.getStatus().wasOk() && file.getSize() == (juce::int64) lineFeedsOnly.getNumBytesAsUTF8();
}
} // namespace

void setAtomicWriteHookForTesting (AtomicWriteHook hook)
{
    const std::lock_guard<std::mutex> lock (writeMutex());
    testHook() = std::move (hook);
}

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    const std::lock_guard<std::mutex> lock (writeMutex());

    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temp (target);
    const auto tempFile = temp.getFile();

    // The old file stays untouched until the complete new text is on the storage device.
    bool ok = writeUtf8 (tempFile, text) && syncFileToStorage (tempFile);

    if (ok && testHook())
        ok = testHook() (tempFile);

    if (ok)
        ok = temp.overwriteTargetFileWithTemporary();

    if (ok)
        syncFolderToStorage (target.getParentDirectory()); // makes the rename itself durable

    if (tempFile.exists())
        tempFile.deleteFile();

    return ok;
}
