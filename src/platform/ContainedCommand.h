#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// A command whose whole process tree ends with it. A keeper process (a child subreaper,
// PR_SET_CHILD_SUBREAPER) starts the program and adopts every orphaned descendant, so even one
// that left the group with setsid is found: when the program exits, when terminate() is called
// or when we die, the keeper kills all of its descendants, reaps them and exits with the
// program's code.
// The tree is also held by something it cannot kill, for a descendant that kills the keeper
// (same user): this process is a child subreaper, so the orphans come to it, and every process of
// the tree carries a mark in its environment; where the system lets us make one (cgroup v2), the
// tree also has a control group of its own below ours. A descendant may write itself into another
// group (ours is writable by the same user): once the keeper has ended (found by hasExited,
// terminate or the destructor), the group is killed and then every process that carries the mark,
// in whatever group, session or place in the tree, and those that came to us are reaped;
// endAllContainedCommands() does the same for every live command at quit. Standard output (and,
// by default, standard error) goes into one non-blocking pipe that the caller reads; standard input is /dev/null unless a descriptor is given; the
// program's files are private (umask 077). One caller thread for start and the status calls;
// read and waitForOutput may run on one other thread. No allocation after fork.
namespace velmora::platform
{
class ContainedCommand final
{
public:
    struct Options
    {
        std::vector<std::string> arguments;    // arguments[0]: an absolute path
        std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
        int workingDirectoryFd = -1;           // entered with fchdir; -1 keeps ours
        int standardInputFd = -1;              // the program's standard input; -1: /dev/null
        enum class ErrorOutput { joined, discarded, toDescriptor };
        ErrorOutput errorOutput = ErrorOutput::joined;
        int errorFd = -1;                      // with toDescriptor
        // false: no control group even where one could be made (the subreaper road; tests).
        bool useControlGroup = true;
        // The descriptors given here are the caller's (above 2), copied into the keeper by start.
    };

    ContainedCommand() = default;
    // Terminates and reaps a keeper that still runs.
    ~ContainedCommand();
    ContainedCommand (const ContainedCommand&) = delete;
    ContainedCommand& operator= (const ContainedCommand&) = delete;

    bool start (const Options& options, std::string& error);

    // Reads what the pipe holds now into buffer (at most capacity bytes): the count, 0 when
    // nothing is waiting, -1 at the end of the output.
    ssize_t read (char* buffer, size_t capacity);
    // Waits up to timeoutMs for output or its end.
    void waitForOutput (int timeoutMs);
    bool outputEnded() const noexcept { return ended; }
    // The pipe's read end, for a poll that waits on other descriptors too; -1 before start.
    int outputDescriptor() const noexcept { return outputFd; }

    // True once the keeper has exited (and was reaped): the program ended and its tree is gone.
    bool hasExited();
    // Kills the program's whole tree; the exit code then reads 1.
    void terminate();
    // The program's exit code (128 + signal when a signal ended it); 1 after terminate(); 0
    // while it runs or when unknown.
    int exitCode() const noexcept { return code; }
    // The program ended through a signal that terminate() did not send (its code is 128 + it).
    bool endedBySignal() const noexcept { return reaped && ! terminated && code > 128; }

    // How the tree beyond the keeper is held: controlGroup also marks and adopts.
    enum class Hold { none, controlGroup, adoption };
    Hold hold() const noexcept { return holdKind; }

private:
    bool reap (bool block);
    void endTree();

    Hold holdKind = Hold::none;
    std::string groupFolder;   // with controlGroup: the group's folder
    std::string treeMark;      // with adoption: the environment entry every process of the tree carries
    unsigned long treeId = 0;
    pid_t keeper = -1;
    int outputFd = -1;
    bool ended = false;
    bool reaped = false;
    bool terminated = false;
    int code = 0;
};

// Kills what is left of every command that still runs (at quit, after its owners had their chance).
void endAllContainedCommands();

// The environment for a command, built from an allow-list: of our variables only PATH, HOME, USER,
// LOGNAME, SHELL, LANG, LC_*, TERM, TMPDIR, TZ, XDG_RUNTIME_DIR and the extra names (exact, case
// sensitive) are passed; every other one, secrets under any spelling among them, stays behind.
bool isAllowedEnvironmentName (const std::string& name, const std::vector<std::string>& extraNames = {});
std::vector<std::string> allowListedEnvironment (const std::vector<std::string>& extraNames = {});
// Our whole environment, for a program that is trusted with it.
std::vector<std::string> wholeEnvironment();
} // namespace velmora::platform
