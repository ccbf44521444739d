// The record of what a process under test opens (LD_PRELOAD): every open, openat and fopen of the
// program for reading a path below the test's home, application data or input folders that the one
// opener of regular files (src/platform/RegularFileOpen) did not make is written to the record file
// with the path and the program's callers. The test that started the process fails on each line
// (tests/common_environment/TestEnvironment.cpp).
//
// Judged: the whole of the program's own processes (the executable VELMORA_OPEN_RECORD_PROGRAM,
// which exports the opener's mark), and in any other process (a test suite) only a thread inside
// velmoraOpenRecordJudge (1) .. (0). Opens made inside other libraries (fonts, X, sound, a hosted
// plug-in) are theirs, not the program's, and opens that only write, create or walk folders read
// nothing. The cost of an open that is not judged is a few compares.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using OpenFn = int (*) (const char*, int, ...);
using OpenAtFn = int (*) (int, const char*, int, ...);
using OpenCheckedFn = int (*) (const char*, int);
using OpenAtCheckedFn = int (*) (int, const char*, int);
using FopenFn = FILE* (*) (const char*, const char*);
using FreopenFn = FILE* (*) (const char*, const char*, FILE*);

template <typename Fn>
Fn next (const char* name)
{
    return reinterpret_cast<Fn> (::dlsym (RTLD_NEXT, name));
}

// The reads that the program makes by name of a file it wrote itself into a private folder of its
// own (made with mode 0700 under a name nobody else can take): a part of the folder's path, the
// file's name (its beginning, for a name that ends in '-': the rest is random) and the reading
// function, with the reason.
struct Allowed
{
    const char* why;
    const char* folder;
    const char* file;
    const char* reader;
};

const Allowed allowed[] = {
    { "the state exchange file in an isolated plug-in's private exchange folder", "/VelmoraPlugin-", "state.bin",
      "juce::File::loadFileAsData(juce::MemoryBlock&) const" },
    { "the prompt an agent run wrote into its private folder, opened as the agent's input", "/velmora-claude-prompt-",
      "velmora-claude-prompt-", "StreamingProcess::start(" },
    { "the prompt an agent run wrote into its private folder, opened as the agent's input", "/velmora-cursor-prompt-",
      "velmora-cursor-prompt-", "StreamingProcess::start(" },
    { "the agent's error output in its run's private folder", "/velmora-claude-prompt-", "velmora-claude-stderr-",
      "juce::File::loadFileAsString() const" },
    { "the agent's error output in its run's private folder", "/velmora-cursor-prompt-", "velmora-cursor-stderr-",
      "juce::File::loadFileAsString() const" },
};

// The built-in self-tests (src/selftest) that read back by name what they made in their scratch
// folder: the program's function that made the read.
const char* const selfTestReaders[] = {
    "runExportSmokeTest(",        // the exports it made
    "checkExportedAudioFile(",    // the same, through the self-tests' support
    "hasAudioSignal(",            // the same, through the self-tests' support
    "runProjectSmokeTest(",       // the song it saved
    "runPluginStateRestoreSmoke(" // the song it saved
};

bool isAllowed (const std::string& path, const std::string& callers)
{
    // The first caller that is no framework function (the framework's reading functions come first).
    size_t start = 0;
    while (callers.compare (start, 6, "juce::") == 0 && callers.find (" < ", start) != std::string::npos)
        start = callers.find (" < ", start) + 3;
    for (const char* reader : selfTestReaders)
        if (callers.compare (start, std::strlen (reader), reader) == 0)
            return true;

    for (const auto& rule : allowed)
    {
        const auto slash = path.rfind ('/');
        if (slash == std::string::npos || path.find (rule.folder) == std::string::npos || callers.find (rule.reader) == std::string::npos)
            continue;
        const std::string name = path.substr (slash + 1), file = rule.file;
        if (file.back() == '-' ? name.compare (0, file.size(), file) == 0 : name == file)
            return true;
    }
    return false;
}

// The opener's mark (src/platform/RegularFileOpen.cpp), exported by the program's executable.
using MarkFn = int (*)();
MarkFn openerMark = nullptr;
bool processJudged = false;
thread_local bool threadJudged = false;
thread_local bool inRecord = false;
// Objects made in setUp: this library's constructor runs before the initialisers of its globals,
// so only plain values are globals.
struct State
{
    std::vector<std::string> roots;
    std::string recordFile, programName;
};
State* state = nullptr;
const void* programBase = nullptr;

void addRoots (const char* list)
{
    auto& roots = state->roots;
    if (list == nullptr)
        return;
    std::string all (list);
    size_t start = 0;
    while (start <= all.size())
    {
        auto end = all.find (':', start);
        if (end == std::string::npos)
            end = all.size();
        auto root = all.substr (start, end - start);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        if (root.size() > 1 && root[0] == '/')
            roots.push_back (root);
        start = end + 1;
    }
}

void readRoots()
{
    state->roots.clear();
    addRoots (std::getenv ("HOME"));
    addRoots (std::getenv ("VELMORA_APPDATA"));
    addRoots (std::getenv ("VELMORA_OPEN_RECORD_ROOTS"));
}

bool underRoot (const char* path)
{
    for (const auto& root : state->roots)
        if (std::strncmp (path, root.c_str(), root.size()) == 0 && (path[root.size()] == 0 || path[root.size()] == '/'))
            return true;
    return false;
}

// Read from the environment at the start and again when a test's thread starts to judge (a test
// suite sets the record up in its own start, after this library's).
void setUp()
{
    const char* record = std::getenv ("VELMORA_OPEN_RECORD");
    const auto mark = reinterpret_cast<MarkFn> (::dlsym (RTLD_DEFAULT, "velmoraRegularFileOpening"));
    if (record == nullptr || mark == nullptr)
        return; // not judged, or a process without the program's opener (a shell, a tool)
    if (state == nullptr)
        state = new State;
    state->recordFile = record;
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (mark), &info) != 0)
        programBase = info.dli_fbase;
    openerMark = mark;
    char exe[4096] {};
    const auto length = ::readlink ("/proc/self/exe", exe, sizeof (exe) - 1);
    if (length > 0)
    {
        const char* base = std::strrchr (exe, '/');
        state->programName = base != nullptr ? base + 1 : exe;
    }
    const char* program = std::getenv ("VELMORA_OPEN_RECORD_PROGRAM");
    processJudged = program != nullptr && length > 0 && std::strcmp (program, exe) == 0;
    readRoots();
}

__attribute__ ((constructor)) void start()
{
    setUp();
}

// A read: opened read-only, not made and no folder. An open for reading and writing is how an
// output stream appends to a file that exists (JUCE's FileOutputStream), and writes.
bool readsFlags (int flags)
{
    return (flags & O_ACCMODE) == O_RDONLY && (flags & (O_CREAT | O_DIRECTORY | O_PATH | __O_TMPFILE)) == 0;
}

bool readsMode (const char* mode)
{
    return mode != nullptr && mode[0] == 'r';
}

// The library a frame is in, when it is the C or C++ runtime (whose opens are made for a caller).
bool inRuntime (const char* file)
{
    if (file == nullptr)
        return true;
    const char* base = std::strrchr (file, '/');
    base = base != nullptr ? base + 1 : file;
    for (const char* runtime : { "libc.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libpthread.so", "libvelmora_open_record" })
        if (std::strncmp (base, runtime, std::strlen (runtime)) == 0)
            return true;
    return false;
}

// A frame by its function's name, or by its library and offset (for addr2line) when it has none.
std::string nameOf (void* address)
{
    Dl_info info {};
    if (::dladdr (address, &info) == 0)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%p", address);
        return text;
    }
    if (info.dli_sname == nullptr)
    {
        const char* file = info.dli_fname != nullptr ? std::strrchr (info.dli_fname, '/') : nullptr;
        const char* module = info.dli_fbase == programBase ? state->programName.c_str() : file != nullptr ? file + 1 : "?";
        char text[512];
        std::snprintf (text, sizeof (text), "%s+%#lx", module,
                       (unsigned long) (static_cast<char*> (address) - static_cast<char*> (info.dli_fbase)));
        return text;
    }
    int status = 0;
    char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
    std::free (demangled);
    return name;
}

std::string absolutePath (int folder, const char* path)
{
    if (path[0] == '/')
        return path;
    char base[4096] {};
    if (folder == AT_FDCWD)
    {
        if (::getcwd (base, sizeof (base)) == nullptr)
            return path;
    }
    else
    {
        char link[64];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", folder);
        if (::readlink (link, base, sizeof (base) - 1) <= 0)
            return path;
    }
    return std::string (base) + "/" + path;
}

void write (const std::string& line)
{
    static const auto realOpen = next<OpenFn> ("open");
    const int fd = realOpen (state->recordFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void) ! ::write (fd, line.data(), line.size());
    ::close (fd);
}

void judge (int folder, const char* path, bool reads)
{
    if (! reads || path == nullptr || inRecord || ! (processJudged || threadJudged) || openerMark == nullptr || openerMark() > 0
        || state->roots.empty())
        return;
    // An absolute path is judged as it is; only a relative one costs a look at its folder.
    if (path[0] == '/' && ! underRoot (path))
        return;
    const int savedErrno = errno;
    inRecord = true;
    const auto full = absolutePath (folder, path);
    if (underRoot (full.c_str()))
    {
        void* frames[24];
        const int count = ::backtrace (frames, 24);
        int first = -1;
        for (int i = 1; i < count && first < 0; ++i)
        {
            Dl_info info {};
            if (::dladdr (frames[i], &info) != 0 && inRuntime (info.dli_fname))
                continue;
            first = i;
        }
        Dl_info where {};
        if (first >= 0 && ::dladdr (frames[first], &where) != 0 && where.dli_fbase == programBase)
        {
            std::string callers;
            for (int i = first; i < count && i < first + 6; ++i)
                callers += (i == first ? "" : " < ") + nameOf (frames[i]);
            if (! isAllowed (full, callers))
                write (state->programName + " [" + std::to_string (::getpid()) + "] opened " + full + " outside the opener of regular files; caller: "
                       + callers + "\n");
        }
    }
    inRecord = false;
    errno = savedErrno;
}

int modeOf (int flags, va_list& arguments)
{
    return (flags & (O_CREAT | __O_TMPFILE)) != 0 ? va_arg (arguments, int) : 0;
}
} // namespace

extern "C"
{
// A test's thread judges its own opens between velmoraOpenRecordJudge (1) and (0); the folders are
// read again at each start (a test sets VELMORA_APPDATA for itself).
__attribute__ ((visibility ("default"))) void velmoraOpenRecordJudge (int on)
{
    if (on != 0)
        setUp();
    threadJudged = on != 0 && state != nullptr;
}

__attribute__ ((visibility ("default"))) int open (const char* path, int flags, ...)
{
    static const auto real = next<OpenFn> ("open");
    va_list arguments;
    va_start (arguments, flags);
    const int mode = modeOf (flags, arguments);
    va_end (arguments);
    judge (AT_FDCWD, path, readsFlags (flags));
    return real (path, flags, mode);
}

__attribute__ ((visibility ("default"))) int open64 (const char* path, int flags, ...)
{
    static const auto real = next<OpenFn> ("open64");
    va_list arguments;
    va_start (arguments, flags);
    const int mode = modeOf (flags, arguments);
    va_end (arguments);
    judge (AT_FDCWD, path, readsFlags (flags));
    return real (path, flags, mode);
}

__attribute__ ((visibility ("default"))) int openat (int folder, const char* path, int flags, ...)
{
    static const auto real = next<OpenAtFn> ("openat");
    va_list arguments;
    va_start (arguments, flags);
    const int mode = modeOf (flags, arguments);
    va_end (arguments);
    judge (folder, path, readsFlags (flags));
    return real (folder, path, flags, mode);
}

__attribute__ ((visibility ("default"))) int openat64 (int folder, const char* path, int flags, ...)
{
    static const auto real = next<OpenAtFn> ("openat64");
    va_list arguments;
    va_start (arguments, flags);
    const int mode = modeOf (flags, arguments);
    va_end (arguments);
    judge (folder, path, readsFlags (flags));
    return real (folder, path, flags, mode);
}

// The checked entries that _FORTIFY_SOURCE builds call.
__attribute__ ((visibility ("default"))) int __open_2 (const char* path, int flags)
{
    static const auto real = next<OpenCheckedFn> ("__open_2");
    judge (AT_FDCWD, path, readsFlags (flags));
    return real (path, flags);
}

__attribute__ ((visibility ("default"))) int __open64_2 (const char* path, int flags)
{
    static const auto real = next<OpenCheckedFn> ("__open64_2");
    judge (AT_FDCWD, path, readsFlags (flags));
    return real (path, flags);
}

__attribute__ ((visibility ("default"))) int __openat_2 (int folder, const char* path, int flags)
{
    static const auto real = next<OpenAtCheckedFn> ("__openat_2");
    judge (folder, path, readsFlags (flags));
    return real (folder, path, flags);
}

__attribute__ ((visibility ("default"))) int __openat64_2 (int folder, const char* path, int flags)
{
    static const auto real = next<OpenAtCheckedFn> ("__openat64_2");
    judge (folder, path, readsFlags (flags));
    return real (folder, path, flags);
}

__attribute__ ((visibility ("default"))) FILE* fopen (const char* path, const char* mode)
{
    static const auto real = next<FopenFn> ("fopen");
    judge (AT_FDCWD, path, readsMode (mode));
    return real (path, mode);
}

__attribute__ ((visibility ("default"))) FILE* fopen64 (const char* path, const char* mode)
{
    static const auto real = next<FopenFn> ("fopen64");
    judge (AT_FDCWD, path, readsMode (mode));
    return real (path, mode);
}

__attribute__ ((visibility ("default"))) FILE* freopen (const char* path, const char* mode, FILE* stream)
{
    static const auto real = next<FreopenFn> ("freopen");
    judge (AT_FDCWD, path, readsMode (mode));
    return real (path, mode, stream);
}

__attribute__ ((visibility ("default"))) FILE* freopen64 (const char* path, const char* mode, FILE* stream)
{
    static const auto real = next<FreopenFn> ("freopen64");
    judge (AT_FDCWD, path, readsMode (mode));
    return real (path, mode, stream);
}
}
