#include "core/RotatingFileLogger.h"
#include "core/AppData.h"

namespace
{
// FileLogger creates the file (and, when it trims, replaces it) with the default mode: the file is
// made private before it opens it and again after.
const juce::File& privateLogFile (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    makePrivateFile (file);
    return file;
}
} // namespace

RotatingFileLogger::RotatingFileLogger (const juce::File& file, const juce::String& welcomeMessage,
                                        juce::int64 maxInitialFileSizeBytes)
    : juce::FileLogger (privateLogFile (file), welcomeMessage, maxInitialFileSizeBytes)
{
    makePrivateFile (file);
}

juce::File RotatingFileLogger::getOldLogFile() const
{
    const auto& file = getLogFile();
    return file.getSiblingFile (file.getFileName() + ".old");
}

void RotatingFileLogger::logMessage (const juce::String& message)
{
    {
        const juce::ScopedLock lock (rotationLock);

        if (++messageCounter >= checkEveryMessages)
        {
            messageCounter = 0;
            const auto& file = getLogFile();

            if (file.getSize() > rotateAboveBytes)
            {
                // Failures are silent: the file keeps growing until a later check succeeds.
                const auto old = getOldLogFile();
                old.deleteFile();
                if (file.moveFileTo (old))
                    makePrivateFile (file); // the next message appends to a new private file
            }
        }
    }

    // Opens, appends and closes under FileLogger's own lock, so after a move it starts a new file.
    juce::FileLogger::logMessage (message);
}

juce::File applicationLogFile (bool exportSmokeTest)
{
    if (exportSmokeTest && juce::SystemStats::getEnvironmentVariable ("VELMORA_APPDATA", {}).isEmpty())
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Velmora-export-smoke.log");

    return appDataDirectory().getChildFile ("velmora.log");
}
