#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace juce { class Component; }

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
} // namespace velmora::platform
