#include "platform/ContainedCommand.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace velmora::platform
{
namespace
{
// The parent pid from /proc/<pid>/stat (the field after the closing parenthesis and state), or -1.
// Async-signal-safe.
pid_t keeperParentOf (const char* pidText)
{
    char path[64] = "/proc/";
    size_t length = 6;
    for (const char* c = pidText; *c != 0 && length < 40; ++c)
        path[length++] = *c;
    const char suffix[] = "/stat";
    for (size_t i = 0; i < sizeof (suffix); ++i)
        path[length++] = suffix[i];

    const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    const auto got = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (got <= 0)
        return -1;
    text[got] = 0;
    char* close = nullptr;
    for (char* c = text; *c != 0; ++c)
        if (*c == ')')
            close = c;
    if (close == nullptr || close[1] != ' ' || close[2] == 0 || close[3] != ' ')
        return -1;
    pid_t parent = 0;
    for (char* c = close + 4; *c >= '0' && *c <= '9'; ++c)
        parent = parent * 10 + (*c - '0');
    return parent;
}

// Kills every child of this process until none is left; orphans of killed children are ours
// again (subreaper) and go in the next round. Async-signal-safe.
void keeperKillDescendants()
{
    const pid_t self = ::getpid();
    for (;;)
    {
        const int proc = ::open ("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc >= 0)
        {
            char buffer[8192];
            for (;;)
            {
                const auto got = ::syscall (SYS_getdents64, proc, buffer, sizeof (buffer));
                if (got <= 0)
                    break;
                for (long offset = 0; offset < got;)
                {
                    // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name
                    unsigned short recordLength = 0;
                    std::memcpy (&recordLength, buffer + offset + 16, sizeof (recordLength));
                    const char* name = buffer + offset + 19;
                    if (name[0] >= '1' && name[0] <= '9' && keeperParentOf (name) == self)
                    {
                        pid_t child = 0;
                        for (const char* c = name; *c >= '0' && *c <= '9'; ++c)
                            child = child * 10 + (*c - '0');
                        ::kill (child, SIGKILL);
                    }
                    offset += recordLength;
                }
            }
            ::close (proc);
        }
        int status = 0;
        pid_t reapedPid = 0;
        while ((reapedPid = ::waitpid (-1, &status, WNOHANG)) > 0)
        {
        }
        if (reapedPid < 0 && errno == ECHILD)
            return;
        const timespec pause { 0, 2000000 };
        ::nanosleep (&pause, nullptr);
    }
}

// --- The tree's hold beyond the keeper ---------------------------------------------------------

std::string readSmallFile (const std::string& path)
{
    std::string text;
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;)
    {
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append (buffer, (size_t) got);
    }
    ::close (fd);
    return text;
}

bool writeSmallFile (const std::string& path, const std::string& text)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t written = -1;
    do
        written = ::write (fd, text.data(), text.size());
    while (written < 0 && errno == EINTR);
    ::close (fd);
    return written == (ssize_t) text.size();
}

// Our own cgroup v2 folder when we may make groups in it, else empty.
std::string ownControlGroupFolder()
{
    std::string relative;
    {
        const auto text = readSmallFile ("/proc/self/cgroup");
        for (size_t start = 0; start < text.size();)
        {
            auto end = text.find ('\n', start);
            if (end == std::string::npos)
                end = text.size();
            if (text.compare (start, 3, "0::") == 0)
                relative = text.substr (start + 3, end - start - 3);
            start = end + 1;
        }
    }
    if (relative.empty() || relative.find ("/..") != std::string::npos)
        return {};

    // mountinfo: id parent major:minor root mount-point options ... - type source options
    std::string mountPoint, mountRoot;
    const auto mounts = readSmallFile ("/proc/self/mountinfo");
    for (size_t start = 0; start < mounts.size() && mountPoint.empty();)
    {
        auto end = mounts.find ('\n', start);
        if (end == std::string::npos)
            end = mounts.size();
        const auto line = mounts.substr (start, end - start);
        start = end + 1;
        const auto separator = line.find (" - ");
        if (separator == std::string::npos || line.compare (separator + 3, 8, "cgroup2 ") != 0)
            continue;
        std::vector<std::string> fields;
        for (size_t at = 0; at < separator && fields.size() < 5;)
        {
            const auto space = line.find (' ', at);
            fields.push_back (line.substr (at, std::min (space, separator) - at));
            at = space == std::string::npos ? separator : space + 1;
        }
        if (fields.size() == 5 && fields[4].find ('\\') == std::string::npos)
        {
            mountRoot = fields[3];
            mountPoint = fields[4];
        }
    }
    if (mountPoint.empty())
        return {};
    if (mountRoot != "/")
    {
        if (relative.compare (0, mountRoot.size(), mountRoot) != 0)
            return {};
        relative = relative.substr (mountRoot.size());
    }
    auto folder = mountPoint + relative;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (::access ((folder + "/cgroup.procs").c_str(), W_OK) != 0 || ::access (folder.c_str(), W_OK) != 0)
        return {};
    return folder;
}

std::atomic<unsigned long> treeCounter { 0 };

// Removes the empty groups that runs of ours which died without cleaning up left behind (the
// keeper ended their trees; a group that still holds processes stays).
void removeLeftGroups (const std::string& parent)
{
    if (DIR* folder = ::opendir (parent.c_str()))
    {
        while (const auto* entry = ::readdir (folder))
        {
            const std::string name (entry->d_name);
            if (name.rfind ("velmora-", 0) != 0)
                continue;
            const auto owner = (pid_t) std::atol (name.c_str() + 8);
            if (owner > 0 && owner != ::getpid() && ::kill (owner, 0) != 0 && errno == ESRCH)
                ::rmdir ((parent + "/" + name).c_str());
        }
        ::closedir (folder);
    }
}

// A new, empty group below ours, or empty.
std::string makeControlGroup (unsigned long id)
{
    static const std::string parent = []
    {
        auto folder = ownControlGroupFolder();
        if (! folder.empty())
            removeLeftGroups (folder);
        return folder;
    }();
    if (parent.empty())
        return {};
    const auto folder = parent + "/velmora-" + std::to_string (::getpid()) + "-" + std::to_string (id);
    if (::mkdir (folder.c_str(), 0700) != 0)
        return {};
    return folder;
}

// Kills every process in the group, waits (up to 2 s) until it is empty and removes it.
void killControlGroup (const std::string& folder)
{
    if (folder.empty())
        return;
    const bool killed = writeSmallFile (folder + "/cgroup.kill", "1");
    for (int round = 0; round < 400; ++round)
    {
        // Exiting processes keep the group populated a little longer than they are listed.
        const auto procs = readSmallFile (folder + "/cgroup.procs");
        if (procs.find_first_of ("0123456789") == std::string::npos
            && readSmallFile (folder + "/cgroup.events").find ("populated 1") == std::string::npos
            && (::rmdir (folder.c_str()) == 0 || errno == ENOENT))
            return;
        if (! killed)
        {
            // Without cgroup.kill: each listed process, round after round (new ones are caught next).
            for (size_t at = 0; at < procs.size();)
            {
                const auto end = procs.find ('\n', at);
                const auto pid = std::atoi (procs.c_str() + at);
                if (pid > 0)
                    ::kill ((pid_t) pid, SIGKILL);
                at = end == std::string::npos ? procs.size() : end + 1;
            }
        }
        const timespec pause { 0, 5000000 };
        ::nanosleep (&pause, nullptr);
    }
    ::rmdir (folder.c_str());
}

// The parent pid of a process from /proc/<pid>/stat, or -1.
pid_t parentOf (pid_t pid)
{
    const auto text = readSmallFile ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = text.rfind (')');
    if (close == std::string::npos || close + 4 >= text.size())
        return -1;
    return (pid_t) std::atol (text.c_str() + close + 4);
}

bool environmentHolds (pid_t pid, const std::string& entry)
{
    const auto text = readSmallFile ("/proc/" + std::to_string (pid) + "/environ");
    for (size_t at = 0; at < text.size();)
    {
        auto end = text.find ('\0', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare (at, end - at, entry) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

bool endedUnreaped (pid_t pid)
{
    const auto text = readSmallFile ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = text.rfind (')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Kills every process that carries the tree's mark wherever it is (whatever its group, session or
// parent), round after round until none is left (new ones inherit the mark), and reaps those that
// came to us. A descendant may have moved itself into another control group and killed the keeper;
// its own descendants then come to us (a subreaper) as their parents die.
void killMarkedTree (const std::string& mark)
{
    if (mark.empty())
        return;
    const pid_t self = ::getpid();
    std::vector<pid_t> killed;
    for (int round = 0; round < 1000; ++round)
    {
        std::vector<pid_t> marked;
        if (DIR* proc = ::opendir ("/proc"))
        {
            while (const auto* entry = ::readdir (proc))
            {
                const auto pid = (pid_t) std::atol (entry->d_name);
                if (pid > 0 && pid != self && environmentHolds (pid, mark) && ! endedUnreaped (pid))
                    marked.push_back (pid);
            }
            ::closedir (proc);
        }
        if (marked.empty())
            break;
        for (const auto pid : marked)
            ::kill (pid, SIGKILL);
        killed.insert (killed.end(), marked.begin(), marked.end());
        const timespec pause { 0, 1000000 };
        ::nanosleep (&pause, nullptr);
    }

    // Each killed process ends as a zombie of its parent; those whose parent died first are ours.
    for (const auto pid : killed)
    {
        for (int waited = 0; waited < 2000; ++waited)
        {
            const auto parent = parentOf (pid);
            if (parent <= 0)
                break;
            if (parent == self)
            {
                while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR) {}
                break;
            }
            if (endedUnreaped (pid) && parent != 1)
                break; // its (dying) parent or the adopting one reaps it
            const timespec pause { 0, 1000000 };
            ::nanosleep (&pause, nullptr);
        }
    }
}

// Every tree whose keeper was started and whose end has not yet been seen to.
struct LiveTree
{
    unsigned long id;
    std::string groupFolder, mark;
};
std::mutex liveTreesLock;
std::vector<LiveTree> liveTrees;

void forgetTree (unsigned long id)
{
    const std::lock_guard lock (liveTreesLock);
    liveTrees.erase (std::remove_if (liveTrees.begin(), liveTrees.end(), [id] (const LiveTree& t) { return t.id == id; }),
                     liveTrees.end());
}

// Closes every descriptor from 3 up except the two kept ones (either may be -1).
void keeperCloseOthers (int keepA, int keepB)
{
    if (keepA > keepB)
    {
        const int swap = keepA;
        keepA = keepB;
        keepB = swap;
    }
    unsigned int from = 3;
    for (const int keep : { keepA, keepB })
    {
        if (keep < 3)
            continue;
        if ((unsigned int) keep > from)
            ::syscall (SYS_close_range, from, (unsigned int) keep - 1, 0u);
        from = (unsigned int) keep + 1;
    }
    ::syscall (SYS_close_range, from, ~0u, 0u);
}

// Standard input, output and error of the program, set up in the keeper (which never uses its
// own) so the program inherits them. The sources are above 2. Async-signal-safe.
bool keeperSetUpStreams (int inputFd, int outputWrite, ContainedCommand::Options::ErrorOutput errorOutput, int errorFd)
{
    using ErrorOutput = ContainedCommand::Options::ErrorOutput;
    const int input = inputFd >= 0 ? inputFd : ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::dup2 (input, 0) < 0 || ::dup2 (outputWrite, 1) < 0)
        return false;
    const int error = errorOutput == ErrorOutput::joined      ? outputWrite
                      : errorOutput == ErrorOutput::discarded ? ::open ("/dev/null", O_WRONLY | O_CLOEXEC)
                                                              : errorFd;
    return error >= 0 && ::dup2 (error, 2) >= 0;
}

[[noreturn]] void runKeeper (pid_t parent, char* const* argv, char* const* envp, int workingFd, int outputWrite,
                             int inputFd, ContainedCommand::Options::ErrorOutput errorOutput, int errorFd, int goFd)
{
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::_exit (1);
    // The program starts once the parent has put us where the tree is held (one byte; none when
    // the parent died meanwhile).
    char go = 0;
    ssize_t got = 0;
    do
        got = ::read (goFd, &go, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        ::_exit (1);
    ::close (goFd);
    ::prctl (PR_SET_CHILD_SUBREAPER, 1);
    ::setpgid (0, 0);
    if (! keeperSetUpStreams (inputFd, outputWrite, errorOutput, errorFd))
        ::_exit (127);
    keeperCloseOthers (workingFd, -1);

    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction (SIGCHLD, &defaultAction, nullptr);

    const pid_t program = ::fork();
    if (program < 0)
        ::_exit (127);
    if (program == 0)
    {
        sigset_t none;
        ::sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        ::sigaction (SIGTERM, &defaultAction, nullptr);
        ::sigaction (SIGPIPE, &defaultAction, nullptr);
        if (workingFd >= 0 && ::fchdir (workingFd) != 0)
            ::_exit (127);
        ::umask (077);
        ::syscall (SYS_close_range, 3u, ~0u, 0u);
        ::execve (argv[0], argv, envp);
        ::_exit (127);
    }
    // Only the program and its descendants hold the streams now.
    ::close (0);
    ::close (1);
    ::close (2);

    sigset_t waited;
    ::sigemptyset (&waited);
    ::sigaddset (&waited, SIGTERM);
    ::sigaddset (&waited, SIGCHLD);
    for (;;)
    {
        const timespec tick { 0, 100000000 };
        siginfo_t info {};
        const int signal = ::sigtimedwait (&waited, &info, &tick);
        if (signal == SIGTERM)
        {
            ::kill (program, SIGKILL);
            keeperKillDescendants();
            ::_exit (1);
        }
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid (-1, &status, WNOHANG)) > 0)
        {
            if (ended != program)
                continue;
            // The program is done: whatever it left running goes with it.
            keeperKillDescendants();
            ::_exit (WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status));
        }
    }
}
} // namespace

bool isAllowedEnvironmentName (const std::string& name, const std::vector<std::string>& extraNames)
{
    static const char* const base[] { "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "TERM", "TMPDIR", "TZ",
                                      "XDG_RUNTIME_DIR" };
    for (const auto* allowed : base)
        if (name == allowed)
            return true;
    if (name.rfind ("LC_", 0) == 0 && name.size() > 3)
        return true;
    return std::find (extraNames.begin(), extraNames.end(), name) != extraNames.end();
}

std::vector<std::string> allowListedEnvironment (const std::vector<std::string>& extraNames)
{
    std::vector<std::string> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto equals = text.find ('=');
        if (equals != std::string::npos && isAllowedEnvironmentName (text.substr (0, equals), extraNames))
            kept.push_back (text);
    }
    return kept;
}

std::vector<std::string> wholeEnvironment()
{
    std::vector<std::string> all;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        all.emplace_back (*entry);
    return all;
}

void endAllContainedCommands()
{
    std::vector<LiveTree> trees;
    {
        const std::lock_guard lock (liveTreesLock);
        trees.swap (liveTrees);
    }
    for (const auto& tree : trees)
    {
        killControlGroup (tree.groupFolder);
        killMarkedTree (tree.mark);
    }
}

ContainedCommand::~ContainedCommand()
{
    if (keeper > 0 && ! reaped)
    {
        ::kill (keeper, SIGTERM);
        reap (true);
    }
    endTree();
    if (outputFd >= 0)
        ::close (outputFd);
}

void ContainedCommand::endTree()
{
    if (holdKind == Hold::none)
        return;
    forgetTree (treeId);
    killControlGroup (groupFolder);
    killMarkedTree (treeMark);
    holdKind = Hold::none;
}

bool ContainedCommand::start (const Options& options, std::string& error)
{
    if (keeper > 0 || options.arguments.empty())
    {
        error = "invalid start";
        return false;
    }
    // The hold beyond the keeper: a control group of its own where one can be made; in every case
    // the tree's mark, and this process as the subreaper that orphans of the tree come to. The
    // group alone does not hold: a descendant may write itself into another group.
    treeId = ++treeCounter;
    groupFolder = options.useControlGroup ? makeControlGroup (treeId) : std::string();
    std::vector<std::string> environmentCopies (options.environment);
    static const bool subreaper = ::prctl (PR_SET_CHILD_SUBREAPER, 1) == 0;
    if (subreaper || ! groupFolder.empty())
    {
        holdKind = groupFolder.empty() ? Hold::adoption : Hold::controlGroup;
        treeMark = "VELMORA_CONTAINED_TREE=" + std::to_string (::getpid()) + "-" + std::to_string (treeId);
        environmentCopies.push_back (treeMark);
    }

    // Everything the children need is prepared here: nothing is allocated after fork.
    std::vector<std::string> argumentCopies (options.arguments);
    std::vector<char*> argv, envp;
    for (auto& argument : argumentCopies)
        argv.push_back (argument.data());
    argv.push_back (nullptr);
    for (auto& variable : environmentCopies)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    // The go signal travels over a socket: a keeper that died before reading it raises no SIGPIPE.
    int pipeFds[2] { -1, -1 }, goFds[2] { -1, -1 };
    if (::pipe2 (pipeFds, O_CLOEXEC) != 0 || ::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, goFds) != 0)
    {
        error = std::strerror (errno);
        for (const int fd : { pipeFds[0], pipeFds[1] })
            if (fd >= 0)
                ::close (fd);
        ::rmdir (groupFolder.c_str());
        holdKind = Hold::none;
        return false;
    }

    // The keeper waits for these signals; they stay blocked in it from the start.
    sigset_t blocked, previous;
    ::sigemptyset (&blocked);
    ::sigaddset (&blocked, SIGTERM);
    ::sigaddset (&blocked, SIGCHLD);
    ::pthread_sigmask (SIG_BLOCK, &blocked, &previous);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (pipeFds[0]);
        ::close (goFds[1]);
        // The write end must survive the program's exec: the keeper makes it 1 (and 2) via dup2.
        runKeeper (parent, argv.data(), envp.data(), options.workingDirectoryFd, pipeFds[1], options.standardInputFd,
                   options.errorOutput, options.errorFd, goFds[0]);
    }
    const int forkError = errno;
    ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
    ::close (pipeFds[1]);
    ::close (goFds[0]);
    if (pid < 0)
    {
        ::close (pipeFds[0]);
        ::close (goFds[1]);
        ::rmdir (groupFolder.c_str());
        holdKind = Hold::none;
        error = std::strerror (forkError);
        return false;
    }
    if (holdKind == Hold::controlGroup && ! writeSmallFile (groupFolder + "/cgroup.procs", std::to_string (pid)))
    {
        ::rmdir (groupFolder.c_str());
        groupFolder.clear();
        holdKind = subreaper ? Hold::adoption : Hold::none;
    }
    if (holdKind != Hold::none)
    {
        const std::lock_guard lock (liveTreesLock);
        liveTrees.push_back ({ treeId, groupFolder, treeMark });
    }
    const char go = 1;
    [[maybe_unused]] const auto sent = ::send (goFds[1], &go, 1, MSG_NOSIGNAL);
    ::close (goFds[1]);
    keeper = pid;
    outputFd = pipeFds[0];
    ::fcntl (outputFd, F_SETFL, ::fcntl (outputFd, F_GETFL) | O_NONBLOCK);
    return true;
}

ssize_t ContainedCommand::read (char* buffer, size_t capacity)
{
    if (ended || outputFd < 0)
        return -1;
    for (;;)
    {
        const auto got = ::read (outputFd, buffer, capacity);
        if (got > 0)
            return got;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        ended = true;
        return -1;
    }
}

void ContainedCommand::waitForOutput (int timeoutMs)
{
    if (ended || outputFd < 0)
    {
        const timespec pause { timeoutMs / 1000, (long) (timeoutMs % 1000) * 1000000L };
        ::nanosleep (&pause, nullptr);
        return;
    }
    pollfd entry { outputFd, POLLIN, 0 };
    ::poll (&entry, 1, timeoutMs);
}

bool ContainedCommand::reap (bool block)
{
    if (keeper <= 0 || reaped)
        return reaped;
    int status = 0;
    pid_t result = 0;
    do
        result = ::waitpid (keeper, &status, block ? 0 : WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == keeper)
    {
        reaped = true;
        if (terminated)
            code = 1;
        else
            code = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
    else if (result < 0)
    {
        reaped = true;  // not ours to wait for any more (status unknown)
    }
    // The keeper is gone (it may have been killed): whatever is left of the tree goes too.
    if (reaped)
        endTree();
    return reaped;
}

bool ContainedCommand::hasExited()
{
    return reap (false);
}

void ContainedCommand::terminate()
{
    if (keeper <= 0)
        return;
    if (reaped)
    {
        endTree();
        return;
    }
    terminated = true;
    ::kill (keeper, SIGTERM);
    reap (true);
    code = 1;
}
} // namespace velmora::platform
