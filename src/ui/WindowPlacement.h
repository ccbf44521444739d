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
// shrunk to fit it.
juce::Rectangle<int> centredOnScreen (juce::Point<int> size, juce::Rectangle<int> over, juce::Rectangle<int> workArea,
                                      juce::BorderSize<int> frame = {});

// The top-level component the window opens over for a requester (its own window; the active
// window when there is none, else the largest window shown, never `window` itself); null when the
// program shows no other window.
juce::Component* windowToOpenOver (const juce::Component& window, const juce::Component* requester);

// Sets the window's bounds to those of centredOnScreen for its current size, over the window of
// the requester, on the screen that shows that window (the main screen when there is none).
void placeOverRequester (juce::Component& window, const juce::Component* requester);
} // namespace WindowPlacement
