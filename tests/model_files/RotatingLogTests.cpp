#include "ProjectFilesTestSupport.h"
#include "core/RotatingFileLogger.h"

#include <thread>

using namespace velmora::test;

namespace
{
class RotatingLogTest : public AppDataTest
{
protected:
    juce::File logFile() const { return appData().getChildFile ("velmora.log"); }

    static void appendBytes (const juce::File& file, juce::int64 count, char fill = 'x')
    {
        juce::FileOutputStream out (file);
        const std::string line (99, fill);
        for (juce::int64 written = 0; written < count; written += 100)
            out << line.c_str() << "\n";
    }
};
} // namespace

TEST_F (RotatingLogTest, MessagesAreWrittenUnchangedWithCrLf)
{
    RotatingFileLogger logger (logFile(), "Velmora Log", RotatingFileLogger::defaultInitialMaxBytes);
    logger.logMessage ("[AudioEngine] started");
    logger.logMessage ("ProjectManager::save: done");

    const auto text = logFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("Velmora Log\r\nLog started: "));
    EXPECT_TRUE (text.endsWith ("[AudioEngine] started\r\nProjectManager::save: done\r\n"));
    EXPECT_EQ (logger.getOldLogFile(), appData().getChildFile ("velmora.log.old"));
}

TEST_F (RotatingLogTest, LargeLogIsTrimmedAtStartToItsLastMegabyteAtALineBoundary)
{
    appendBytes (logFile(), 5 * 1024 * 1024, 'o');
    appendBytes (logFile(), 200 * 1024, 'n');

    RotatingFileLogger logger (logFile(), "Velmora Log", RotatingFileLogger::defaultInitialMaxBytes);
    const auto text = logFile().loadFileAsString();
    EXPECT_LT (logFile().getSize(), 1024 * 1024 + 512);
    EXPECT_GT (logFile().getSize(), 1024 * 1024 - 512);
    EXPECT_TRUE (text.trimStart().startsWith (juce::String::repeatedString ("o", 99) + "\n")); // whole lines only
    EXPECT_TRUE (text.contains (juce::String::repeatedString ("n", 99)));
}

TEST_F (RotatingLogTest, OversizedLogMovesAsideOnTheTwoHundredthMessage)
{
    RotatingFileLogger logger (logFile(), "Velmora Log", RotatingFileLogger::defaultInitialMaxBytes);
    logger.getOldLogFile().replaceWithText ("stale old log");
    appendBytes (logFile(), (juce::int64) (4.1 * 1024 * 1024));
    const auto sizeBefore = logFile().getSize();

    for (int i = 1; i < RotatingFileLogger::checkEveryMessages; ++i)
        logger.logMessage ("message " + juce::String (i));
    EXPECT_GT (logFile().getSize(), sizeBefore);
    EXPECT_EQ (logger.getOldLogFile().loadFileAsString(), "stale old log");

    logger.logMessage ("message 200");
    EXPECT_EQ (logFile().loadFileAsString(), "message 200\r\n");
    const auto old = logger.getOldLogFile().loadFileAsString();
    EXPECT_TRUE (old.endsWith ("message 199\r\n"));
    EXPECT_GT (logger.getOldLogFile().getSize(), sizeBefore);

    // the next check comes 200 messages later, and the fresh log is small anyway
    for (int i = 0; i < 250; ++i)
        logger.logMessage ("after");
    EXPECT_TRUE (logFile().loadFileAsString().startsWith ("message 200\r\n"));
}

TEST_F (RotatingLogTest, AnyThreadMayLogThroughJuceLogger)
{
    auto logger = std::make_unique<RotatingFileLogger> (logFile(), "Velmora Log", RotatingFileLogger::defaultInitialMaxBytes);
    juce::Logger::setCurrentLogger (logger.get());

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t]
        {
            for (int i = 0; i < 300; ++i)
                juce::Logger::writeToLog ("[T" + juce::String (t) + "] line " + juce::String (i));
        });
    for (auto& th : threads)
        th.join();

    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();

    juce::StringArray lines;
    lines.addLines (logFile().loadFileAsString());
    int ours = 0;
    for (const auto& line : lines)
        if (line.startsWith ("[T"))
        {
            ++ours;
            EXPECT_TRUE (line.fromFirstOccurrenceOf ("] line ", false, false).containsOnly ("0123456789")) << line;
        }
    EXPECT_EQ (ours, 1200);
}

TEST (ApplicationLogFile, ExportSmokeTestWithoutAppDataLogsToTheTemporaryFolder)
{
    {
        ScopedEnv noAppData ("VELMORA_APPDATA", nullptr);
        EXPECT_EQ (applicationLogFile (true),
                   juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Velmora-export-smoke.log"));
    }
    ScopedAppData appData;
    EXPECT_EQ (applicationLogFile (true), appData.folder().getChildFile ("velmora.log"));
    EXPECT_EQ (applicationLogFile (false), appData.folder().getChildFile ("velmora.log"));
}
