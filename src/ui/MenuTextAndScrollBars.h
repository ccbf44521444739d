#pragma once

#include <juce_core/juce_core.h>

namespace Theme { class ThinScrollBarLookAndFeel; }

// Label of a popup-menu item: the current language's text (uiText) without trailing white space,
// one trailing "..." and any trailing "…".
juce::String uiTextWithoutEllipsis (const char* english, const char* japanese);

// The same trimming for a text already in the current language.
juce::String withoutTrailingEllipsis (const juce::String& text);

// The program's one thin scroll-bar look-and-feel (palette applied, made on first use, kept until
// exit). The timeline and the piano roll give it to their scroll bars.
Theme::ThinScrollBarLookAndFeel& thinScrollBarLookAndFeel();
