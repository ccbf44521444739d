#pragma once

// For the platform layer's X11 sources only: include it after <X11/Xlib.h>, whose macros must not
// reach other headers.

namespace velmora::platform
{
// Xlib's default error handler ends the process. While a reader talks to the server about windows
// it does not own (which may go at any moment or send bad atoms), errors are ignored and the calls
// simply fail. Message thread only, like the toolkit's own X calls, so swapping the process-wide
// handler cannot race with them.
class ScopedX11ErrorTrap final
{
public:
    explicit ScopedX11ErrorTrap (::Display* d) : display (d), previous (XSetErrorHandler (ignore)) {}

    ~ScopedX11ErrorTrap()
    {
        XSync (display, False); // deliver pending errors while they are still ignored
        XSetErrorHandler (previous);
    }

    ScopedX11ErrorTrap (const ScopedX11ErrorTrap&) = delete;
    ScopedX11ErrorTrap& operator= (const ScopedX11ErrorTrap&) = delete;

private:
    static int ignore (::Display*, XErrorEvent*) { return 0; }

    ::Display* display;
    int (*previous) (::Display*, XErrorEvent*);
};
} // namespace velmora::platform
