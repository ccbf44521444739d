#pragma once

#include <memory>

namespace juce { class Timer; }

// Whether a window can be opened at all: DISPLAY names an X server that accepts a connection.
// The toolkit itself would crash in the first window's constructor without one. Message thread,
// before any window exists; names the window-manager protocols and has the toolkit open its
// display (see nameWindowManagerProtocols).
bool isWindowDisplayAvailable();

// The toolkit looks up the window-manager atoms (WM_PROTOCOLS, WM_DELETE_WINDOW, _NET_WM_PING,
// WM_STATE, _NET_WM_STATE...) once, when it opens its display, without creating them; until some
// client has named them they do not exist, and then no window gets WM_PROTOCOLS. A window manager
// started after such a window can only close it by ending the program's whole connection
// (XKillClient). Names them on the display DISPLAY names so that every window advertises
// WM_DELETE_WINDOW: on a connection of its own, kept open until the toolkit has opened its display
// (which this call does), so that a server resetting when its last client leaves keeps them.
// Message thread, before the toolkit opens its display (a role's first window); false without a
// display, or when the toolkit could not open it.
bool nameWindowManagerProtocols();

// Xlib ends the process with exit() after its I/O error handler when the X server connection is
// lost, which no signal handler sees. Installs a handler that first writes the crash record
// (platform/CrashRecord) and then calls the handler installed before (the toolkit's). Message
// thread, after the toolkit opened its display (it installs its own handler then).
void recordLostDisplayConnection();

// Whether opening a link can start a web browser: $BROWSER is set, one of the browsers the
// toolkit's launcher and xdg-open try is on the PATH, or xdg-open is there inside a desktop
// session (XDG_CURRENT_DESKTOP) that picks one itself. Without any of these the launch "succeeds"
// while nothing opens. Any thread.
bool webBrowserAvailable();

// Xlib reads events into a queue of its own whenever a call waits for the server (a sync, a
// window's destruction, a property read), while the toolkit's event loop wakes only when the
// connection's socket has data. The Expose events that a closing menu, dialog, chooser or tool
// window leaves behind can thus wait in that queue, the window below stale, until the next input
// event arrives. Hands the toolkit every event Xlib holds: call it on the message thread whenever
// the loop may have missed some (cheap when there are none). False when the connection is unknown.
bool dispatchQueuedWindowEvents();

// A message-thread timer calling dispatchQueuedWindowEvents every 50 ms while it lives. Message
// thread, after the toolkit opened its display; delete it before the toolkit shuts down.
std::unique_ptr<juce::Timer> startWindowEventPump();
