// A second command-line AI request forwarded to a running editor while its first one runs.
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using AiEnv = std::vector<std::pair<std::string, const char*>>;

pid_t startVelmoraForAi (const std::vector<std::string>& flags, const AiEnv& env)
{
    std::vector<std::string> args { VELMORA_EXECUTABLE };
    args.insert (args.end(), flags.begin(), flags.end());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int sink = ::open ("/dev/null", O_WRONLY);
        ::dup2 (sink, 1);
        ::dup2 (sink, 2);
        for (const auto& [name, value] : env)
            value != nullptr ? ::setenv (name.c_str(), value, 1) : ::unsetenv (name.c_str());
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    return pid;
}

// The parsed JSON of the file once `ready` accepts it, or void after about 10 s.
juce::var waitForAiJson (const juce::File& file, const std::function<bool (const juce::var&)>& ready)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto json = juce::JSON::parse (file.loadFileAsString());
        if (ready (json))
            return json;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return {};
}
} // namespace

TEST (AppProcessExternalAi, SecondRequestWhileOneRunsGetsTheBusyAnswer)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";

    velmora::test::ScopedAppData scratch;
    const auto root = scratch.folder();
    const auto home = root.getChildFile ("home");
    const auto runtime = root.getChildFile ("run");
    home.createDirectory();
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    const auto homeText = home.getFullPathName().toStdString();
    const auto runtimeText = runtime.getFullPathName().toStdString();
    // Forwarding needs the per-user instance, so no VELMORA_APPDATA here.
    const AiEnv env { { "VELMORA_APPDATA", nullptr }, { "HOME", homeText.c_str() }, { "XDG_RUNTIME_DIR", runtimeText.c_str() },
                      { "XDG_DATA_HOME", nullptr }, { "XDG_CONFIG_HOME", nullptr } };

    const auto firstResult = root.getChildFile ("answers/first.json");
    const auto secondResult = root.getChildFile ("answers/second.json");
    // The open settings dialog keeps the first request waiting ("running") for as long as the test needs.
    const pid_t editor = startVelmoraForAi ({ "--settings", "--ai=first prompt", "--ai-result=" + firstResult.getFullPathName().toStdString() }, env);

    const auto socket = runtime.getChildFile ("velmora/Velmora.sock");
    for (int i = 0; i < 200 && ! socket.exists(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    ASSERT_TRUE (socket.exists()) << "the editor did not start listening";
    const auto first = waitForAiJson (firstResult, [] (const juce::var& j) { return j["status"].toString() == "running"; });
    ASSERT_EQ (first["prompt"].toString(), "first prompt") << firstResult.loadFileAsString();

    const pid_t secondStart = startVelmoraForAi ({ "--ai", "second prompt", "--ai-result=" + secondResult.getFullPathName().toStdString() }, env);
    int status = 0;
    ::waitpid (secondStart, &status, 0);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    const auto busy = waitForAiJson (secondResult, [] (const juce::var& j) { return j.isObject(); });
    ASSERT_TRUE (busy.isObject()) << "no answer for the second request";
    EXPECT_EQ (busy["status"].toString(), "busy");
    EXPECT_EQ (busy["prompt"].toString(), "second prompt");
    EXPECT_EQ (busy["note"].toString(), "Another --ai request is still running.");
    EXPECT_EQ (busy.getDynamicObject()->getProperties().size(), 3);

    const auto firstAfter = juce::JSON::parse (firstResult.loadFileAsString());
    EXPECT_EQ (firstAfter["status"].toString(), "running") << "the first request goes on";
    EXPECT_EQ (firstAfter["prompt"].toString(), "first prompt");

    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);
}
