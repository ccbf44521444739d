#include "AtomicFile.h"

#include <mutex>

bool writeTextFileAtomically (const juce::File& target, const juce::String& text)
{
    static std::mutex writeMutex;
    const std::lock_guard<std::mutex> lock (writeMutex);

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    bool ok = false;
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.openedOk())
        {
            const auto normalised = text.replace ("\r\n", "\n").replace ("\r", "\n");
            ok = out.writeText (normalised, false, false, nullptr);
            out.flush();
            ok = ok && out.getStatus().wasOk();
        }
    }
    if (ok)
        ok = temp.overwriteTargetFileWithTemporary();
    temp.getFile().deleteFile();
    return ok;
}
