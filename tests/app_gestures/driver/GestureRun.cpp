// Kept out of the unity batches: the X headers define macros (None, Status, Bool) other sources use.
#include "GestureRun.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmora::gestures
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int answerLimitMs = 2000;   // posted callbacks answered within this
constexpr int quitLimitMs = 2000;     // SIGTERM ends the program within this
constexpr int startLimitMs = 60000;   // the song open and the window shown (a loaded machine)
constexpr int windowLimitMs = 10000;  // a road's window shown (a loaded machine takes seconds to build some)
constexpr int coreLimitMs = 60000;    // a core file being written after the end by a signal
constexpr size_t gesturesKept = 30;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::string readFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lastLines (const std::string& text, int count)
{
    size_t at = text.size();
    for (int lines = 0; at > 0; ++lines)
    {
        const auto newline = text.rfind ('\n', at - 1);
        if (newline == std::string::npos)
            break;
        if (lines > count)
            return text.substr (newline + 1);
        at = newline;
    }
    return text;
}

// What a command (argv, no shell) writes to its standard output within timeoutMs; its errors go
// nowhere. Empty when it cannot be run.
std::string outputOf (const std::vector<std::string>& args, int timeoutMs)
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2 (fds[1], 1);
        if (const int none = ::open ("/dev/null", O_WRONLY); none >= 0)
            ::dup2 (none, 2);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        ::execvp (argv[0], argv.data());
        ::_exit (127);
    }
    ::close (fds[1]);
    std::string text;
    const auto started = Clock::now();
    while (child > 0)
    {
        const int left = timeoutMs - (int) (secondsSince (started) * 1000);
        if (left <= 0)
        {
            ::kill (child, SIGKILL);
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        if (::poll (&p, 1, left) <= 0)
            continue;
        char buffer[4096];
        const auto n = ::read (fds[0], buffer, sizeof (buffer));
        if (n <= 0)
            break;
        text.append (buffer, (size_t) n);
    }
    ::close (fds[0]);
    if (child > 0)
        ::waitpid (child, nullptr, 0);
    return text;
}

// The first count lines of text.
std::string firstLines (const std::string& text, int count)
{
    size_t end = 0;
    for (int line = 0; line < count; ++line)
    {
        end = text.find ('\n', end);
        if (end == std::string::npos)
            return text;
        ++end;
    }
    return text.substr (0, end) + "[...]\n";
}

// The seed's own sequence: the same on every library, unlike the standard distributions.
class Dice
{
public:
    explicit Dice (std::uint64_t seed) : engine (seed) {}
    int below (int n) { return n <= 1 ? 0 : (int) (engine() % (std::uint64_t) n); }
    int between (int low, int high) { return low + below (high - low + 1); }
    bool chance (int percent) { return below (100) < percent; }

private:
    std::mt19937_64 engine;
};

struct Rect
{
    int x = 0, y = 0, w = 0, h = 0;
    bool contains (int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

struct Window
{
    unsigned long id = 0;
    std::string name;
    Rect area;
};

// ---------------------------------------------------------------------------------------------
// The translation table file (one row per English text, a column per language, cells in double
// quotes with \" \\ \t \n escapes, an empty cell for no translation): the windows' titles in the
// program's language.
class TextTable
{
public:
    // Empty when the file reads; else what is wrong with it.
    std::string load (const fs::path& file, const std::string& language)
    {
        std::ifstream in (file, std::ios::binary);
        if (! in)
            return "the translation table " + file.string() + " does not open";
        std::string line;
        int column = -1;
        while (std::getline (in, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            const auto cells = split (line);
            if (column < 0)
            {
                const auto at = std::find (cells.begin(), cells.end(), language);
                if (at == cells.end())
                    return "the translation table has no column \"" + language + "\"";
                column = (int) (at - cells.begin());
                continue;
            }
            if (cells.empty() || (int) cells.size() <= column)
            {
                if (! cells.empty())
                    rows.emplace (unquote (cells[0]), std::nullopt);
                continue;
            }
            const auto english = unquote (cells[0]);
            rows.emplace (english, cells[(size_t) column].empty() ? std::optional<std::string>() : unquote (cells[(size_t) column]));
        }
        if (column < 0)
            return "the translation table has no header line";
        languageColumn = column;
        return {};
    }

    // The text shown for an English text; empty when the table cannot say (no row, or no cell where
    // the missing cell is not simply the English text).
    std::string text (const std::string& english) const
    {
        const auto row = rows.find (english);
        if (row == rows.end())
            return {};
        if (row->second.has_value())
            return *row->second;
        // Japanese without a cell comes from the code's own text, Traditional Chinese from the
        // Simplified cell: neither is the table's to say.
        return languageColumn == 1 || languageColumn == 9 ? std::string() : english;
    }

private:
    static std::vector<std::string> split (const std::string& line)
    {
        std::vector<std::string> cells;
        std::stringstream parts (line);
        std::string cell;
        while (std::getline (parts, cell, '\t'))
            cells.push_back (cell);
        return cells;
    }

    static std::string unquote (const std::string& cell)
    {
        if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"')
            return cell;
        std::string text;
        for (size_t i = 1; i + 1 < cell.size(); ++i)
        {
            char c = cell[i];
            if (c == '\\' && i + 2 < cell.size())
            {
                c = cell[++i];
                c = c == 't' ? '\t' : c == 'n' ? '\n' : c;
            }
            text += c;
        }
        return text;
    }

    std::map<std::string, std::optional<std::string>> rows;
    int languageColumn = 0;
};

// ---------------------------------------------------------------------------------------------
// The X server: the program's windows and input sent through XTest, as a user's devices send it.
class XServer
{
public:
    XServer() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        // The window-manager protocols exist before the program starts, as with a window manager.
        for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_PID" })
            XInternAtom (display, name, False);
        int event = 0, error = 0, major = 0, minor = 0;
        hasTest = XTestQueryExtension (display, &event, &error, &major, &minor) != 0;
        XSync (display, False);
    }
    ~XServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool usable() const { return display != nullptr && hasTest; }

    // The viewable top-level windows of the process, bottom to top.
    std::vector<Window> windowsOf (pid_t pid)
    {
        std::vector<Window> found;
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable
                    || pidOf (children[i]) != (long) pid)
                    continue;
                Window w;
                w.id = children[i];
                w.area = { attributes.x, attributes.y, attributes.width, attributes.height };
                w.name = textProperty (children[i], "_NET_WM_NAME");
                if (w.name.empty())
                    w.name = textProperty (children[i], "WM_NAME");
                found.push_back (w);
            }
        }
        if (children != nullptr)
            XFree (children);
        XSync (display, False);
        XSetErrorHandler (previous);
        return found;
    }

    void move (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, 0);
        XFlush (display);
    }
    void button (unsigned int b, bool down)
    {
        XTestFakeButtonEvent (display, b, down ? True : False, 0);
        XFlush (display);
    }
    void click (int x, int y, unsigned int b)
    {
        move (x, y);
        sleepMs (8);
        button (b, true);
        sleepMs (8);
        button (b, false);
    }

    // "ctrl+shift+z", "Escape", "Down": a chord pressed and released.
    bool key (const std::string& chord)
    {
        std::vector<KeyCode> codes;
        std::stringstream parts (chord);
        std::string part;
        while (std::getline (parts, part, '+'))
        {
            const std::string name = part == "ctrl" ? "Control_L" : part == "shift" ? "Shift_L" : part == "alt" ? "Alt_L" : part;
            const auto sym = XStringToKeysym (name.c_str());
            const auto code = sym == NoSymbol ? 0 : XKeysymToKeycode (display, sym);
            if (code == 0)
                return false;
            codes.push_back (code);
        }
        for (auto code : codes)
            XTestFakeKeyEvent (display, code, True, 0);
        XFlush (display);
        sleepMs (8);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent (display, *it, False, 0);
        XFlush (display);
        return true;
    }

    // The screen's pixels in an area (0xRRGGBB, row by row): what the user sees there.
    std::vector<std::uint32_t> grab (const Rect& area)
    {
        std::vector<std::uint32_t> pixels;
        const auto screen = screenSize();
        if (area.w <= 0 || area.h <= 0 || area.x < 0 || area.y < 0 || area.x + area.w > screen.first || area.y + area.h > screen.second)
            return pixels;
        XImage* image = XGetImage (display, DefaultRootWindow (display), area.x, area.y, (unsigned) area.w, (unsigned) area.h, AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.reserve ((size_t) (area.w * area.h));
        for (int py = 0; py < area.h; ++py)
            for (int px = 0; px < area.w; ++px)
                pixels.push_back ((std::uint32_t) XGetPixel (image, px, py) & 0xffffffu);
        XDestroyImage (image);
        return pixels;
    }

    std::pair<int, int> screenSize()
    {
        return { DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
    }

    // The keyboard focus given to the window, as a window manager gives it.
    void focus (unsigned long window)
    {
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XSetInputFocus (display, (::Window) window, RevertToParent, CurrentTime);
        XSync (display, False);
        XSetErrorHandler (previous);
    }

    bool requestClose (unsigned long window)
    {
        const auto previous = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (::Window) window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        const bool sent = XSendEvent (display, (::Window) window, False, NoEventMask, &event) != 0;
        XSync (display, False);
        XSetErrorHandler (previous);
        return sent;
    }

private:
    std::string textProperty (::Window window, const char* property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 256, False, AnyPropertyType, &type,
                                &format, &count, &after, &data) == Success
            && data != nullptr && format == 8)
            text.assign (reinterpret_cast<const char*> (data), count);
        if (data != nullptr)
            XFree (data);
        return text;
    }

    long pidOf (::Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                                &format, &count, &after, &data) == Success
            && data != nullptr && format == 32 && count == 1)
            pid = *reinterpret_cast<long*> (data);
        if (data != nullptr)
            XFree (data);
        return pid;
    }

    Display* display;
    bool hasTest = false;
};

// The song file as last seen: a write of it replaces the inode or changes time and size.
struct FileMark
{
    ino_t inode = 0;
    std::int64_t modified = 0;
    off_t size = -1;

    static FileMark of (const fs::path& file)
    {
        struct stat s {};
        if (::stat (file.c_str(), &s) != 0)
            return {};
        return { s.st_ino, (std::int64_t) s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec, s.st_size };
    }
    bool operator== (const FileMark& o) const { return inode == o.inode && modified == o.modified && size == o.size; }
    bool operator!= (const FileMark& o) const { return ! (*this == o); }
};

// ---------------------------------------------------------------------------------------------
// The program: started on the song with app data, home and probe socket of its own.
class Program
{
public:
    Program (const RunOptions& o, const fs::path& folder, int startNumber) : options (o), work (folder), number (startNumber)
    {
        appData = work / ("appdata-" + std::to_string (number));
        home = work / ("home-" + std::to_string (number));
        fs::create_directories (appData);
        fs::create_directories (home);
        // The interface language the user chose in the settings: the windows' titles are its texts.
        std::ofstream settings (appData / "Velmora.settings");
        settings << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                 << "  <VALUE name=\"ui.language\" val=\"" << o.language << "\"/>\n";
        for (const auto& [name, value] : o.settings)
            settings << "  <VALUE name=\"" << name << "\" val=\"" << value << "\"/>\n";
        settings << "</PROPERTIES>\n";
        output = work / ("program-" + std::to_string (number) + ".txt");
        // The program's working folder: a core file of an end by a signal lands there ("core" in
        // the kernel's core_pattern is a name in the crashing process's working folder).
        startFolder = work / ("start-" + std::to_string (number));
        fs::create_directories (startFolder);
        socketPath = work / "probe.sock";
    }

    ~Program()
    {
        if (pid > 0 && ! ended)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (connection >= 0)
            ::close (connection);
        if (listener >= 0)
            ::close (listener);
        ::unlink (socketPath.c_str());
    }

    // Empty when the program runs with its window shown, the song opened and the probe connected.
    std::string start()
    {
        ::unlink (socketPath.c_str());
        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (socketPath.string().size() >= sizeof (address.sun_path))
            return "the work folder's path is too long for a socket";
        std::strcpy (address.sun_path, socketPath.c_str());
        if (listener < 0 || ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, 1) != 0)
            return std::string ("probe socket: ") + std::strerror (errno);

        std::vector<std::string> env;
        const std::vector<std::pair<std::string, std::string>> own {
            { "VELMORA_APPDATA", appData.string() },
            { "HOME", home.string() },
            { "XDG_CONFIG_HOME", (home / ".config").string() },
            { "XDG_DATA_HOME", (home / ".local/share").string() },
            { "XDG_CACHE_HOME", (home / ".cache").string() },
            { "VELMORA_MESSAGE_PROBE", socketPath.string() },
            { "VELMORA_NO_JACK", "1" },
        };
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto name = entry.substr (0, entry.find ('='));
            if (std::none_of (own.begin(), own.end(), [&name] (const auto& o) { return o.first == name; }))
                env.push_back (entry);
        }
        for (const auto& [name, value] : own)
            env.push_back (name + "=" + value);
        if (std::getenv ("VELMORA_UPDATE_FEED") == nullptr)
            env.push_back ("VELMORA_UPDATE_FEED=/nonexistent/velmora-gesture-run-feed.json");

        // Absolute names: the program runs in a working folder of its own.
        const std::vector<std::string> args { fs::absolute (options.executable).string(), song().string() };
        pid = ::fork();
        if (pid == 0)
        {
            const int out = ::open (output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out >= 0)
            {
                ::dup2 (out, 1);
                ::dup2 (out, 2);
            }
            ::setpgid (0, 0);
            if (::chdir (startFolder.c_str()) != 0)
                ::_exit (126);
            rlimit core {};
            if (::getrlimit (RLIMIT_CORE, &core) == 0)
            {
                core.rlim_cur = core.rlim_max;
                ::setrlimit (RLIMIT_CORE, &core);
            }
            std::vector<char*> argv, envp;
            for (const auto& a : args)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            for (const auto& e : env)
                envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        if (pid < 0)
            return "fork failed";

        const auto started = Clock::now();
        for (;;)
        {
            if (const auto why = endedWhy(); ! why.empty())
                return "the program ended while starting: " + why;
            if (connection < 0)
            {
                pollfd p { listener, POLLIN, 0 };
                if (::poll (&p, 1, 50) > 0)
                    connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
            else
            {
                const auto log = readFile (appData / "velmora.log");
                const auto at = log.find ("Project load total ms");
                if (at != std::string::npos)
                {
                    if (log.find ("(applied)", at) == std::string::npos)
                        return "the song did not open: " + lastLines (log, 20);
                    return {};
                }
                sleepMs (50);
            }
            if (secondsSince (started) * 1000 > startLimitMs)
                return connection < 0 ? "the program never connected to the probe" : "the song did not open in time";
        }
    }

    // Empty while the program runs; else how it ended.
    std::string endedWhy()
    {
        if (ended)
            return endText;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) != pid)
            return {};
        ended = true;
        endText = describe (status);
        return endText;
    }

    // Milliseconds until a posted callback answered, or -1 after the limit.
    int askMessageThread()
    {
        const char question = (char) ('a' + (asked++ % 26));
        const auto sentAt = Clock::now();
        if (::send (connection, &question, 1, MSG_NOSIGNAL) != 1)
            return -1;
        for (;;)
        {
            const int left = answerLimitMs - (int) (secondsSince (sentAt) * 1000);
            if (left <= 0)
                return -1;
            pollfd p { connection, POLLIN, 0 };
            if (::poll (&p, 1, left) <= 0)
                continue;
            char answer = 0;
            if (::recv (connection, &answer, 1, 0) != 1)
                return -1;
            if (answer == question)
                return (int) (secondsSince (sentAt) * 1000);
        }
    }

    // The dialog the program says it draws inside its main window ("backup history"), empty for
    // none; nullopt when it did not answer within the limit.
    std::optional<std::string> askInWindowDialog()
    {
        const auto sentAt = Clock::now();
        if (::send (connection, "?", 1, MSG_NOSIGNAL) != 1)
            return std::nullopt;
        std::string line;
        for (;;)
        {
            const int left = answerLimitMs - (int) (secondsSince (sentAt) * 1000);
            if (left <= 0)
                return std::nullopt;
            pollfd p { connection, POLLIN, 0 };
            if (::poll (&p, 1, left) <= 0)
                continue;
            char c = 0;
            if (::recv (connection, &c, 1, 0) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
    }

    // SIGTERM: empty when the program ended with status 0 within the limit.
    std::string terminate()
    {
        if (const auto why = endedWhy(); ! why.empty())
            return "the program had ended before SIGTERM: " + why;
        ::kill (pid, SIGTERM);
        const auto sent = Clock::now();
        int status = 0;
        while (::waitpid (pid, &status, WNOHANG) != pid)
        {
            if (secondsSince (sent) * 1000 > quitLimitMs && dumpingCore())
            {
                // Ended by a signal already: the whole core is worth the wait.
                awaitCoreFile();
                if (! ended)
                    continue;
                ::kill (-pid, SIGKILL);
                return "after SIGTERM the program " + endText;
            }
            if (secondsSince (sent) * 1000 > quitLimitMs)
            {
                ::kill (-pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                ended = true;
                return "SIGTERM did not end the program within 2 s";
            }
            sleepMs (10);
        }
        ended = true;
        // Whatever the program started (workers, a reader) goes with it.
        ::kill (-pid, SIGKILL);
        if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return "after SIGTERM the program " + describe (status);
        return {};
    }

    fs::path song() const { return work / "song.vlmx"; }

    // The key the user has bound to Save, as the program last stored it in its settings (its
    // toolkit's key code and the modifier bits 1 Shift, 2 Ctrl, 4 Alt); none while the default
    // stands.
    std::optional<std::pair<long, int>> saveBinding() const
    {
        const auto text = readFile (appData / "Velmora.settings");
        const auto value = [&text] (const std::string& name) -> std::optional<long>
        {
            const auto at = text.find ("name=\"" + name + "\" val=\"");
            if (at == std::string::npos)
                return std::nullopt;
            return std::strtol (text.c_str() + at + name.size() + 13, nullptr, 10);
        };
        const auto code = value ("shortcut.save.keyCode");
        if (! code.has_value() || *code < 0)
            return std::nullopt;
        return std::make_pair (*code, (int) value ("shortcut.save.modifiers").value_or (0));
    }

    // What a failure report shows of the program's own records.
    std::string records() const
    {
        std::string text = "--- program output (last lines):\n" + lastLines (readFile (output), 25)
                         + "--- velmora.log (last lines):\n" + lastLines (readFile (appData / "velmora.log"), 40);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (appData, error))
            if (entry.is_regular_file() && entry.path().filename().string().find ("crash") != std::string::npos
                && entry.path().extension() != ".vlmx")
            {
                // The last record's head: the signal and the top of its back-trace.
                const auto crashes = readFile (entry.path());
                const auto last = crashes.rfind ("==== Crash");
                auto record = crashes.substr (last == std::string::npos ? 0 : last);
                size_t end = 0;
                for (int line = 0; line < 40 && end != std::string::npos; ++line)
                    end = record.find ('\n', end + 1);
                text += "--- " + entry.path().filename().string() + " (the last record's head):\n" + record.substr (0, end) + "\n";
            }
        if (const auto core = coreFile(); ! core.empty())
        {
            // The thread the signal ended, then a line per thread.
            const auto trace = outputOf ({ "gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex", "bt 40", "-ex", "info threads",
                                           options.executable, core.string() },
                                         coreLimitMs);
            text += "--- " + core.string() + ": "
                  + (trace.empty() ? std::string ("no back-trace read from it (gdb is not installed or failed)\n")
                                   : "the signalled thread's back-trace and the threads (gdb):\n" + firstLines (trace, 160));
        }
        return text;
    }

    // The core file the program left in its working folder, if any.
    fs::path coreFile() const
    {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator (startFolder, error))
        {
            const auto name = entry.path().filename().string();
            if (entry.is_regular_file() && (name == "core" || name.rfind ("core.", 0) == 0))
                return entry.path();
        }
        return {};
    }

    // Copies what this start left (output, app data, working folder with a core) into a folder of
    // its own under folder; that folder, or empty when nothing could be copied.
    fs::path keepEvidence (const fs::path& folder, const fs::path& runLog) const
    {
        const auto kept = folder / ("seed-" + std::to_string (options.seed) + "-start-" + std::to_string (number) + "-"
                                    + std::to_string ((long long) ::time (nullptr)));
        std::error_code error;
        fs::create_directories (kept, error);
        if (error)
            return {};
        fs::copy (output, kept / output.filename(), error);
        fs::copy (appData, kept / appData.filename(), fs::copy_options::recursive, error);
        fs::copy (startFolder, kept / startFolder.filename(), fs::copy_options::recursive, error);
        fs::copy (runLog, kept / runLog.filename(), error);
        return kept;
    }

    pid_t processId() const { return pid; }

    // While the kernel writes the core file of the program's end by a signal, waits for the end
    // (up to a minute), so that the core is whole and the end says which signal it was.
    void awaitCoreFile()
    {
        const auto since = Clock::now();
        while (! ended && dumpingCore() && secondsSince (since) * 1000 < coreLimitMs)
        {
            sleepMs (50);
            endedWhy();
        }
        if (ended)
            return;
        if (dumpingCore())
        {
            ::kill (-pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
            ended = true;
            endText = describe (status) + " while its core file was still being written";
        }
    }

private:
    // Whether the kernel is writing the core file of the program's end by a signal.
    bool dumpingCore() const
    {
        return readFile ("/proc/" + std::to_string (pid) + "/status").find ("CoreDumping:\t1") != std::string::npos;
    }

    static std::string describe (int status)
    {
        if (WIFSIGNALED (status))
            return std::string ("was ended by signal ") + std::to_string (WTERMSIG (status)) + " (" + strsignal (WTERMSIG (status)) + ")"
                   + (WCOREDUMP (status) ? ", core dumped" : "");
        return "exited with status " + std::to_string (WEXITSTATUS (status));
    }

    const RunOptions& options;
    fs::path work, appData, home, output, startFolder, socketPath;
    int number = 0;
    pid_t pid = -1;
    int listener = -1, connection = -1;
    unsigned asked = 0;
    bool ended = false;
    std::string endText;
};

// ---------------------------------------------------------------------------------------------
// The windows of the run and the roads a user takes to them, in the main window's coordinates at
// its 1400 x 900 start size (a menu item's in the coordinates of the menu just opened).
struct Step
{
    int x = -1, y = -1;      // a click there, when set
    unsigned button = 1;
    int clicks = 1;
    bool inMenu = false;
    const char* keys = "";   // then these chords, space separated
};

Step click (int x, int y) { return { x, y }; }
Step doubleClick (int x, int y) { return { x, y, 1, 2 }; }
Step rightClick (int x, int y) { return { x, y, 3 }; }
Step menuItem (int x, int y) { return { x, y, 1, 1, true }; }
Step menu (int x, int y, const char* keys) { return { x, y, 1, 1, false, keys }; }

// The title of the window a road must open: a text of the translation table (shown in the
// program's language) or a text the program shows in every language, as the whole title or its start.
struct Title
{
    enum Kind
    {
        none,
        translated,
        fixed
    };
    Kind kind = none;
    const char* text = "";
    bool start = false;
};

Title translated (const char* english) { return { Title::translated, english }; }
Title translatedStart (const char* english) { return { Title::translated, english, true }; }
Title fixed (const char* text) { return { Title::fixed, text }; }
Title fixedStart (const char* text) { return { Title::fixed, text, true }; }

struct WindowRoad
{
    const char* name;
    std::vector<Step> road;
    Title title {};          // the window of its own it opens (else it shows inside the main window)
    const char* inWindow = ""; // the dialog it shows inside the main window, as the program names it
    bool ownWindow() const { return title.kind != Title::none; }
};

WindowRoad inWindowRoad (const char* name, std::vector<Step> road, const char* dialog) { return { name, std::move (road), {}, dialog }; }

constexpr int fileX = 186, editX = 251, viewX = 316, helpX = 381, menuY = 69;
// The middle of the Edit menu's "Add Track..." row from the menu's top: a 3-pixel border, six rows
// of 34 and three separators of 10 above it.
constexpr int editAddTrackRow = 3 + 6 * 34 + 3 * 10 + 17;

const std::vector<WindowRoad>& table()
{
    static const std::vector<WindowRoad> windows {
        inWindowRoad ("home screen", { menu (fileX, menuY, "Down Return") }, "home screen"),
        { "main editor", {} },
        { "drum sequencer", { rightClick (330, 397), menuItem (100, 355) }, translatedStart ("Drum Sequencer - ") },
        { "score window", { menu (viewX, menuY, "Down Down Down Down Down Down Down Return") }, translatedStart ("Score") },
        { "vertical piano roll", { menu (viewX, menuY, "Down Down Down Down Down Down Down Down Return") }, translated ("Responsive Piano Roll") },
        { "EQ window", { doubleClick (70, 710) }, translated ("EQ") },
        { "compressor window", { doubleClick (174, 710) }, fixed ("PRO-COMP") },
        { "reverb window", { doubleClick (70, 757) }, translated ("REVERB") },
        { "delay window", { doubleClick (174, 757) }, translated ("DELAY") },
        { "mixer pop-out", { menu (viewX, menuY, "Down Down Down Right Return") }, translated ("Mixer") },
        { "effects pop-out", { menu (viewX, menuY, "Down Down Down Right Down Return") }, translated ("Effects") },
        { "MIDI editor pop-out", { menu (viewX, menuY, "Down Down Down Right Down Down Return") }, translated ("MIDI Editor") },
        { "AI assistant pop-out", { menu (viewX, menuY, "Down Down Down Right Down Down Down Return") }, translated ("AI Assistant") },
        inWindowRoad ("audio export dialog", { menu (fileX, menuY, "Down Down Down Down Down Down Down Down Down Down Down Down Return") },
                      "audio export"),
        inWindowRoad ("MIDI export dialog", { menu (fileX, menuY, "Down Down Down Down Down Down Down Down Down Down Down Return") },
                      "MIDI export"),
        { "settings", { menu (viewX, menuY, "Down Down Down Down Down Down Return") }, translated ("Settings") },
        { "audio settings", { menu (fileX, menuY, "Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Return") }, translated ("Settings") },
        // The Edit menu's "Add Track..." row (always enabled), not the arrangement's band, which the
        // run's own gestures move (a collapsed inspector, a resized panel).
        { "add track dialog", { click (editX, menuY), menuItem (100, editAddTrackRow) }, translated ("Choose Instrument") },
        { "change instrument dialog", { click (290, 215) }, translated ("Change Instrument") },
        { "keyboard shortcuts", { menu (helpX, menuY, "Down Return") }, translated ("Keyboard Shortcuts") },
        { "changelog", { menu (helpX, menuY, "Down Down Down Return") }, translated ("Changelog") },
        { "about box", { menu (helpX, menuY, "Down Down Down Down Return") }, translated ("About Velmora") },
        inWindowRoad ("backup history", { menu (fileX, menuY, "Down Down Down Down Down Down Down Down Down Down Return") },
                      "backup history"),
        { "open file chooser", { menu (fileX, menuY, "Down Down Down Return") }, translated ("Open Project") },
    };
    return windows;
}

// ---------------------------------------------------------------------------------------------
struct Gesture
{
    std::string kind, text;
};

class Run
{
public:
    explicit Run (const RunOptions& o) : options (o), dice (o.seed), work (fs::absolute (o.workFolder)) {}

    RunResult go()
    {
        const auto started = Clock::now();
        result.passed = false;
        if (! x.usable())
            return fail ("no X display with the XTEST extension");
        if (const auto why = texts.load (options.textTable, options.language); ! why.empty())
            return fail (why);
        if (const auto why = makeWorkFolder(); ! why.empty())
            return fail (why);

        if (! startProgram() || ! findSaveRows())
            return finish (started);

        std::vector<const WindowRoad*> chosen;
        for (const auto& w : table())
            if (options.windows.empty() || std::find (options.windows.begin(), options.windows.end(), w.name) != options.windows.end())
                chosen.push_back (&w);
        if (chosen.empty())
            return fail ("no window of the table was named");
        for (const auto* w : chosen)
            if (w->ownWindow() && titleOf (*w).empty())
                return fail (std::string ("the translation table has no ") + options.language + " title for \"" + w->title.text + "\" (" + w->name + ")");

        const double perWindow = options.everyWindowOnce ? options.seconds / (double) chosen.size() : 0.0;
        for (size_t i = 0; failure.empty(); ++i)
        {
            if (options.everyWindowOnce && i == chosen.size())
                break;
            if (! options.everyWindowOnce && secondsSince (started) >= options.seconds)
                break;
            const auto* window = options.everyWindowOnce ? chosen[i] : chosen[(size_t) dice.below ((int) chosen.size())];
            const double seconds = options.everyWindowOnce ? perWindow : 1.0 + dice.below (40) / 10.0;
            visit (*window, seconds);
        }

        if (failure.empty())
            if (const auto why = program->terminate(); ! why.empty())
                failWith (why);
        return finish (started);
    }

    RunResult typeKeys (const std::vector<std::string>& chords, const std::string& saveChord)
    {
        const auto started = Clock::now();
        result.passed = false;
        if (! x.usable())
            return fail ("no X display with the XTEST extension");
        if (const auto why = makeWorkFolder(); ! why.empty())
            return fail (why);
        if (! startProgram())
            return finish (started);
        currentWindow = "main editor";
        replayable = false;
        const auto given = readFile (options.song);
        // A click on the timeline's empty stretch below the tracks gives the editor the keyboard,
        // as a user's click does.
        const auto focusEditor = [this]
        {
            const auto main = mainArea();
            x.click (main.x + 660, main.y + 470, 1);
            note ("road", "road: click (660,470)");
            sleepMs (100);
        };
        focusEditor();
        for (const auto& chord : chords)
        {
            const auto shown = windows();
            if (keyAsksForSave (chord, shown))
                askedForSave();
            x.key (chord);
            note ("key", "key " + chord);
            sleepMs (60);
            if (! check())
                return finish (started);
            // A window the key opened takes the next keys: it is closed first.
            if (windows().size() > 1)
            {
                if (! settle())
                    return finish (started);
                focusEditor();
            }
        }
        if (result.savesAsked == 0 && readFile (program->song()) != given)
        {
            failWith ("the song file's bytes differ from the song's after the keys");
            return finish (started);
        }
        // The keys reached the program: the save chord, sent the same way, writes the song.
        const int savesBefore = result.saves;
        askedForSave();
        x.key (saveChord);
        note ("key", "key " + saveChord);
        // A hang-only limit: on a busy machine the save's write can take seconds.
        for (int i = 0; i < 400 && failure.empty() && result.saves == savesBefore; ++i)
        {
            sleepMs (50);
            check();
        }
        if (failure.empty() && result.saves == savesBefore)
            failWith (saveChord + " after the keys did not write the song: the keys did not reach the program");
        if (failure.empty())
            if (const auto why = program->terminate(); ! why.empty())
                failWith (why);
        return finish (started);
    }

private:
    std::string makeWorkFolder()
    {
        std::error_code error;
        if (fs::exists (work) && ! fs::is_empty (work, error))
            return "the work folder is not empty: " + work.string();
        fs::create_directories (work, error);
        log.open (logFile(), std::ios::app);
        return {};
    }

    // Every gesture and every line said, with the start it went to: the last gestures in a
    // failure may begin after what led to it.
    fs::path logFile() const { return work / "gestures.txt"; }

    void logLine (const std::string& line)
    {
        if (log.is_open())
            log << (int) (secondsSince (runStarted) * 1000) << " ms, start " << result.starts << ": " << line << std::endl;
    }

    RunResult fail (const std::string& why)
    {
        result.failure = why;
        return result;
    }

    RunResult finish (Clock::time_point started)
    {
        result.seconds = secondsSince (started);
        result.passed = failure.empty();
        result.failure = failure;
        return result;
    }

    void say (const std::string& line)
    {
        logLine (line);
        if (options.print)
            options.print (std::to_string ((int) secondsSince (runStarted)) + " s: " + line);
    }

    // Each start is a fresh session: its own app data and the song as given (saves of the last
    // session may have taken the tracks the roads use).
    bool startProgram()
    {
        program.reset();
        std::error_code error;
        fs::copy_file (options.song, work / "song.vlmx", fs::copy_options::overwrite_existing, error);
        if (error)
        {
            failWith ("the song could not be copied: " + error.message());
            return false;
        }
        program = std::make_unique<Program> (options, work, ++result.starts);
        if (const auto why = program->start(); ! why.empty())
        {
            failWith ("the program did not start: " + why);
            return false;
        }
        songMark = FileMark::of (program->song());
        savesPending = 0;
        return true;
    }

    // Records the failure with the seed and the last gestures, so the run can be replayed.
    void failWith (const std::string& why)
    {
        if (! failure.empty())
            return;
        std::ostringstream text;
        text << why << "\n";
        if (replayable)
        {
            text << "seed " << options.seed << ", window \"" << currentWindow << "\", gesture " << gestureCount << "\n"
                 << "replay: scripts/gesture-run.sh --seed " << options.seed << " --seconds " << options.seconds
                 << (options.everyWindowOnce ? " --every-window" : "") << " --song \"" << options.song << "\"";
            if (! options.windows.empty())
            {
                text << " --windows \"";
                for (size_t i = 0; i < options.windows.size(); ++i)
                    text << (i > 0 ? "," : "") << options.windows[i];
                text << "\"";
            }
            text << "\n";
        }
        text << "last gestures:\n";
        for (const auto& g : recent)
            text << "  " << g.text << "\n";
        if (program != nullptr)
        {
            text << program->records();
            if (! options.evidenceFolder.empty())
            {
                const auto kept = program->keepEvidence (options.evidenceFolder, logFile());
                text << (kept.empty() ? "--- the start's files could not be kept in " + options.evidenceFolder
                                      : "--- the start's files (output, app data, working folder) are kept in " + kept.string())
                     << "\n";
            }
        }
        failure = text.str();
        logLine ("failed: " + why);
    }

    std::vector<Window> windows() { return x.windowsOf (program->processId()); }

    // The main window: titled with the program's name and version (a tool window may be larger).
    static Window mainOf (const std::vector<Window>& shown)
    {
        Window best;
        for (const auto& w : shown)
            if (w.name.rfind ("Velmora ", 0) == 0 && w.area.w * w.area.h > best.area.w * best.area.h)
                best = w;
        return best;
    }

    Rect mainArea() { return mainOf (windows()).area; }

    bool isFileMenu (const Window& w, const Rect& main) const
    {
        return w.name == "menu" && std::abs (w.area.x - (main.x + 153)) <= 8 && std::abs (w.area.y - (main.y + 90)) <= 8
               && w.area.h >= 500;
    }

    // ---- The saves a gesture asks for ----------------------------------------------------------

    // The unsaved-changes question is drawn inside the main window: a card in its middle, the rest of
    // the window dimmed to under a third of its brightness. Rectangles in the window's coordinates.
    static Rect questionCard (const Rect& main)
    {
        const int w = std::clamp (main.w - 32, 320, 564), h = std::clamp (main.h - 32, 300, 350);
        return { main.w / 2 - w / 2, main.h / 2 - h / 2, w, h };
    }
    static Rect questionSaveButton (const Rect& main)
    {
        const auto card = questionCard (main);
        return { card.x + card.w / 2 + 95, card.y + card.h - 77, 150, 49 };
    }

    static int brightness (std::uint32_t rgb)
    {
        return std::max ({ (int) (rgb >> 16) & 0xff, (int) (rgb >> 8) & 0xff, (int) rgb & 0xff });
    }

    // Whether the question shows: every pixel of the main window around the card (and its shadow)
    // but the resize corner is dark where no other window covers it, and the card shows something
    // bright (its title, its buttons) unless other windows cover all of it.
    bool questionShown (const std::vector<Window>& shown)
    {
        const auto main = mainOf (shown);
        // A window dragged partly off the screen shows the question in the part still on it.
        const auto screen = x.screenSize();
        const int left = std::max (main.area.x, 0), top = std::max (main.area.y, 0);
        const Rect onScreen { left, top, std::min (main.area.x + main.area.w, screen.first) - left,
                              std::min (main.area.y + main.area.h, screen.second) - top };
        const auto pixels = x.grab (onScreen);
        if (pixels.empty())
            return false;
        const auto card = questionCard (main.area);
        const Rect cardAndShadow { card.x - 36, card.y - 36, card.w + 72, card.h + 72 };
        const Rect resizer { main.area.w - 24, main.area.h - 24, 24, 24 }; // the window's corner stays above it
        const auto covered = [&] (int px, int py)
        {
            const int sx = main.area.x + px, sy = main.area.y + py;
            return std::any_of (shown.begin(), shown.end(), [&] (const Window& w) { return w.id != main.id && w.area.contains (sx, sy); });
        };
        int outside = 0, inCard = 0;
        bool bright = false;
        const int firstX = onScreen.x - main.area.x, firstY = onScreen.y - main.area.y;
        for (int py = firstY; py < firstY + onScreen.h; py += 3)
            for (int px = firstX; px < firstX + onScreen.w; px += 3)
            {
                if (covered (px, py))
                    continue;
                const int level = brightness (pixels[(size_t) ((py - firstY) * onScreen.w + px - firstX)]);
                if (card.contains (px, py))
                {
                    ++inCard;
                    bright = bright || level >= 160;
                }
                else if (! cardAndShadow.contains (px, py) && ! resizer.contains (px, py))
                {
                    if (level > 90)
                        return false;
                    ++outside;
                }
            }
        return outside > 100 && (bright || inCard == 0);
    }

    bool inSaveRows (int px, int py, const std::vector<Window>& shown, const Rect& main) const
    {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->area.contains (px, py))
                return isFileMenu (*it, main) && py - it->area.y >= saveRowsTop && py - it->area.y <= saveRowsBottom;
        return false;
    }

    // A click, or the release of a drag that started at (fromX, fromY), at (px, py): File > Save or
    // Save As (a menu item takes the release of any button), or the question's Save button.
    bool clickAsksForSave (int px, int py, int fromX, int fromY, const std::vector<Window>& shown)
    {
        const auto main = mainOf (shown);
        if (inSaveRows (px, py, shown, main.area))
            return true;
        auto button = questionSaveButton (main.area);
        button.x += main.area.x;
        button.y += main.area.y;
        return button.contains (px, py) && button.contains (fromX, fromY) && questionShown (shown);
    }

    // Save's key (Ctrl+S unless the user bound another in the settings' Shortcuts page; taken
    // without Shift, as the editor takes it), Ctrl+Shift+S, and Return on the question, whose
    // default button is Save.
    bool keyAsksForSave (const std::string& chord, const std::vector<Window>& shown)
    {
        if (chord == "ctrl+shift+s" || (chord == "Return" && questionShown (shown)))
            return true;
        const auto bound = program->saveBinding().value_or (std::make_pair ((long) 'S', 2));
        const auto sent = keyCodeOf (chord);
        return sent.has_value() && *sent == bound && (sent->second & 1) == 0;
    }

    // A chord as the program's toolkit reports it on X: its key code (a letter in upper case, other
    // Latin-1 keys by their code, the X function keys' low byte, with 1 << 28 but for BackSpace,
    // Tab, Return and Escape) and its modifier bits (1 Shift, 2 Ctrl, 4 Alt).
    static std::optional<std::pair<long, int>> keyCodeOf (const std::string& chord)
    {
        int bits = 0;
        std::string key;
        std::stringstream parts (chord);
        for (std::string part; std::getline (parts, part, '+');)
        {
            if (! key.empty())
                bits |= key == "shift" ? 1 : key == "ctrl" ? 2 : key == "alt" ? 4 : 0;
            key = part;
        }
        const auto sym = (long) XStringToKeysym (key.c_str());
        if (sym == NoSymbol)
            return std::nullopt;
        if (sym >= 'a' && sym <= 'z')
            return std::make_pair (sym - 'a' + 'A', bits);
        if (sym < 0x100)
            return std::make_pair (sym, bits);
        if ((sym & 0xff00) != 0xff00)
            return std::nullopt;
        const long low = sym & 0xff;
        const bool plain = low == 0x08 || low == 0x09 || low == 0x0d || low == 0x1b;
        return std::make_pair (plain ? low : (low | 0x10000000L), bits);
    }

    void askedForSave()
    {
        ++savesPending;
        ++result.savesAsked;
        saveAskedBy = gestureCount + 1;
        logLine ("the next gesture asks for a save");
    }

    // The File menu's Save and Save As rows: the rows that change when the keyboard's highlight
    // moves from Save (the 8th item) to Save As (the 9th), as a user sees it move.
    bool findSaveRows()
    {
        const auto main = mainArea();
        x.click (main.x + fileX, main.y + menuY, 1);
        Window menuWindow;
        for (int i = 0; i < 60 && menuWindow.id == 0; ++i)
        {
            sleepMs (50);
            for (const auto& w : windows())
                if (isFileMenu (w, main))
                    menuWindow = w;
        }
        std::vector<std::uint32_t> onSave, onSaveAs;
        if (menuWindow.id != 0)
        {
            sleepMs (300);
            for (int i = 0; i < 8; ++i)
            {
                x.key ("Down");
                sleepMs (40);
            }
            sleepMs (300);
            onSave = x.grab (menuWindow.area);
            x.key ("Down");
            sleepMs (300);
            onSaveAs = x.grab (menuWindow.area);
            x.key ("Escape");
            sleepMs (150);
        }
        for (int row = 0; row < menuWindow.area.h && ! onSave.empty() && onSave.size() == onSaveAs.size(); ++row)
            if (! std::equal (onSave.begin() + row * menuWindow.area.w, onSave.begin() + (row + 1) * menuWindow.area.w,
                              onSaveAs.begin() + row * menuWindow.area.w))
            {
                if (saveRowsTop < 0)
                    saveRowsTop = row;
                saveRowsBottom = row;
            }
        if (saveRowsTop < 0 || saveRowsBottom - saveRowsTop < 16 || saveRowsBottom - saveRowsTop > 160)
        {
            failWith ("the File menu's Save and Save As rows were not found (" + std::to_string (saveRowsTop) + " to "
                      + std::to_string (saveRowsBottom) + " of the menu " + std::to_string (menuWindow.area.h) + " px high)");
            return false;
        }
        say ("the File menu's Save and Save As rows: " + std::to_string (saveRowsTop) + " to " + std::to_string (saveRowsBottom)
             + " px from its top");
        return check();
    }

    // Points a gesture never touches: the main window's close button (a quit) and the File menu's
    // Quit item.
    bool forbidden (int px, int py, const std::vector<Window>& shown, const Rect& main) const
    {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        {
            if (! it->area.contains (px, py))
                continue;
            if (isFileMenu (*it, main))
                return py - it->area.y >= it->area.h - 46;
            break;
        }
        return main.contains (px, py) && px >= main.x + main.w - 70 && py < main.y + 44;
    }

    // After every gesture: the program lives, answers, and its song file changed only by a save the
    // run asked for.
    bool check()
    {
        if (const auto why = program->endedWhy(); ! why.empty())
        {
            failWith ("the program " + why);
            return false;
        }
        const int took = program->askMessageThread();
        if (took < 0)
        {
            // A crash handler may still be writing its record, or the kernel the core: the end, when
            // it comes, says more.
            for (int i = 0; i < 60 && program->endedWhy().empty(); ++i)
                sleepMs (50);
            program->awaitCoreFile();
            if (const auto why = program->endedWhy(); ! why.empty())
                failWith ("the program " + why);
            else
                failWith ("the program stopped answering: a posted callback was not answered within 2 s");
            return false;
        }
        result.slowestAnswerMs = std::max (result.slowestAnswerMs, took);
        const auto song = FileMark::of (program->song());
        if (song != songMark)
        {
            if (savesPending == 0)
            {
                failWith ("the song file changed on disk without a save: no Ctrl+S, Ctrl+Shift+S, File > Save or Save As, "
                          "the key the user bound to Save, or Save on the unsaved-changes question since the last save (" + std::to_string (result.saves)
                          + " save(s) before, " + std::to_string (result.savesAsked) + " asked for)");
                return false;
            }
            --savesPending;
            ++result.saves;
            songMark = song;
            say ("the song was written after the save asked for by gesture #" + std::to_string (saveAskedBy));
        }
        return true;
    }

    void note (const std::string& kind, const std::string& text)
    {
        ++gestureCount;
        ++result.gestures[kind];
        ++result.windows[currentWindow];
        recent.push_back ({ kind, "#" + std::to_string (gestureCount) + " [" + currentWindow + "] " + text });
        logLine (recent.back().text);
        if (recent.size() > gesturesKept)
            recent.pop_front();
    }

    // A drag over the title bar may have left the main window partly off the screen, where the
    // roads' buttons are out of reach: its title bar is dragged back, as a user would.
    void bringMainWindowBack()
    {
        const auto main = mainArea();
        const auto screen = x.screenSize();
        if (main.w == 0 || (main.x >= 0 && main.y >= 0 && main.x + main.w <= screen.first && main.y + main.h <= screen.second))
            return;
        const int grabX = std::max (main.x, 0) + 100, grabY = main.y + 15;
        if (grabY < 0 || grabX >= std::min (main.x + main.w - 200, screen.first))
            return; // out of reach: the road then fails, naming the window
        const int toX = grabX + (screen.first - main.w) / 2 - main.x, toY = grabY + (screen.second - main.h) / 2 - main.y;
        x.move (grabX, grabY);
        sleepMs (10);
        x.button (1, true);
        for (int i = 1; i <= 5; ++i)
        {
            sleepMs (15);
            x.move (grabX + (toX - grabX) * i / 5, grabY + (toY - grabY) * i / 5);
        }
        sleepMs (15);
        x.button (1, false);
        note ("road", "road: the main window dragged back by its title bar");
        sleepMs (150);
    }

    // Escape, which saves where the user bound Save to it.
    void closeByEscape()
    {
        if (keyAsksForSave ("Escape", windows()))
            askedForSave();
        x.key ("Escape");
    }

    // Closes what the last window left open (Escape, then the window manager's close request), so
    // that the next road starts from the main window; a window that stays open fails the run.
    bool settle()
    {
        // The home screen and the dialogs drawn inside the main window close with Escape too.
        if (const auto main = mainArea(); main.w > 0)
        {
            x.move (main.x + main.w / 2, main.y + 60);
            closeByEscape();
            sleepMs (150);
            // On a loaded machine the Escape can land before the dialog takes the keys: it is
            // pressed again while the program still draws one (a dialog left there takes the next
            // road's click).
            for (int attempt = 0; attempt < 20; ++attempt)
            {
                const auto inWindow = program->askInWindowDialog();
                if (! inWindow.has_value() || inWindow->empty())
                    break;
                if (attempt == 19)
                {
                    failWith ("before \"" + currentWindow + "\": the dialog \"" + *inWindow + "\" inside the main window stays open after Escape");
                    return false;
                }
                // The keys may have gone to no window since a menu closed: the main window
                // takes them, as a window manager would give it the focus back.
                x.focus (mainOf (windows()).id);
                x.move (main.x + main.w / 2, main.y + 60);
                closeByEscape();
                sleepMs (300);
            }
        }
        bringMainWindowBack();
        // Two Escapes, then the window manager's close request; each answer is judged, the last
        // one given a second (a file chooser on a loaded machine closes late).
        constexpr int attempts = 5;
        for (int attempt = 0; attempt <= attempts; ++attempt)
        {
            const auto shown = windows();
            const auto main = mainOf (shown);
            std::vector<Window> others;
            for (const auto& w : shown)
                if (w.id != main.id)
                    others.push_back (w);
            if (others.empty() && main.id != 0)
                return true;
            if (attempt == attempts)
                break;
            if (attempt < 2)
            {
                const auto& top = shown.empty() ? Window {} : shown.back();
                x.move (top.area.x + top.area.w / 2, top.area.y + std::min (top.area.h / 2, 40));
                closeByEscape();
            }
            else
            {
                for (const auto& w : others)
                    x.requestClose (w.id);
            }
            sleepMs (attempt + 1 < attempts ? 200 : 1000);
            if (! check())
                return false;
        }
        // Named, as the quit that follows meets them (the run's window is the next one's by now).
        std::string left;
        const auto shown = windows();
        const auto main = mainOf (shown);
        for (const auto& w : shown)
            if (w.id != main.id)
                left += " \"" + w.name + "\"";
        failWith ("before \"" + currentWindow + "\": " + (left.empty() ? std::string ("the main window was not found")
                                                                      : "windows left open after Escape and the window manager's close request:" + left));
        return false;
    }

    int menusShown()
    {
        const auto shown = windows();
        return (int) std::count_if (shown.begin(), shown.end(), [] (const Window& w) { return w.name == "menu"; });
    }

    // Waits (up to a road's window limit) until as many menus as asked show, as a user waits
    // before typing into one; a menu that does not show is named as what the road met instead.
    bool waitForMenus (int count)
    {
        for (int i = 0; i < windowLimitMs / 50 && menusShown() < count; ++i)
            sleepMs (50);
        if (menusShown() >= count)
            return true;
        otherName = "no menu after the road's click";
        return false;
    }

    // Takes the window's road; true when its window (if it has one of its own) appeared. Another
    // window that appeared instead is named in otherName.
    bool open (const WindowRoad& w)
    {
        const auto before = windows();
        const auto main = mainArea();
        for (const auto& step : w.road)
        {
            if (step.x >= 0)
            {
                Rect origin = main;
                if (step.inMenu && ! waitForMenus (1))
                    return false;
                if (step.inMenu)
                    for (const auto& shown : windows())
                        if (shown.name == "menu")
                            origin = shown.area;
                x.click (origin.x + step.x, origin.y + step.y, step.button);
                if (step.clicks == 2)
                {
                    sleepMs (30);
                    x.click (origin.x + step.x, origin.y + step.y, step.button);
                }
                note ("road", std::string ("road: ") + (step.clicks == 2 ? "double " : "") + (step.button == 3 ? "right " : "") + "click ("
                                  + std::to_string (step.x) + "," + std::to_string (step.y) + ")" + (step.inMenu ? " in the menu" : ""));
                sleepMs (step.keys[0] != 0 ? 100 : 350);
            }
            // Keys of a road go to the menu its click opened.
            std::stringstream chords (step.keys);
            std::string chord;
            int menus = step.keys[0] != 0 && std::string (step.keys).find ("Down") == 0 ? 1 : 0;
            while (chords >> chord)
            {
                if (! waitForMenus (menus))
                    return false;
                x.key (chord);
                note ("road", "road: key " + chord);
                if (chord == "Right")
                    ++menus;
                sleepMs (50);
            }
            if (! check())
                return false;
        }
        if (! w.ownWindow())
        {
            // The dialog inside the main window, as the program names the one it draws on top.
            if (w.inWindow[0] == 0)
                return true;
            const auto since = Clock::now();
            while (secondsSince (since) * 1000 < windowLimitMs)
            {
                const auto shown = program->askInWindowDialog();
                if (! shown.has_value())
                {
                    if (check())
                        failWith ("the program did not say within 2 s which dialog it draws inside its main window");
                    return false;
                }
                if (*shown == w.inWindow)
                {
                    openedName = *shown;
                    return true;
                }
                if (! shown->empty())
                    otherName = "the dialog \"" + *shown + "\" inside the main window";
                sleepMs (100);
                if (! check())
                    return false;
            }
            return false;
        }
        const auto expected = titleOf (w);
        const auto since = Clock::now();
        while (secondsSince (since) * 1000 < windowLimitMs)
        {
            for (const auto& shown : windows())
            {
                const bool isNew = std::none_of (before.begin(), before.end(), [&shown] (const Window& b) { return b.id == shown.id; });
                if (! isNew || shown.name == "menu" || shown.area.w * shown.area.h < 120 * 80)
                    continue;
                const bool itsOwn = w.title.start ? shown.name.rfind (expected, 0) == 0 : shown.name == expected;
                if (itsOwn)
                {
                    openedName = shown.name;
                    return true;
                }
                otherName = shown.name;
            }
            sleepMs (100);
            if (! check())
                return false;
        }
        return false;
    }

    // The title the road's window shows in the program's language.
    std::string titleOf (const WindowRoad& w) const
    {
        return w.title.kind == Title::translated ? texts.text (w.title.text) : std::string (w.title.text);
    }

    void visit (const WindowRoad& w, double seconds)
    {
        currentWindow = w.name;
        const auto reached = Clock::now();
        if (! settle())
            return;
        // A save asked for in the last window and never written is not this window's; one still
        // being written (a loaded machine) is given a second to land.
        for (int i = 0; i < 20 && savesPending > 0; ++i)
        {
            sleepMs (50);
            const int saves = result.saves;
            if (! check())
                return;
            if (result.saves > saves)
                break;
        }
        savesPending = 0;
        openedName.clear();
        otherName.clear();
        // A menu the gestures left open takes the road's first click (which only closes it): the
        // menu is closed first, as a user closes it before taking the road.
        for (int i = 0; i < 3 && menusShown() > 0; ++i)
        {
            x.key ("Escape");
            note ("road", "road: key Escape (a menu left open)");
            sleepMs (150);
        }
        bool opened = open (w);
        if (! failure.empty())
            return;
        if (! opened && menusShown() > 0 && settle())
            opened = open (w); // the road's click only closed a menu left open
        if (! failure.empty())
            return;
        if (! opened)
        {
            // A road that does not lead to its window is the run's failure, named with what showed
            // instead; the program is not started again to try once more.
            std::string shown;
            for (const auto& s : windows())
                shown += " \"" + s.name + "\" " + std::to_string (s.area.w) + "x" + std::to_string (s.area.h) + "+"
                       + std::to_string (s.area.x) + "+" + std::to_string (s.area.y) + ";";
            result.windowsNotOpened.push_back (w.name);
            const auto own = w.ownWindow() ? "its window \"" + titleOf (w) + (w.title.start ? "...\"" : "\"")
                                           : "its dialog \"" + std::string (w.inWindow) + "\" inside the main window";
            return failWith (std::string ("\"") + w.name + "\" did not open " + own + " within " + std::to_string (windowLimitMs / 1000) + " s"
                             + (otherName.empty() ? std::string() : "; it showed " + otherName + " instead") + " (windows:" + shown + ")");
        }
        if (w.ownWindow())
        {
            say (std::string ("\"") + w.name + "\" opened as window \"" + openedName + "\" after " + std::to_string ((int) (secondsSince (reached) * 1000)) + " ms");
        }
        else if (! openedName.empty())
        {
            say (std::string ("\"") + w.name + "\" shows inside the main window after " + std::to_string ((int) (secondsSince (reached) * 1000)) + " ms");
        }

        const auto since = Clock::now();
        while (failure.empty() && secondsSince (since) < seconds)
        {
            // Now and then a quick burst, as a hurried user sends one gesture on top of the last.
            const int burst = dice.chance (25) ? dice.between (2, 6) : 1;
            for (int i = 0; i < burst; ++i)
                gesture();
            if (failure.empty())
                check();
        }
    }

    static std::string at (int px, int py, const Window& w)
    {
        return "(" + std::to_string (px - w.area.x) + "," + std::to_string (py - w.area.y) + ") in \"" + w.name + "\"";
    }

    // One random gesture over a window of the program: mostly the topmost one.
    void gesture()
    {
        const auto shown = windows();
        if (shown.empty())
            return;
        const auto main = mainArea();
        const auto& target = dice.chance (85) ? shown.back() : shown[(size_t) dice.below ((int) shown.size())];
        const bool fileMenuOpen = std::any_of (shown.begin(), shown.end(), [&] (const Window& w) { return isFileMenu (w, main); });

        const auto point = [&] (int& px, int& py)
        {
            for (int i = 0; i < 20; ++i)
            {
                px = target.area.x + dice.below (target.area.w);
                py = target.area.y + dice.below (target.area.h);
                if (! forbidden (px, py, shown, main))
                    return true;
            }
            return false;
        };

        int px = 0, py = 0;
        int kind = dice.below (100);
        // Keys while the File menu is open could choose its Quit item: only the mouse then.
        if (fileMenuOpen && kind >= 70)
            kind = dice.below (70);
        if (kind < 70 && ! point (px, py))
            return;

        if (kind < 40 && clickAsksForSave (px, py, px, py, shown))
            askedForSave();
        if (kind < 24)
        {
            x.click (px, py, 1);
            note ("left click", "left click " + at (px, py, target));
        }
        else if (kind < 33)
        {
            x.click (px, py, 3);
            note ("right click", "right click " + at (px, py, target));
        }
        else if (kind < 40)
        {
            x.click (px, py, 1);
            sleepMs (30);
            x.button (1, true);
            sleepMs (8);
            x.button (1, false);
            note ("double click", "double click " + at (px, py, target));
        }
        else if (kind < 56)
        {
            const bool up = dice.chance (50);
            const int notches = dice.between (1, 3);
            x.move (px, py);
            sleepMs (8);
            for (int i = 0; i < notches; ++i)
            {
                x.button (up ? 4 : 5, true);
                x.button (up ? 4 : 5, false);
            }
            note (up ? "wheel up" : "wheel down", std::string (up ? "wheel up " : "wheel down ") + std::to_string (notches) + " " + at (px, py, target));
        }
        else
        {
            if (kind < 70)
            {
                int tx = 0, ty = 0;
                if (! point (tx, ty))
                    return;
                if (clickAsksForSave (tx, ty, px, py, shown))
                    askedForSave();
                x.move (px, py);
                sleepMs (8);
                x.button (1, true);
                const int steps = dice.between (2, 8);
                for (int i = 1; i <= steps; ++i)
                {
                    sleepMs (12);
                    x.move (px + (tx - px) * i / steps, py + (ty - py) * i / steps);
                }
                sleepMs (12);
                x.button (1, false);
                note ("drag", "drag " + at (px, py, target) + " to " + at (tx, ty, target));
            }
            else
            {
                const auto chord = randomKey();
                bool asks = keyAsksForSave (chord.second, shown);
                // The question the last gesture opened takes Return before it is drawn: the user
                // looks first, so that the run judges what the key meets.
                if (! asks && chord.second == "Return")
                {
                    sleepMs (150);
                    asks = keyAsksForSave (chord.second, windows());
                }
                if (asks)
                    askedForSave();
                x.key (chord.second);
                note (chord.first, "key " + chord.second + " over \"" + target.name + "\"");
            }
        }
        sleepMs (20);
    }

    // A key of the kinds a user types: letters, digits, arrows, Escape, Enter, Space, Delete and
    // the editor's shortcuts with Ctrl and Shift.
    std::pair<std::string, std::string> randomKey()
    {
        static const char* const arrows[] { "Left", "Right", "Up", "Down" };
        static const char* const shortcuts[] {
            "ctrl+z", "ctrl+shift+z", "ctrl+y", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+a", "ctrl+d", "ctrl+m", "ctrl+t", "ctrl+n",
            "ctrl+o", "ctrl+i", "ctrl+shift+i", "ctrl+e", "ctrl+q", "ctrl+s", "ctrl+shift+s", "ctrl+slash", "shift+space",
            "ctrl+plus", "ctrl+minus", "bracketleft", "bracketright", "shift+Left", "shift+Right", "ctrl+Left", "ctrl+Right",
            "Home", "End", "Tab", "BackSpace", "Page_Up", "Page_Down",
        };
        const int k = dice.below (100);
        if (k < 30)
            return { "letter", std::string (1, (char) ('a' + dice.below (26))) };
        if (k < 40)
            return { "digit", std::string (1, (char) ('0' + dice.below (10))) };
        if (k < 55)
            return { "arrow", arrows[dice.below (4)] };
        if (k < 60)
            return { "Escape", "Escape" };
        if (k < 66)
            return { "Enter", "Return" };
        if (k < 73)
            return { "Space", "space" };
        if (k < 79)
            return { "Delete", "Delete" };
        return { "shortcut", shortcuts[dice.below ((int) (sizeof (shortcuts) / sizeof (shortcuts[0])))] };
    }

    const RunOptions& options;
    Dice dice;
    fs::path work;
    XServer x;
    std::unique_ptr<Program> program;
    TextTable texts;
    RunResult result;
    std::string failure, currentWindow = "start", openedName, otherName;
    std::deque<Gesture> recent;
    std::ofstream log;
    int gestureCount = 0;
    const Clock::time_point runStarted = Clock::now();
    FileMark songMark;
    int savesPending = 0; // saves asked for in this window and not yet seen on disk
    int saveAskedBy = 0;  // the gesture that asked for the last of them
    bool replayable = true; // a seeded run, which the same options replay
    int saveRowsTop = -1, saveRowsBottom = -1; // the File menu's Save and Save As rows, from the menu's top
};
} // namespace

std::vector<std::string> windowNames()
{
    std::vector<std::string> names;
    for (const auto& w : table())
        names.push_back (w.name);
    return names;
}

std::string summary (const RunResult& r)
{
    std::ostringstream text;
    text << "ran " << (int) r.seconds << " s, " << r.starts << " start(s) of the program, " << r.savesAsked << " save(s) asked for, "
         << r.saves << " written, slowest answer " << r.slowestAnswerMs << " ms\n";
    text << "gestures:";
    for (const auto& [kind, count] : r.gestures)
        text << " " << kind << " " << count << ";";
    text << "\nwindows:";
    for (const auto& [name, count] : r.windows)
        text << " " << name << " " << count << ";";
    text << "\n";
    if (! r.windowsNotOpened.empty())
    {
        text << "not opened:";
        for (const auto& name : r.windowsNotOpened)
            text << " " << name << ";";
        text << "\n";
    }
    return text.str();
}

RunResult run (const RunOptions& options)
{
    Run r (options);
    return r.go();
}

RunResult typeKeys (const RunOptions& options, const std::vector<std::string>& chords, const std::string& saveChord)
{
    Run r (options);
    return r.typeKeys (chords, saveChord);
}
} // namespace velmora::gestures
