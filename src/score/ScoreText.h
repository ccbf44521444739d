#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Score
{
// The outline of one line of text, pen at x 0 on baseline y 0, in the unit of height (font
// height = ascent + descent): a height of points / staff space gives a fixed size in points once a
// system is scaled onto its page. Faces: the embedded Noto Sans JP Regular, and for bold its
// Medium stand-in; characters they lack come from the music font when it has them, and characters
// neither has are left out rather than drawn as the missing-glyph box. Any thread; empty when the
// faces cannot be read.
juce::Path textOutline (const juce::String& text, float height, bool bold);
}
