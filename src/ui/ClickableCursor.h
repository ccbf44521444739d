#pragma once

namespace juce { class Component; }

// The clickable-cursor rule for a component under the pointer. The first text editor, button or
// combo box on the way up from it decides: a text editor keeps its own cursor and nothing changes;
// an enabled button with the normal or the parent cursor gets the pointing hand, a disabled one
// with the pointing hand gets the normal cursor back, any other cursor stays. Every component
// between the given one and the button (button excluded) that has the normal cursor gets the
// parent cursor, so that labels and icons inside a button show the button's cursor. Null does
// nothing. Message thread.
void applyClickableCursor (juce::Component* component);
