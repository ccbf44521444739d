// Xlib ends the process with exit() once the X server connection breaks; with the handler of
// recordLostDisplayConnection the end still leaves its crash record and crash log entry.

#include "../core/CrashChild.h"
#include "TestAppData.h"

#include "core/CrashHandler.h"
#include "platform/DisplayAccess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

// Xlib last: its macros must not reach other headers.
#include <X11/Xlib.h>

using namespace velmora::test;

TEST_F (AppDataTest, ALostDisplayConnectionLeavesACrashRecord)
{
    const int status = runChild ([] {
        if (! CrashHandler::install())
            ::_exit (3);
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            ::_exit (4);
        recordLostDisplayConnection();
        // The server goes away under the connection; the next round trip fails.
        ::shutdown (ConnectionNumber (display), SHUT_RDWR);
        XSync (display, False);
        ::_exit (5);
    });
    ASSERT_TRUE (WIFEXITED (status)) << status;
    EXPECT_EQ (WEXITSTATUS (status), 1) << "Xlib's own end after its I/O error handler";

    const auto records = appData().getChildFile ("crash-dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
    ASSERT_EQ (records.size(), 1);
    const auto record = records[0].loadFileAsString();
    EXPECT_TRUE (record.contains ("\nEnd without a signal: connection to the X server lost\n")) << record;
    const auto log = appData().getChildFile ("velmora-crash.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("End without a signal: connection to the X server lost")) << log;
}
