// The program's top-level windows as the X server sees them, and the close request a window
// manager sends when the user clicks a window's close button.
#pragma once

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmora::test
{
struct TopLevelWindow
{
    unsigned long id = 0; // 0: none found
    int x = 0, y = 0, width = 0, height = 0;
};

// A connection to $DISPLAY that does what a window manager does for these tests. Made before the
// program starts: it names the window-manager protocols, which a program only answers when they
// exist at its start (with no window manager running nobody else names them).
class WindowManagerStandIn
{
public:
    WindowManagerStandIn();
    ~WindowManagerStandIn();

    bool isConnected() const noexcept { return display != nullptr; }

    // The largest viewable top-level window of the process (by _NET_WM_PID).
    TopLevelWindow findShownWindowOf (pid_t pid) const;
    // A viewable top-level window of the process with exactly this size (a dialog beside the main window).
    TopLevelWindow findShownWindowOf (pid_t pid, int width, int height) const;

    // Sends the window WM_PROTOCOLS / WM_DELETE_WINDOW, as a click on its close button does.
    bool requestClose (unsigned long window) const;

private:
    void* display = nullptr;
};

// Whether the X server of the display named (":N") accepts a connection now: one opened and closed
// again. Not for a server that resets when its last client leaves (the close would reset it).
bool displayAnswers (const std::string& name);

// Whether a window manager manages the default screen of $DISPLAY: it owns the screen's WM_S<n>
// selection, which a window manager takes once it has started on that screen.
bool windowManagerOwnsScreen();

// The screen's pixels in the area, row by row, as the X server holds them ($DISPLAY, a connection
// of its own); empty when the display cannot be opened or the area lies off the screen.
std::vector<unsigned long> screenPixels (int x, int y, int width, int height);
} // namespace velmora::test
