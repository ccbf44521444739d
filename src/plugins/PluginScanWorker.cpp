#include "PluginScanWorker.h"

#include "app/core/AppData.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::atomic<int> timeoutMs { 45000 };
std::atomic<int> startCount { 0 };
std::mutex executableMutex;
juce::File workerExecutable;

constexpr int pollMs = 50;
constexpr int killWaitMs = 2000;

// A child started with an argument vector (never through a shell) in its own process group, so
// that a kill takes any process the plug-in started with it. It dies with the parent.
class WorkerProcess
{
public:
    explicit WorkerProcess (const juce::StringArray& args)
    {
        std::vector<std::string> storage;
        for (const auto& a : args)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        const auto parentPid = ::getpid();

        const pid_t child = ::fork();
        if (child < 0)
            return;
        if (child == 0)
        {
            ::setpgid (0, 0);
            ::prctl (PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parentPid)
                ::_exit (127);
            const int devNull = ::open ("/dev/null", O_RDWR);
            if (devNull >= 0)
            {
                ::dup2 (devNull, STDIN_FILENO);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
            }
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }
        ::setpgid (child, child); // also from the parent, so that a kill right after start reaches the group
        pid = child;
    }

    ~WorkerProcess()
    {
        if (pid > 0 && ! reaped)
        {
            kill();
            waitForExit (killWaitMs);
        }
    }

    bool started() const noexcept { return pid > 0; }

    bool isRunning()
    {
        if (pid <= 0 || reaped)
            return false;
        int status = 0;
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == 0)
            return true;
        reaped = true;
        if (r == pid)
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status)
                                           : (WIFSIGNALED (status) ? 128 + WTERMSIG (status) : -1);
        return false;
    }

    void kill()
    {
        if (pid > 0 && ! reaped)
        {
            ::kill (-pid, SIGKILL);
            ::kill (pid, SIGKILL);
        }
    }

    void waitForExit (int ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        while (isRunning() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (5);
    }

    // Real exit status: 0..255 when it exited, 128 + signal when a signal ended it.
    int getExitCode() const noexcept { return exitCode; }

private:
    pid_t pid = -1;
    bool reaped = false;
    int exitCode = -1;
};

juce::File newResultFile()
{
    auto folder = appDataDirectory().getChildFile ("scan-results");
    folder.createDirectory();
    return folder.getChildFile (juce::Uuid().toString().toLowerCase() + ".xml");
}
} // namespace

void setScanWorkerTimeoutMs (int milliseconds)
{
    timeoutMs = juce::jmax (1, milliseconds);
}

int getScanWorkerTimeoutMs() noexcept
{
    return timeoutMs.load();
}

void setScanWorkerExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> guard (executableMutex);
    workerExecutable = executable;
}

juce::File getScanWorkerExecutable()
{
    const std::lock_guard<std::mutex> guard (executableMutex);
    return workerExecutable != juce::File() ? workerExecutable
                                            : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

int getScanWorkerStartCount() noexcept
{
    return startCount.load();
}

std::unique_ptr<juce::XmlElement> runScanWorkerProcess (const juce::String& formatName,
                                                        const juce::String& fileOrIdentifier,
                                                        const juce::String& soundIdentifier,
                                                        const std::function<bool()>& shouldCancel)
{
    const auto resultFile = newResultFile();

    juce::StringArray args { getScanWorkerExecutable().getFullPathName(), "--plugin-scan-worker", formatName,
                             fileOrIdentifier, resultFile.getFullPathName() };
    if (soundIdentifier.isNotEmpty())
        args.add (soundIdentifier);

    WorkerProcess child (args);
    if (! child.started())
        return nullptr;
    ++startCount;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const int limit = getScanWorkerTimeoutMs();
    while (child.isRunning())
    {
        if ((shouldCancel != nullptr && shouldCancel())
            || juce::Time::getMillisecondCounterHiRes() >= start + limit)
        {
            child.kill();
            child.waitForExit (killWaitMs);
            resultFile.deleteFile();
            return nullptr;
        }
        juce::Thread::sleep (pollMs);
    }

    std::unique_ptr<juce::XmlElement> result;
    if (child.getExitCode() == 0 && resultFile.existsAsFile())
        result = juce::parseXML (resultFile);
    resultFile.deleteFile();
    return result;
}

// --- Child --------------------------------------------------------------------------------------

int runPluginScanWorker (const juce::StringArray& arguments)
{
    const int k = arguments.indexOf ("--plugin-scan-worker");
    if (k < 0 || arguments.size() < k + 4)
        return ScanWorkerExit::badArguments;

    const auto formatName = arguments[k + 1];
    const auto fileOrIdentifier = arguments[k + 2];
    const juce::File resultFile (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[k + 3]));
    const auto soundIdentifier = arguments.size() > k + 4 ? arguments[k + 4] : juce::String();

    PluginHost host (false);
    juce::XmlElement root ("SCANRESULT");

    for (auto* format : host.formatManager.getFormats())
    {
        if (format->getName() != formatName)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, fileOrIdentifier);
        for (const auto* description : found)
        {
            if (auto xml = description->createXml())
                root.addChildElement (xml.release());

            if (soundIdentifier.isNotEmpty() && soundIdentifier == description->createIdentifierString())
            {
                const auto list = listSoundsForDescription (host.formatManager, *description);
                if (list.available)
                {
                    auto* sounds = root.createNewChildElement ("SOUNDS");
                    sounds->setAttribute ("parameter", list.fromParameter ? "1" : "0");
                    sounds->setAttribute ("label", list.sourceLabel);
                    for (const auto& name : list.names)
                        sounds->createNewChildElement ("SOUND")->setAttribute ("name", name);
                }
            }
        }
    }

    return writeXmlAtomically (root, resultFile) ? ScanWorkerExit::ok : ScanWorkerExit::resultNotWritten;
}

int runPluginScanWorker (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    tokens.removeEmptyStrings();
    for (auto& t : tokens)
        t = t.unquoted();
    return runPluginScanWorker (tokens);
}
