#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace juce { class Component; class TopLevelWindow; }

namespace velmora::platform
{
// What the window manager says about top-level windows on the X display the toolkit uses (the one
// DISPLAY names), read from the EWMH and ICCCM properties it keeps. A connection of its own (the
// toolkit keeps its one private); every query asks the server afresh. Without a window manager
// that keeps these properties the answers are missing. Message thread.
class X11WindowState final
{
public:
    // An X window id, as a toolkit peer's native handle holds it.
    using WindowId = juce::uint64;

    X11WindowState();
    ~X11WindowState();

    // False when no display could be opened: every answer is then missing.
    bool isOpen() const noexcept;

    // The _NET_DESKTOP_NAMES entry of _NET_CURRENT_DESKTOP on the root window; empty when either
    // property is missing or has no such entry.
    juce::String currentDesktopName() const;

    // Mapped and viewable, and _NET_WM_STATE without _NET_WM_STATE_HIDDEN. Missing for a window
    // that does not exist.
    std::optional<bool> isVisible (WindowId window) const;
    // WM_STATE is Iconic. Missing without WM_STATE (no window manager, or a withdrawn window).
    std::optional<bool> isMinimised (WindowId window) const;
    // _NET_WM_STATE holds _NET_WM_STATE_ABOVE. Missing without _NET_WM_STATE.
    std::optional<bool> isAlwaysOnTop (WindowId window) const;
    // The managed windows from the top of the stacking order down (_NET_CLIENT_LIST_STACKING,
    // which lists them bottom first); empty when the property is missing.
    std::vector<WindowId> stackingFromTop() const;

    // The keyboard modifiers the server counts as held down now, as juce::ModifierKeys flags
    // (shift, ctrl, alt: Mod1). Missing when no display is open.
    std::optional<int> heldKeyModifiers() const;

    // Asks for the window to be kept above others (_NET_WM_STATE_ABOVE). A window manager forgets
    // the states of a window that was unmapped, so for such a window the state is written into its
    // own _NET_WM_STATE, where the window manager reads it when the window is mapped again (call
    // this before mapping it; it first waits up to 1 s for the window manager to let go of the
    // window); a mapped window is asked for through the window manager. False when the window does
    // not exist or no display is open.
    bool keepAbove (WindowId window);

    // Names the owner of a tool window (WM_TRANSIENT_FOR): window managers keep the window above
    // its owner and with it. Set it before the window is mapped. False when either window does not
    // exist or no display is open.
    bool setTransientFor (WindowId window, WindowId owner);

    // A window manager owns the root window's _NET_SUPPORTING_WM_CHECK window.
    bool hasWindowManager() const;
    // The window manager has taken the window in (WM_STATE normal or iconic): it has read the
    // window's normal hints and placed it.
    bool isManaged (WindowId window) const;
    // Names the window's size limits alone (PMinSize | PMaxSize in WM_NORMAL_HINTS), as the
    // toolkit does for a mapped window. False when the window does not exist or no display is open.
    bool setSizeLimits (WindowId window, int minWidth, int minHeight, int maxWidth, int maxHeight);
    // Asks window managers to draw no frame decorations around the window (_MOTIF_WM_HINTS with
    // no decorations), the property made when no one has named it yet: a window that draws its own
    // title bar and was made before any window manager ran has none (the toolkit only writes it
    // where the property's name exists). False when the window does not exist or no display is open.
    bool askNoDecoration (WindowId window);
    // The window's parent is not the root window: a reparenting window manager's frame holds it.
    bool isFramed (WindowId window) const;
    // The window manager's frame around the window (_NET_FRAME_EXTENTS): left, right, top, bottom;
    // missing without it.
    std::optional<std::array<int, 4>> frameExtents (WindowId window) const;
    // The window's place on the screen and its size, as the server has them now: x, y, width,
    // height; missing when the window does not exist or no display is open.
    std::optional<std::array<int, 4>> screenGeometry (WindowId window) const;
    // Sends the window a configure event naming its geometry as the server has it, as a window
    // manager does after moving its frame, so that its toolkit reads its place again. False when
    // the window does not exist or no display is open.
    bool announceGeometry (WindowId window);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11WindowState)
};

// Makes a top-level window a tool window of the owner's top-level window (WM_TRANSIENT_FOR between
// their peers): window managers keep it above the owner, also after a click on the owner. Call it
// when the window has its final peer and before it is shown (a peer made anew, as a change of
// always-on-top or title bar makes, forgets it). False when either has no peer, they share one, or
// no display is open. Message thread.
bool keepAboveOwner (juce::Component& window, const juce::Component& owner);

// Shows a tool window of the owner's window at the bounds it was given, its first opening
// included. Make the window off the desktop (addToDesktop false) and give it its final bounds
// first: its peer is made here, so that the window manager sees one placement before the map.
// (A window made on the desktop is mapped by the toolkit as its title bar is set, before it has its
// bounds; and each later move or resize before the map is answered by a configure event that the
// toolkit reads after the map, taking the window's geometry of that moment, which the window
// manager may not have updated yet, for the window's bounds.) The window is kept above the owner
// and mapped with its position and size as the last word of its normal hints: the toolkit rewrites
// them with the size limits alone whenever it reads a configure event of a resizable window with a
// native title bar, and a window manager that reads them after such a write places the window
// itself (in a corner, at its smallest size); so such a window's peer goes without its limits
// until the window manager has taken the window in (at most 3 s), and then gets them back. The
// toolkit's first paint, which places the window again where the component is, is made before the
// map; and for half a second after the window manager took the window in, a place the toolkit
// holds that the server does not show is read again (a configure event sent to the window), so
// that menus and pop-ups open where the window is. Nothing moves the window after it shows. A
// window with a native title bar keeps its place on the screen when its frame goes (a window
// manager that ends hands it back where the frame was): its peer, which would still count the
// frame, is then made anew there.
// Message thread.
void showToolWindow (juce::TopLevelWindow& window, const juce::Component& owner);
} // namespace velmora::platform
