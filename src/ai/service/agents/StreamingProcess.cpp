#include "ai/service/agents/StreamingProcess.h"

#include "ai/service/ChatCompletionHttp.h"
#include "platform/ChildProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using velmora::platform::ChildProcess;

StreamingProcess::StreamingProcess()
{
    wakeFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StreamingProcess::~StreamingProcess()
{
    terminate();
    // A grandchild that left the group may still hold the pipe: the wake-up ends the reader anyway.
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

    int pipeFds[2] = { -1, -1 };
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return false;

    ChildProcess::Options options;
    options.nullStdin = true;
    options.stdinFile = launch.standardInput;
    options.stdoutFd = pipeFds[1];
    options.workingDirectory = launch.workingFolder;
    options.searchPath = true;
    if (launch.mergeStandardError)
        options.stderrMode = ChildProcess::Options::Stderr::toStdout;
    else if (launch.standardErrorFd >= 0)
    {
        options.stderrMode = ChildProcess::Options::Stderr::toFd;
        options.stderrFd = launch.standardErrorFd;
    }
    else
        options.stderrMode = ChildProcess::Options::Stderr::discard;

    auto child = std::make_unique<ChildProcess>();
    juce::String error;
    const auto started = child->start (launch.arguments, options, error);
    ::close (pipeFds[1]);

    if (started != ChildProcess::StartResult::started)
    {
        ::close (pipeFds[0]);
        return false;
    }

    process = std::move (child);
    const int readFd = pipeFds[0];
    readerThread = std::thread ([this, readFd] { readOutput (readFd); });
    return true;
}

void StreamingProcess::readOutput (int readFd)
{
    char buffer[4096];
    for (;;)
    {
        pollfd fds[2] = { { readFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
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

        const auto n = ::read (readFd, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const std::lock_guard lock (outputLock);
        output.append (buffer, (size_t) n);
    }
    ::close (readFd);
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
    return finished.load() && (process == nullptr || process->hasEnded());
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
    if (process == nullptr)
        return 0;
    const auto status = process->exitStatus();
    using Kind = ChildProcess::ExitStatus::Kind;
    if (status.kind == Kind::exited)
        return status.code;
    if (status.kind == Kind::signalled)
        return 128 + status.signal;
    return 0;
}

bool StreamingProcess::endedBySignal()
{
    return process != nullptr && process->exitStatus().kind == ChildProcess::ExitStatus::Kind::signalled;
}

void StreamingProcess::terminate()
{
    if (process != nullptr && process->wasStarted())
        process->terminate (1);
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
