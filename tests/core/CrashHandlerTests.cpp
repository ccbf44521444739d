#include "CrashChild.h"
#include "TestAppData.h"

#include "core/CrashHandler.h"
#include "core/CrashRecovery.h"
#include "platform/FaultGuard.h"

#include <csetjmp>
#include <fcntl.h>
#include <regex>

using namespace velmora::test;

namespace
{
juce::Array<juce::File> crashRecords (const juce::File& appData)
{
    auto files = appData.getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    return files;
}

juce::String crashLogText (const juce::File& appData)
{
    return appData.getChildFile ("velmora-crash.log").loadFileAsString();
}

struct FaultCase
{
    Fault fault;
    int signal;
    const char* name;
};

class CrashRecordTest : public AppDataTest, public ::testing::WithParamInterface<FaultCase>
{
};
} // namespace

TEST_P (CrashRecordTest, FaultLeavesRecordAndCrashLogEntry)
{
    const auto& param = GetParam();
    const auto today = juce::Time::getCurrentTime();

    const int status = runChild ([&] {
        if (! CrashHandler::install())
            ::_exit (3);
        causeFault (param.fault);
    });
    ASSERT_EQ (deathSignal (status), param.signal) << "status " << status;

    const auto records = crashRecords (appData());
    ASSERT_EQ (records.size(), 1);
    const auto record = records[0];
    EXPECT_TRUE (std::regex_match (record.getFileName().toStdString(), std::regex (R"(Velmora-\d{8}-\d{6}\.dmp)")));
    EXPECT_TRUE (record.getFileName().startsWith ("Velmora-" + today.formatted ("%Y%m%d"))
                 || record.getFileName().startsWith ("Velmora-" + juce::Time::getCurrentTime().formatted ("%Y%m%d")));

    const auto text = record.loadFileAsString();
    EXPECT_TRUE (text.contains ("Signal: " + juce::String (param.signal) + " (" + param.name + ")")) << text;
    EXPECT_TRUE (text.contains ("\nBacktrace:\n"));
    EXPECT_TRUE (text.contains ("causeFault") || text.contains ("velmora_tests_core(")) << text;
    // The test program itself is among the loaded modules.
    const auto modules = text.fromFirstOccurrenceOf ("\nLoaded modules:\n", false, false);
    EXPECT_TRUE (modules.contains (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()));

    const auto log = crashLogText (appData());
    EXPECT_TRUE (std::regex_search (log.toStdString(),
                                    std::regex (R"(^==== Crash \d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2}[ap]m ====\r\n)")))
        << log;
    EXPECT_TRUE (log.contains ("\r\nMinidump: " + record.getFullPathName() + "\r\n"));
    EXPECT_FALSE (log.replace ("\r\n", "").contains ("\n")) << "every line ends with CR LF";
    EXPECT_TRUE (log.endsWith ("\r\n\r\n"));
    EXPECT_TRUE (log.contains (today.toString (true, false)) || log.contains (juce::Time::getCurrentTime().toString (true, false)));
}

INSTANTIATE_TEST_SUITE_P (Signals, CrashRecordTest,
                          ::testing::Values (FaultCase { Fault::nullWrite, SIGSEGV, "SIGSEGV" },
                                             FaultCase { Fault::abort, SIGABRT, "SIGABRT" },
                                             FaultCase { Fault::divideByZero, SIGFPE, "SIGFPE" },
                                             FaultCase { Fault::illegalInstruction, SIGILL, "SIGILL" },
                                             FaultCase { Fault::busError, SIGBUS, "SIGBUS" }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A fault names its address; a signal another process sent names the sender instead, since its
// si_addr holds no address.
TEST_F (AppDataTest, SignalSentByAnotherProcessNamesTheSender)
{
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const pid_t child = startChild ([&] {
        if (! CrashHandler::install())
            ::_exit (3);
        (void) ::write (ready[1], "r", 1);
        for (;;)
            ::pause();
    });
    char byte = 0;
    ASSERT_EQ (::read (ready[0], &byte, 1), 1);
    ::close (ready[0]);
    ::close (ready[1]);
    ASSERT_EQ (::kill (child, SIGSEGV), 0);
    ASSERT_EQ (deathSignal (waitForChild (child)), SIGSEGV);

    auto records = crashRecords (appData());
    ASSERT_EQ (records.size(), 1);
    const auto sent = records[0].loadFileAsString();
    EXPECT_TRUE (sent.contains ("\nSignal sent by process " + juce::String ((int) ::getpid()) + "\n")) << sent;
    EXPECT_FALSE (sent.contains ("Fault address")) << sent;
    records[0].deleteFile();

    ASSERT_EQ (deathSignal (runChild ([] {
        if (! CrashHandler::install())
            ::_exit (3);
        causeFault (Fault::nullWrite);
    })), SIGSEGV);
    records = crashRecords (appData());
    ASSERT_EQ (records.size(), 1);
    const auto fault = records[0].loadFileAsString();
    EXPECT_TRUE (fault.contains ("\nFault address: 0x")) << fault;
    EXPECT_FALSE (fault.contains ("Signal sent by process")) << fault;
}

TEST_F (AppDataTest, CrashKeepsTheFourNewestOlderRecords)
{
    const auto folder = appData().getChildFile ("crash-dumps");
    ASSERT_TRUE (folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    juce::StringArray names;
    for (int i = 0; i < 6; ++i)
    {
        // Names sort the other way round from their ages: pruning must go by modification time.
        const auto f = folder.getChildFile ("Velmora-2020010" + juce::String (6 - i) + "-120000.dmp");
        ASSERT_TRUE (f.replaceWithText ("old"));
        f.setLastModificationTime (now - juce::RelativeTime::hours (i + 1));
        names.add (f.getFileName());
    }
    const auto unrelated = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (unrelated.replaceWithText ("keep"));

    const int status = runChild ([] {
        CrashHandler::install();
        causeFault (Fault::nullWrite);
    });
    ASSERT_EQ (deathSignal (status), SIGSEGV);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (folder.getChildFile (names[i]).existsAsFile(), i < 4) << names[i];
    EXPECT_TRUE (unrelated.existsAsFile());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp").size(), 5);
}

TEST_F (AppDataTest, EmergencySaveWritesThePublishedSnapshot)
{
    const auto recovery = appData().getChildFile ("velmora-crash-recovery.vlmx");

    // Nothing published: a good recovery file stays as it is.
    ASSERT_TRUE (recovery.replaceWithText ("{\"version\":1,\"good\":true}"));
    ASSERT_EQ (deathSignal (runChild ([] {
                   CrashHandler::install();
                   CrashRecovery::clearRecoverySnapshot(); // nothing inherited from this test process
                   causeFault (Fault::nullWrite);
               })),
               SIGSEGV);
    EXPECT_EQ (recovery.loadFileAsString(), "{\"version\":1,\"good\":true}");

    ASSERT_EQ (deathSignal (runChild ([] {
                   CrashHandler::install();
                   CrashRecovery::publishRecoverySnapshot ("{\"version\":1,\"latest\":true}\n");
                   causeFault (Fault::abort);
               })),
               SIGABRT);
    EXPECT_EQ (recovery.loadFileAsString(), "{\"version\":1,\"latest\":true}\r\n");
    EXPECT_EQ (appData().findChildFiles (juce::File::findFiles, false, "*tmp*").size(), 0);
}

namespace
{
// A stand-in for a plug-in fault guard: installed after the crash handler, it survives faults
// inside its guarded region and hands every other fault to the handler it replaced.
sigjmp_buf guardJump;
volatile sig_atomic_t guardActive = 0;
struct sigaction guardPrevious {};

void guardHandler (int sig, siginfo_t* info, void* context)
{
    if (guardActive != 0)
    {
        guardActive = 0;
        siglongjmp (guardJump, 1);
    }
    if ((guardPrevious.sa_flags & SA_SIGINFO) != 0)
        guardPrevious.sa_sigaction (sig, info, context);
    else if (guardPrevious.sa_handler != SIG_DFL && guardPrevious.sa_handler != SIG_IGN)
        guardPrevious.sa_handler (sig);
}

const char* earlierHandlerMark = nullptr;

void earlierHandler (int)
{
    const int fd = ::open (earlierHandlerMark, O_WRONLY | O_CREAT, 0600);
    if (fd >= 0)
        ::close (fd);
}
} // namespace

TEST_F (AppDataTest, HandlerChainsWithAFaultGuardInstalledLater)
{
    const auto survived = appData().getChildFile ("survived");
    const auto survivedPath = survived.getFullPathName().toStdString();

    const int status = runChild ([&] {
        CrashHandler::install();

        struct sigaction guard {};
        guard.sa_sigaction = guardHandler;
        guard.sa_flags = SA_SIGINFO;
        sigemptyset (&guard.sa_mask);
        ::sigaction (SIGSEGV, &guard, &guardPrevious);

        if (sigsetjmp (guardJump, 1) == 0)
        {
            guardActive = 1;
            causeFault (Fault::nullWrite);
        }
        juce::File (survivedPath).create();
        causeFault (Fault::nullWrite); // outside the guard: a real crash
    });

    EXPECT_EQ (deathSignal (status), SIGSEGV);
    EXPECT_TRUE (survived.existsAsFile());
    EXPECT_EQ (crashRecords (appData()).size(), 1);
    EXPECT_EQ (crashLogText (appData()).indexOf ("==== Crash "), 0);
    EXPECT_EQ (crashLogText (appData()).lastIndexOf ("==== Crash "), 0);
}

TEST_F (AppDataTest, PluginFaultGuardAndCrashHandlerInEitherOrder)
{
    for (const bool guardFirst : { false, true })
    {
        SCOPED_TRACE (guardFirst ? "fault guard installed first" : "crash handler installed first");
        const auto survived = appData().getChildFile ("survived");
        survived.deleteFile();
        appData().getChildFile ("crash-dumps").deleteRecursively();
        appData().getChildFile ("velmora-crash.log").deleteFile();
        const auto survivedPath = survived.getFullPathName().toStdString();

        const int status = runChild ([&] {
            if (guardFirst)
                FaultGuard::install();
            CrashHandler::install();

            // Contained plug-in faults leave no crash record.
            for (int i = 0; i < 3; ++i)
                if (FaultGuard::call ([] { causeFault (Fault::nullWrite); }))
                    ::_exit (5);
            if (! juce::File (survivedPath).create())
                ::_exit (6);
            causeFault (Fault::divideByZero);
        });

        EXPECT_EQ (deathSignal (status), SIGFPE) << "status " << status;
        EXPECT_TRUE (survived.existsAsFile());
        const auto records = crashRecords (appData());
        ASSERT_EQ (records.size(), 1);
        EXPECT_TRUE (records[0].loadFileAsString().contains ("Signal: 8 (SIGFPE)"));
        const auto log = crashLogText (appData());
        EXPECT_EQ (log.indexOf ("==== Crash "), 0);
        EXPECT_EQ (log.lastIndexOf ("==== Crash "), 0);
    }
}

TEST_F (AppDataTest, HandlerCallsTheHandlerItReplaced)
{
    const auto mark = appData().getChildFile ("earlier-handler-ran").getFullPathName().toStdString();

    const int status = runChild ([&] {
        earlierHandlerMark = mark.c_str();
        ::signal (SIGSEGV, earlierHandler);
        CrashHandler::install();
        causeFault (Fault::nullWrite);
    });

    EXPECT_EQ (deathSignal (status), SIGSEGV);
    EXPECT_TRUE (juce::File (mark).existsAsFile());
    EXPECT_EQ (crashRecords (appData()).size(), 1);
}

TEST_F (AppDataTest, InterruptedRecoveryWritesNeverTruncateTheFile)
{
    const auto recovery = appData().getChildFile ("velmora-crash-recovery.vlmx");
    const juce::String good = "{\"version\":1,\"name\":\"good\"}";
    const auto bigA = "{\"a\":\"" + juce::String::repeatedString ("a", 3 << 20) + "\"}";
    const auto bigB = "{\"b\":\"" + juce::String::repeatedString ("b", 3 << 20) + "\"}";

    struct Interruption
    {
        int signal;
        int delayMs;
    };
    const Interruption cases[] = { { SIGKILL, 5 }, { SIGKILL, 23 }, { SIGKILL, 61 }, { SIGSEGV, 7 }, { SIGSEGV, 37 }, { SIGSEGV, 83 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.signal) + " after " + juce::String (c.delayMs) + " ms");
        ASSERT_TRUE (recovery.replaceWithText (good));

        const pid_t child = startChild ([&] {
            CrashRecovery::clearRecoverySnapshot();
            CrashHandler::install();
            for (int i = 0;; ++i)
                CrashRecovery::writeRecoveryProject ([&] { return (i % 2) == 0 ? bigA : bigB; });
        });
        juce::Thread::sleep (c.delayMs);
        ::kill (child, c.signal);
        EXPECT_EQ (deathSignal (waitForChild (child)), c.signal);

        const auto text = recovery.loadFileAsString();
        EXPECT_TRUE (text == good || text == bigA || text == bigB) << "length " << text.length();
        EXPECT_EQ (CrashRecovery::findCrashRecoveryFile(), recovery);
    }
}

TEST_F (AppDataTest, RecoveryOfferNeedsEightBytesInTheAppDataFolder)
{
    const auto recovery = appData().getChildFile ("velmora-crash-recovery.vlmx");
    struct OfferCase
    {
        const char* content; // nullptr: no file
        bool offered;
    };
    const OfferCase cases[] = { { nullptr, false }, { "", false }, { "1234567", false }, { "12345678", true }, { "{\"version\":1}", true } };

    for (const auto& c : cases)
    {
        recovery.deleteFile();
        if (c.content != nullptr)
            ASSERT_TRUE (recovery.replaceWithText (c.content));

        int calls = 0;
        juce::File offered ("/unset");
        CrashRecovery::offerCrashRecovery ([&] (const juce::File& f) {
            ++calls;
            offered = f;
        });
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (offered, c.offered ? recovery : juce::File()) << (c.content != nullptr ? c.content : "(none)");
    }

    CrashRecovery::offerCrashRecovery (nullptr); // no main editor: nothing happens
}

TEST_F (AppDataTest, EmptyProjectTextWritesNothing)
{
    const auto recovery = appData().getChildFile ("velmora-crash-recovery.vlmx");
    ASSERT_TRUE (recovery.replaceWithText ("{\"version\":1}"));
    EXPECT_FALSE (CrashRecovery::writeRecoveryProject ([] { return juce::String(); }));
    EXPECT_FALSE (CrashRecovery::writeRecoveryProject (nullptr));
    EXPECT_EQ (recovery.loadFileAsString(), "{\"version\":1}");

    EXPECT_TRUE (CrashRecovery::writeRecoveryProject ([] { return juce::String ("{\"version\":2}\n"); }));
    EXPECT_EQ (recovery.loadFileAsString(), "{\"version\":2}\r\n");
    CrashRecovery::clearRecoverySnapshot();
}
