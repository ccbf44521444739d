#include "platform/DisplayAccess.h"

#include <cstdlib>

// Xlib last: its macros must not reach other headers.
#include <X11/Xlib.h>

bool isWindowDisplayAvailable()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;

    auto* display = XOpenDisplay (name);
    if (display == nullptr)
        return false;

    XCloseDisplay (display);
    return true;
}
