#include "ai/service/agents/StreamingProcess.h"

#include "ai/service/ChatCompletionHttp.h"
#include "platform/ChildProcess.h"
#include "platform/ContainedCommand.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using velmora::platform::ChildProcess;
using velmora::platform::ContainedCommand;

namespace
{
int openForChild (const juce::File& file, int flags)
{
    return ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
}
} // namespace

StreamingProcess::StreamingProcess()
{
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StreamingProcess::~StreamingProcess()
{
    terminate();
    // The keeper has ended every descendant; the wake-up ends the reader even so.
    if (wakeFd >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] auto written = ::write (wakeFd, &one, sizeof (one));
    }
    if (readerThread.joinable())
        readerThread.join();
    process.reset();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

std::shared_ptr<StreamingProcess> makeStreamingProcess()
{
    return std::make_shared<StreamingProcess>();
}

bool StreamingProcess::start (const juce::StringArray& arguments, bool mergeStandardError, const juce::File& standardInput)
{
    Launch launch;
    launch.arguments = arguments;
    launch.mergeStandardError = mergeStandardError;
    launch.standardInput = standardInput;
    return start (launch);
}

bool StreamingProcess::start (const Launch& launch)
{
    jassert (process == nullptr);
    if (process != nullptr || launch.arguments.isEmpty() || wakeFd < 0)
        return false;

    const auto name = launch.arguments[0];
    const auto program = name.containsChar ('/') ? juce::File (name) : ChildProcess::findOnSearchPath (name);
    if (! program.existsAsFile())
        return false;

    ContainedCommand::Options options;
    options.arguments.push_back (program.getFullPathName().toStdString());
    for (int i = 1; i < launch.arguments.size(); ++i)
        options.arguments.push_back (launch.arguments[i].toStdString());
    options.environment = launch.environment ? *launch.environment : velmora::platform::wholeEnvironment();
    if (launch.mergeStandardError)
        options.errorOutput = ContainedCommand::Options::ErrorOutput::joined;
    else if (launch.standardErrorFd >= 0)
    {
        options.errorOutput = ContainedCommand::Options::ErrorOutput::toDescriptor;
        options.errorFd = launch.standardErrorFd;
    }
    else
        options.errorOutput = ContainedCommand::Options::ErrorOutput::discarded;

    // The keeper takes its own copies of these; ours are closed once it has started.
    const int inputFd = launch.standardInput != juce::File() ? openForChild (launch.standardInput, O_RDONLY) : -1;
    const int folderFd = launch.workingFolder != juce::File() ? openForChild (launch.workingFolder, O_RDONLY | O_DIRECTORY) : -1;
    const bool opened = (launch.standardInput == juce::File() || inputFd >= 0) && (launch.workingFolder == juce::File() || folderFd >= 0);
    options.standardInputFd = inputFd;
    options.workingDirectoryFd = folderFd;

    auto command = std::make_unique<ContainedCommand>();
    std::string error;
    const bool started = opened && command->start (options, error);
    for (const int fd : { inputFd, folderFd })
        if (fd >= 0)
            ::close (fd);
    if (! started)
        return false;

    process = std::move (command);
    readerThread = std::thread ([this] { readOutput(); });
    return true;
}

void StreamingProcess::readOutput()
{
    char buffer[4096];
    for (;;)
    {
        pollfd fds[2] = { { process->outputDescriptor(), POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        const int ready = ::poll (fds, 2, -1);
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents == 0)
            continue;

        const auto n = process->read (buffer, sizeof (buffer));
        if (n < 0)
            break;
        if (n == 0)
            continue;
        const std::lock_guard lock (outputLock);
        output.append (buffer, (size_t) n);
    }
    finished.store (true);
}

juce::MemoryBlock StreamingProcess::takeOutput()
{
    const std::lock_guard lock (outputLock);
    juce::MemoryBlock taken;
    taken.swapWith (output);
    return taken;
}

bool StreamingProcess::isFinished() const
{
    return finished.load() && (process == nullptr || process->hasExited());
}

bool StreamingProcess::waitForExit (int limitMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        if (isFinished())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() - start > limitMs)
            return false;
        juce::Thread::sleep (20);
    }
}

int StreamingProcess::getExitCode()
{
    return process != nullptr && process->hasExited() ? process->exitCode() : 0;
}

bool StreamingProcess::endedBySignal()
{
    return process != nullptr && process->hasExited() && process->endedBySignal();
}

void StreamingProcess::terminate()
{
    if (process != nullptr)
        process->terminate();
}

juce::String takeCompleteUtf8Prefix (juce::MemoryBlock& carry, const juce::MemoryBlock& bytes)
{
    carry.append (bytes.getData(), bytes.getSize());
    const auto* data = static_cast<const unsigned char*> (carry.getData());
    const auto size = carry.getSize();
    if (size == 0)
        return {};

    // Back over continuation bytes to the last lead byte; keep it when its character is incomplete.
    size_t lead = size - 1;
    while (lead > 0 && (data[lead] & 0xc0) == 0x80)
        --lead;
    const unsigned char c = data[lead];
    const size_t length = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
    const size_t cut = size - lead < length ? lead : size;

    auto text = decodeReplyUtf8 (reinterpret_cast<const char*> (data), cut);
    juce::MemoryBlock rest (data + cut, size - cut);
    carry.swapWith (rest);
    return text;
}
