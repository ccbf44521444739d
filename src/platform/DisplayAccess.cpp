#include "platform/DisplayAccess.h"

#include "platform/CrashRecord.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Xlib last: its macros must not reach other headers.
#include <X11/Xlib.h>

namespace
{
bool displayAccessEnvSet (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != 0;
}

bool displayAccessOnPath (const char* program)
{
    const char* path = std::getenv ("PATH");
    if (path == nullptr)
        return false;
    const std::string folders (path);
    for (size_t start = 0; start <= folders.size();)
    {
        auto end = folders.find (':', start);
        if (end == std::string::npos)
            end = folders.size();
        const auto folder = folders.substr (start, end - start);
        if (! folder.empty() && ::access ((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace

bool webBrowserAvailable()
{
    if (displayAccessEnvSet ("BROWSER"))
        return true;
    for (const char* browser : { "x-www-browser", "www-browser", "firefox", "firefox-esr", "chromium", "chromium-browser",
                                 "google-chrome", "epiphany", "konqueror", "opera", "mozilla" })
        if (displayAccessOnPath (browser))
            return true;
    return ::access ("/etc/alternatives/x-www-browser", X_OK) == 0 || (displayAccessOnPath ("xdg-open") && displayAccessEnvSet ("XDG_CURRENT_DESKTOP"));
}

namespace
{
::Display* openNamedDisplay()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 ? XOpenDisplay (name) : nullptr;
}

// The atoms the toolkit fetches only if they exist when it opens its display.
void internWindowManagerAtoms (::Display* display)
{
    char names[][24] { "WM_PROTOCOLS", "WM_TAKE_FOCUS",       "WM_DELETE_WINDOW",    "_NET_WM_PING",        "WM_CHANGE_STATE",
                       "WM_STATE",     "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",       "_NET_WM_STATE_HIDDEN" };
    constexpr int count = (int) (sizeof (names) / sizeof (names[0]));
    char* pointers[count];
    for (int i = 0; i < count; ++i)
        pointers[i] = names[i];
    Atom atoms[count];
    XInternAtoms (display, pointers, count, False, atoms);
}
} // namespace

bool nameWindowManagerProtocols()
{
    auto* display = openNamedDisplay();
    if (display == nullptr)
        return false;

    internWindowManagerAtoms (display);
    // The toolkit opens its display (and looks the atoms up) while this connection still holds
    // them: a server whose last client leaves resets and forgets every atom, and this connection
    // may be the only one. Once the toolkit's stays open, closing this one resets nothing.
    const bool toolkitHasDisplay = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    XCloseDisplay (display);
    return toolkitHasDisplay;
}

bool isWindowDisplayAvailable()
{
    // Every caller is about to open its first window.
    return nameWindowManagerProtocols();
}

namespace
{
XIOErrorHandler toolkitIoErrorHandler = nullptr;

int recordAndPassOn (::Display* display)
{
    velmora::platform::writeExitRecord ("connection to the X server lost");
    return toolkitIoErrorHandler != nullptr ? toolkitIoErrorHandler (display) : 0;
}
} // namespace

void recordLostDisplayConnection()
{
    const auto previous = XSetIOErrorHandler (recordAndPassOn);
    if (previous != recordAndPassOn)
        toolkitIoErrorHandler = previous;
}

namespace
{
// True for a socket connected to a local X server: "/tmp/.X11-unix/X<n>", in the file system or
// the abstract namespace (where Xlib on Linux connects first).
bool isLocalX11Connection (int fd)
{
    sockaddr_un address {};
    socklen_t length = sizeof (address);
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    const auto pathBytes = (size_t) length > offsetof (sockaddr_un, sun_path) ? (size_t) length - offsetof (sockaddr_un, sun_path) : 0;
    const std::string path (address.sun_path, std::min (pathBytes, sizeof (address.sun_path)));
    return path.find ("/.X11-unix/X") != std::string::npos;
}

int toolkitConnection()
{
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isLocalX11Connection (fd))
            return fd;
    return -1;
}

class WindowEventPump final : public juce::Timer
{
public:
    WindowEventPump() { startTimer (50); }

    void timerCallback() override { dispatchQueuedWindowEvents(); }
};
} // namespace

bool dispatchQueuedWindowEvents()
{
    static int connection = -1;
    if (connection < 0)
        connection = toolkitConnection();
    if (connection < 0)
        return false;
    // The toolkit's own handler for its connection: it reads while Xlib has events and returns
    // at once when there are none, so it never blocks.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
}

std::unique_ptr<juce::Timer> startWindowEventPump()
{
    return std::make_unique<WindowEventPump>();
}
