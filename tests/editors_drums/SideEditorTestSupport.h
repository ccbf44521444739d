#pragma once

#include "../editor/EditorTestSupport.h"

namespace velmora::test
{
// A mouse event at a point of the component, with the press at the same point.
inline juce::MouseEvent sideEditorMouse (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
{
    const auto pf = p.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pf, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                             &c, juce::Time::getCurrentTime(), pf, juce::Time::getCurrentTime(), 1, false);
}
} // namespace velmora::test
