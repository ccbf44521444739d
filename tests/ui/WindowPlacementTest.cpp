// Where an alert or dialog opens for the window that asked for it: centred over it, moved and
// shrunk only as far as the work area and the window manager's frame make it.
#include "ui/WindowPlacement.h"

#include <gtest/gtest.h>

namespace
{
TEST (WindowPlacement, CentresOverTheWindowAndKeepsTheFramedWindowOnTheWorkArea)
{
    struct Case
    {
        const char* name;
        juce::Point<int> size;
        juce::Rectangle<int> over, workArea;
        juce::BorderSize<int> frame;
        juce::Rectangle<int> expected;
    };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const Case cases[] = {
        { "centred over a window in the middle", { 600, 200 }, { 260, 90, 1400, 900 }, screen, {}, { 660, 440, 600, 200 } },
        { "a window at the left edge: its own centre, on the screen", { 697, 212 }, { 0, 0, 1400, 900 }, screen, {}, { 352, 344, 697, 212 } },
        { "a window half off the left edge: moved right onto the screen", { 600, 200 }, { -700, 100, 1000, 600 }, screen, {}, { 0, 300, 600, 200 } },
        { "off the bottom right", { 600, 400 }, { 1700, 900, 800, 400 }, screen, {}, { 1320, 680, 600, 400 } },
        { "the frame kept on the screen too", { 600, 400 }, { 0, 0, 100, 100 }, screen, { 24, 1, 1, 1 }, { 1, 24, 600, 400 } },
        { "larger than the work area: shrunk to it", { 2400, 1200 }, { 260, 90, 1400, 900 }, screen, { 24, 1, 1, 1 }, { 1, 24, 1918, 1055 } },
        { "on a second screen's work area", { 400, 300 }, { 1900, 0, 200, 100 }, { 1920, 30, 1280, 994 }, {}, { 1920, 30, 400, 300 } },
        { "no screen known: centred at its size", { 400, 300 }, { 0, 0, 200, 100 }, {}, {}, { -100, -100, 400, 300 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (WindowPlacement::centredOnScreen (c.size, c.over, c.workArea, c.frame), c.expected);
    }
}
} // namespace
