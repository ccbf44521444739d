// Kept out of the unity batches: the X headers define macros (None, Status, Bool) other sources use.
#include "TopLevelWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>

namespace velmora::test
{
namespace
{
long pidOf (Display* d, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (d, window, XInternAtom (d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                            &after, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        pid = *reinterpret_cast<long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}

// A window can be destroyed between the listing and the questions about it (the program opens and
// closes windows of its own meanwhile): while one is set, such errors only make that window's
// answer empty instead of ending the test process in Xlib's default handler.
int ignoreVanishedWindow (Display*, XErrorEvent* error)
{
    if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch)
        std::fprintf (stderr, "X error %d on request %d\n", (int) error->error_code, (int) error->request_code);
    return 0;
}

struct VanishedWindowsIgnored
{
    explicit VanishedWindowsIgnored (Display* d) : display (d), previous (XSetErrorHandler (ignoreVanishedWindow)) {}
    ~VanishedWindowsIgnored()
    {
        XSync (display, False);
        XSetErrorHandler (previous);
    }
    Display* display;
    XErrorHandler previous;
};
} // namespace

WindowManagerStandIn::WindowManagerStandIn()
{
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (d, name, False);
    XSync (d, False);
}

WindowManagerStandIn::~WindowManagerStandIn()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

TopLevelWindow WindowManagerStandIn::findShownWindowOf (pid_t pid) const
{
    return findShownWindowOf (pid, 0, 0);
}

TopLevelWindow WindowManagerStandIn::findShownWindowOf (pid_t pid, int width, int height) const
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr)
        return {};
    const VanishedWindowsIgnored vanished (d);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    TopLevelWindow best;
    if (XQueryTree (d, DefaultRootWindow (d), &root, &parent, &children, &count) == 0)
        return {};
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (d, children[i], &attributes) == 0 || attributes.map_state != IsViewable
            || pidOf (d, children[i]) != (long) pid || attributes.width * attributes.height <= best.width * best.height
            || (width > 0 && (attributes.width != width || attributes.height != height)))
            continue;
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates (d, children[i], root, 0, 0, &x, &y, &child) == 0)
            continue;
        best = { (unsigned long) children[i], x, y, attributes.width, attributes.height };
    }
    if (children != nullptr)
        XFree (children);
    return best;
}

bool WindowManagerStandIn::requestClose (unsigned long window) const
{
    auto* d = static_cast<Display*> (display);
    if (d == nullptr || window == 0)
        return false;
    const VanishedWindowsIgnored vanished (d);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (d, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (d, (Window) window, False, NoEventMask, &event) != 0;
    XSync (d, False);
    return sent;
}

bool displayAnswers (const std::string& name)
{
    auto* d = XOpenDisplay (name.c_str());
    if (d == nullptr)
        return false;
    XCloseDisplay (d);
    return true;
}

bool windowManagerOwnsScreen()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return false;
    const auto selection = "WM_S" + std::to_string (DefaultScreen (d));
    const bool owned = XGetSelectionOwner (d, XInternAtom (d, selection.c_str(), False)) != 0;
    XCloseDisplay (d);
    return owned;
}

std::vector<unsigned long> screenPixels (int x, int y, int width, int height)
{
    std::vector<unsigned long> pixels;
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return pixels;
    {
        const VanishedWindowsIgnored offScreen (d);
        if (auto* image = XGetImage (d, DefaultRootWindow (d), x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
        {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back (XGetPixel (image, column, row));
            XDestroyImage (image);
        }
    }
    XCloseDisplay (d);
    return pixels;
}
} // namespace velmora::test
