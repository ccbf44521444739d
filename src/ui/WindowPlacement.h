#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where every alert and dialog opens: centred over the window of the component that asked for it
// (a panel's alert over the main window, not over the panel), then moved as little as needed to lie
// wholly on the work area of the screen that shows that window, the window manager's frame
// included. Message thread.
namespace WindowPlacement
{
// The bounds of a window of the given size (its content, without the frame) centred over `over`
// and kept, with `frame` around it, inside `workArea`; a window larger than the work area is
// shrunk to fit it. An empty work area (no screen known) leaves it centred at its size.
juce::Rectangle<int> centredOnScreen (juce::Point<int> size, juce::Rectangle<int> over, juce::Rectangle<int> workArea,
                                      juce::BorderSize<int> frame = {});

// The top-level component the window opens over: the requester's own window while it shows (null
// while it does not); without a requester the active window, else the largest window shown; never
// `window` itself. Null: the window opens on the main screen's centre.
juce::Component* windowToOpenOver (const juce::Component& window, const juce::Component* requester);

// Sets the window's bounds to those of centredOnScreen for its current size, over the window of
// the requester, on the screen that shows that window (the main screen when there is none).
void placeOverRequester (juce::Component& window, const juce::Component* requester);

// Gives the window that size centred on the main screen (a child: centred in its parent). Without
// any screen known (no display) it only takes the size: the framework's own centring would read
// the main screen that is not there.
void centreOnMainScreen (juce::Component& window, int width, int height);

// Keeps the window, frame included, within the work area of its screen whenever a window manager
// takes it in: one that starts after the window showed frames it where it was, which can leave
// part of it off the screen. For a few seconds after each taking in; a move of the user's after
// that is left alone. A window drawing its own title bar asks for no decorations of the window
// manager's, and a place the toolkit holds that the server does not show (after a window manager
// ended) is read again from the server. Lives as long as the window. Message thread.
void keepWithinWorkAreaWhenManaged (juce::TopLevelWindow& window);
} // namespace WindowPlacement
