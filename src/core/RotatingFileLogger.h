#pragma once

#include <juce_core/juce_core.h>

// The program's log (velmora.log): JUCE's FileLogger, trimmed once at start to its last
// maxInitialFileSizeBytes, and moved aside to "<name>.old" when it has grown past 4 MiB.
// Install it with juce::Logger::setCurrentLogger; any thread may then log through
// juce::Logger::writeToLog. Each message is written unchanged followed by CR LF; components put
// their own prefix ("[AudioEngine] ", "ProjectManager::save: ") at the start of the message.
class RotatingFileLogger final : public juce::FileLogger
{
public:
    static constexpr juce::int64 rotateAboveBytes = 4 * 1024 * 1024;
    static constexpr int checkEveryMessages = 200;       // the size check costs a file-system call
    static constexpr juce::int64 defaultInitialMaxBytes = 1024 * 1024;

    RotatingFileLogger (const juce::File& file, const juce::String& welcomeMessage,
                        juce::int64 maxInitialFileSizeBytes);

    void logMessage (const juce::String& message) override;

    // The rotated file: the log file's name with ".old" appended (velmora.log.old).
    juce::File getOldLogFile() const;

private:
    juce::CriticalSection rotationLock;
    int messageCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotatingFileLogger)
};

// Where the window application logs: velmora.log in the application-data folder; for the export
// self-test without VELMORA_APPDATA, Velmora-export-smoke.log in the temporary folder.
juce::File applicationLogFile (bool exportSmokeTest);
