#include "ProgramRuns.h"
#include "TopLevelWindows.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test
{
pid_t startVelmora (const std::vector<std::string>& arguments, const juce::File& appData,
                    const std::vector<std::pair<std::string, const char*>>& environment, const juce::File& workingFolder,
                    const juce::File& output)
{
    const auto appDataText = appData.getFullPathName().toStdString();
    const auto outputText = output == juce::File() ? std::string ("/dev/null") : output.getFullPathName().toStdString();
    const auto folderText = workingFolder.getFullPathName().toStdString();
    std::vector<std::string> args { VELMORA_EXECUTABLE };
    args.insert (args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int sink = ::open (outputText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (sink, 1);
        ::dup2 (sink, 2);
        ::setenv ("VELMORA_APPDATA", appDataText.c_str(), 1);
        for (const auto& [name, value] : environment)
            value != nullptr ? ::setenv (name.c_str(), value, 1) : ::unsetenv (name.c_str());
        if (! folderText.empty() && ::chdir (folderText.c_str()) != 0)
            ::_exit (127);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }
    return pid;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs, int stepMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (stepMs));
    }
    return true;
}
int exitStatusWithin (pid_t pid, int timeoutMs)
{
    int status = 0;
    if (waitFor ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs, 5))
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return -1;
}

juce::String logSince (const juce::File& log, juce::int64 offset)
{
    juce::FileInputStream in (log);
    if (! in.openedOk() || ! in.setPosition (offset))
        return {};
    return in.readEntireStreamAsString();
}

std::string commandOutput (const juce::String& command)
{
    std::string text;
    if (auto* pipe = ::popen ((command + " 2> /dev/null").toRawUTF8(), "r"))
    {
        char buffer[512];
        while (std::fgets (buffer, sizeof (buffer), pipe) != nullptr)
            text += buffer;
        ::pclose (pipe);
    }
    return text;
}

bool runQuietly (const std::string& command) { return std::system ((command + " > /dev/null 2>&1").c_str()) == 0; }

juce::Rectangle<int> screenBoundsOf (const std::string& window)
{
    juce::Rectangle<int> bounds;
    for (const auto& line : juce::StringArray::fromLines (commandOutput ("xwininfo -id " + window)))
    {
        const auto value = line.fromFirstOccurrenceOf (":", false, false).getIntValue();
        if (line.contains ("Absolute upper-left X:"))
            bounds.setX (value);
        else if (line.contains ("Absolute upper-left Y:"))
            bounds.setY (value);
        else if (line.trim().startsWith ("Width:"))
            bounds.setWidth (value);
        else if (line.trim().startsWith ("Height:"))
            bounds.setHeight (value);
    }
    return bounds;
}

void saveScreen (const juce::String& name, int width, int height)
{
    const auto pixels = screenPixels (0, 0, width, height);
    if (pixels.size() != (size_t) width * height)
        return;
    juce::Image picture (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (pixels[(size_t) (y * width + x)] & 0xffffffu))));
    auto folder = juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots");
    folder.createDirectory();
    auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (picture, out);
}
} // namespace velmora::test
