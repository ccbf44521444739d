#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button that draws an icon in place of its caption (the caption stays its name, for the
// tooltip and accessibility) carries this mark from where it is made: what the button is meant to
// show is then known without looking at what its painter drew, so a caption that fails to draw is
// a fault and an icon is not.
inline void markIconButton (juce::Button& button) { button.getProperties().set ("iconButton", true); }

inline bool isIconButton (const juce::Button& button) { return (bool) button.getProperties().getWithDefault ("iconButton", false); }
