// The user's desktop files (the program's desktop entry and its URL scheme in mimeapps.list) are
// written by the window application only: a self-test or probe run without VELMORA_APPDATA leaves
// them alone. The user's home, data, config and runtime folders are temporary folders of the test.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace desktop_files
{
class DesktopFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = scratch.folder().getChildFile ("home");
        dataHome = scratch.folder().getChildFile ("data");
        configHome = scratch.folder().getChildFile ("config");
        runtime = scratch.folder().getChildFile ("runtime");
        for (const auto& folder : { home, dataHome, configHome, runtime })
            ASSERT_TRUE (folder.createDirectory());
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    }

    // The program started without VELMORA_APPDATA, its user's folders those of the test.
    pid_t start (const std::vector<std::string>& arguments)
    {
        homeText = home.getFullPathName().toStdString();
        dataText = dataHome.getFullPathName().toStdString();
        configText = configHome.getFullPathName().toStdString();
        runtimeText = runtime.getFullPathName().toStdString();
        return velmora::test::startVelmora (arguments, {}, { { "VELMORA_APPDATA", nullptr }, { "HOME", homeText.c_str() },
                                              { "XDG_DATA_HOME", dataText.c_str() }, { "XDG_CONFIG_HOME", configText.c_str() },
                                              { "XDG_RUNTIME_DIR", runtimeText.c_str() } });
    }

    // The desktop files the program would write: the applications folder, its entries and mimeapps.list.
    juce::StringArray desktopFiles() const
    {
        juce::StringArray found;
        const auto applications = dataHome.getChildFile ("applications");
        if (applications.exists())
            found.add (applications.getFullPathName());
        for (const auto& file : applications.findChildFiles (juce::File::findFiles, false))
            found.add (file.getFullPathName());
        if (configHome.getChildFile ("mimeapps.list").exists())
            found.add (configHome.getChildFile ("mimeapps.list").getFullPathName());
        return found;
    }

    velmora::test::ScopedAppData scratch;
    juce::File home, dataHome, configHome, runtime;
    std::string homeText, dataText, configText, runtimeText;
};

TEST_F (DesktopFiles, SelfTestsAndProbesLeaveTheUsersDesktopFilesAlone)
{
    // Self-tests and probes that run in the window application's process, each on an argument
    // that names nothing installed: they end at once with their verdict.
    for (const char* flag : { "--inspect-plugin=No Such Instrument", "--inspect-plugin-ui=No Such Instrument",
                              "--vst-switch-smoke=No Such Instrument|Nor This One" })
    {
        SCOPED_TRACE (flag);
        const auto pid = start ({ flag });
        ASSERT_GT (pid, 0);
        const int status = velmora::test::exitStatusWithin (pid, 60000);
        EXPECT_NE (status, -1) << "it did not end";
        EXPECT_LT (status, 128) << "it ended by a signal";
        EXPECT_TRUE (desktopFiles().isEmpty()) << "it wrote " << desktopFiles().joinIntoString (", ");
    }
}

TEST_F (DesktopFiles, TheWindowApplicationRegistersItsUrlScheme)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";
    const auto pid = start ({});
    ASSERT_GT (pid, 0);
    const bool registered = velmora::test::waitFor ([this] { return desktopFiles().size() >= 3; }, 30000);
    ::kill (pid, SIGTERM);
    EXPECT_NE (velmora::test::exitStatusWithin (pid, 20000), -1);
    ASSERT_TRUE (registered) << "no desktop entry and scheme; found: " << desktopFiles().joinIntoString (", ");
    EXPECT_TRUE (configHome.getChildFile ("mimeapps.list").loadFileAsString().contains ("x-scheme-handler/velmora"));
}
} // namespace desktop_files
