#include "WithoutAnXServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora::test
{
SelfRun runSelfWithoutAnXServer (const std::string& filter, int timeoutSeconds, bool ownXServer)
{
    SelfRun run;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const juce::TemporaryFile output ("without-an-x-server.txt");
    const auto outputPath = output.getFile().getFullPathName().toStdString();

    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (const std::string variable (*v); variable.rfind ("DISPLAY=", 0) != 0 && variable.rfind ("WAYLAND_DISPLAY=", 0) != 0
                                               && variable.rfind ("VELMORA_TEST_WITHOUT_AN_X_SERVER=", 0) != 0)
            variables.push_back (variable);
    int number = 7300;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (number)).exists() || juce::File ("/tmp/.X" + juce::String (number) + "-lock").exists())
        ++number;
    variables.push_back ("DISPLAY=:" + std::to_string (number));
    // A suite labelled gui would otherwise start an X server of its own (OwnXServer.cpp).
    if (! ownXServer)
        variables.push_back ("VELMORA_TEST_WITHOUT_AN_X_SERVER=1");
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);
    auto filterArgument = "--gtest_filter=" + filter;
    char* const argv[] = { const_cast<char*> (self.c_str()), filterArgument.data(), nullptr };

    std::fflush (nullptr);
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int sink = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2 (sink, 1);
        ::dup2 (sink, 2);
        ::execve (argv[0], argv, envp.data());
        ::_exit (127);
    }
    if (child < 0)
        return run;

    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (timeoutSeconds);
    pid_t ended = 0;
    while ((ended = ::waitpid (child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (ended == 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    run.ended = ended == child;
    run.signal = WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    run.output = output.getFile().loadFileAsString();
    return run;
}
} // namespace velmora::test
