#include "PluginScanWorker.h"
#include "core/XmlReader.h"

#include "core/AppData.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include "platform/ChildProcess.h"

#include <cstdio>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace
{
std::atomic<int> timeoutMs { 45000 };
std::atomic<int> startCount { 0 };
std::mutex executableMutex;
juce::File workerExecutable;

constexpr int pollMs = 50;
constexpr int killWaitMs = 2000;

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
                                            : juce::File (velmora::platform::ChildProcess::selfExecutablePath());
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

    // An argument vector, never a shell string; the child leads its own process group (a kill
    // takes whatever the plug-in started) and dies with this process.
    velmora::platform::ChildProcess child;
    juce::String error;
    if (child.start (args, {}, error) != velmora::platform::ChildProcess::StartResult::started)
    {
        juce::Logger::writeToLog ("runScanWorkerProcess: could not start the scan worker: " + error);
        return nullptr;
    }
    ++startCount;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const int limit = getScanWorkerTimeoutMs();
    while (! child.hasEnded())
    {
        if ((shouldCancel != nullptr && shouldCancel())
            || juce::Time::getMillisecondCounterHiRes() >= start + limit)
        {
            child.terminate (-1);
            child.waitForExit (killWaitMs);
            resultFile.deleteFile();
            return nullptr;
        }
        juce::Thread::sleep (pollMs);
    }

    // A plug-in fault ends the child by a signal: that is never a clean exit.
    const auto status = child.exitStatus();
    const bool clean = status.kind == velmora::platform::ChildProcess::ExitStatus::Kind::exited && status.code == 0;

    std::unique_ptr<juce::XmlElement> result;
    if (clean && resultFile.existsAsFile())
        result = XmlReader::parseFile (resultFile).root;
    resultFile.deleteFile();
    return result;
}

// --- Child --------------------------------------------------------------------------------------

namespace
{
// Crashing plug-ins are expected here: a fault ends the worker without a core image (which the
// system's collector would file as a crash of the editor), like the audio worker. And what a
// plug-in prints goes to standard error, so that it can never mix into the standard output of
// the program that started the scan (the headless tool answers there in JSON).
void prepareScanWorkerProcess()
{
    const rlimit noCore { 0, 0 };
    ::setrlimit (RLIMIT_CORE, &noCore);

    std::fflush (stdout);
    std::cout.flush();
    ::dup2 (STDERR_FILENO, STDOUT_FILENO);
}
} // namespace

int runPluginScanWorker (const juce::StringArray& arguments)
{
    const int k = arguments.indexOf ("--plugin-scan-worker");
    if (k < 0 || arguments.size() < k + 4)
        return ScanWorkerExit::badArguments;

    const auto formatName = arguments[k + 1];
    const auto fileOrIdentifier = arguments[k + 2];
    const juce::File resultFile (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[k + 3]));
    const auto soundIdentifier = arguments.size() > k + 4 ? arguments[k + 4] : juce::String();

    prepareScanWorkerProcess();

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
                // The file was just described from the command line: the child's host knows it
                // now, so its loader accepts it wherever it lies.
                host.knownPlugins.addType (*description);
                const auto list = listSoundsForDescription (host, *description);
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
