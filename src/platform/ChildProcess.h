#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <sys/types.h>

namespace velmora::platform
{
// A child process started from an argument array (never a shell string), with our own wait
// layer: the exit status comes from waitpid, so a child that a signal killed is reported as
// such and never as a clean exit.
//
// Containment (the Linux stand-in for a kill-on-close job): the child leads its own process
// group, gets SIGKILL when the process that started it dies (PR_SET_PDEATHSIG), and terminate()
// or the destructor kills the whole group, so helpers the child started go with it.
//
// hasEnded() and terminate() make no allocation and take no lock (audio thread allowed);
// the status calls reap the child and are for other threads.
class ChildProcess final
{
public:
    struct Options
    {
        bool ownProcessGroup = true;
        bool killWhenParentDies = true;
        bool nullStdin = true;
        // Standard output goes to our standard error: a worker's chatter never mixes into
        // output that callers parse (the headless tool's JSON).
        bool stdoutToStderr = false;

        // Standard input from this file instead (opened by start(), which fails when it cannot
        // be read). Overrides nullStdin.
        juce::File stdinFile;
        // Descriptors of ours that become the child's standard output / error (for example a
        // pipe's write end or a file we created); -1 keeps the stream as the other options say.
        int stdoutFd = -1;
        enum class Stderr { inherit, toStdout, discard, toFd };
        Stderr stderrMode = Stderr::inherit;
        int stderrFd = -1; // with Stderr::toFd
        // The child's working folder; empty keeps ours. start() fails when it cannot enter it.
        juce::File workingDirectory;
        // arguments[0] without a "/" is looked up in the folders of PATH (in this process,
        // before fork); a name found nowhere fails to start.
        bool searchPath = false;
    };

    enum class StartResult
    {
        started,
        notStarted,     // fork or exec failed
        notContained    // the child could not be put into its group or tied to our life
    };

    struct ExitStatus
    {
        enum class Kind
        {
            running,
            exited,     // ended through exit(); code holds its status
            signalled,  // killed by a signal that terminate() did not send
            unknown     // the status could not be collected
        };

        Kind kind = Kind::running;
        int code = 0;   // exit status, or the code given to terminate() when we killed it
        int signal = 0; // the signal that ended it (also set when terminate() killed it)
        bool terminatedByUs = false;
    };

    ChildProcess() = default;
    // Kills the process group of a child that still runs and reaps it (waits up to 3 s).
    ~ChildProcess();

    // arguments[0] is the program to run (an absolute path, or a bare name with searchPath).
    // error describes a failure.
    StartResult start (const juce::StringArray& arguments, const Options& options, juce::String& error);

    pid_t processId() const noexcept { return pid; }
    bool wasStarted() const noexcept { return pid > 0; }

    // True once the child has ended (a zombie counts). Does not reap.
    bool hasEnded() const noexcept;

    // Kills the child's whole process group with SIGKILL. exitCode is what exitStatus() reports
    // for it afterwards (a terminated process has no exit status of its own on Linux).
    void terminate (int exitCode) noexcept;

    // Waits up to timeoutMs (negative: without limit) for the end and reaps the child.
    bool waitForExit (int timeoutMs);

    // Reaps when ended; Kind::running while it runs.
    ExitStatus exitStatus();

    // The path to execute for another instance of the running program: "/proc/self/exe",
    // which names the running image itself even if its file was replaced or removed.
    static juce::String selfExecutablePath();

    // The running program's file, for display (argv[0]).
    static juce::File runningExecutableFile();

    // The first executable file called name in the folders of PATH, or a non-existent file.
    static juce::File findOnSearchPath (const juce::String& name);

    // Text for a status, such as "exit code 3" or "signal 11 (SEGV)".
    static juce::String describe (const ExitStatus&);

private:
    bool reapIfEnded (bool block);

    pid_t pid = 0;
    int pidFd = -1;
    std::atomic<bool> reaped { false };
    std::atomic<int> requestedExitCode { -1 };
    std::mutex statusMutex;
    int rawStatus = 0;
    bool statusKnown = false;

    JUCE_DECLARE_NON_COPYABLE (ChildProcess)
};
} // namespace velmora::platform
