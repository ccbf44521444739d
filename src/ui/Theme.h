#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce
{
class LookAndFeel_V4;
}

// The dark theme: palette, interface fonts and symbol icons.
namespace Theme
{
// The 40 theme colours (ARGB). Dynamically initialised before main: do not read them from
// other static initialisers.
namespace Palette
{
inline const juce::Colour backgroundDeepest { 0xff0e0e10 };
inline const juce::Colour backgroundWidget { 0xff151517 };
inline const juce::Colour backgroundPanel { 0xff18181a };
inline const juce::Colour backgroundPanelAlt { 0xff1d1d1f };
inline const juce::Colour backgroundWindow { 0xff1a1a1c };
inline const juce::Colour backgroundMenu { 0xff1b1b1d };
inline const juce::Colour backgroundHover { 0xff232326 };
inline const juce::Colour backgroundBar { 0xff131315 };
inline const juce::Colour backgroundSunken { 0xff171719 };
inline const juce::Colour backgroundSelected { 0xff242427 };
inline const juce::Colour backgroundControl { 0xff1b1b1e };
inline const juce::Colour backgroundInput { 0xff101012 };
inline const juce::Colour trackLine { 0xff3a3a3e };
inline const juce::Colour outlineDefault { 0xff2b2b2f };
inline const juce::Colour textMuted { 0xff96969b };
inline const juce::Colour textDisabled { 0xff646469 };
inline const juce::Colour focusRing { 0xffc9c9cd };
inline const juce::Colour textBright { 0xffefeff1 };
inline const juce::Colour accentBase { 0xffe2a55e };
inline const juce::Colour accentLight { 0xfff3c489 };
inline const juce::Colour accentDark { 0xffa87c46 };
inline const juce::Colour thumbFill { 0xffb0b0b6 };
inline const juce::Colour infoBlue { 0xff2e8cff };
inline const juce::Colour dangerRed { 0xffef4444 };
inline const juce::Colour textSecondary { 0xff909095 };
inline const juce::Colour textTertiary { 0xff8e8e94 };
inline const juce::Colour fillLight { 0xffc9c9cd };
inline const juce::Colour textFaint { 0xff75757b };
inline const juce::Colour pureWhite { 0xffffffff };
inline const juce::Colour textPrimary { 0xfff2f2f3 };
inline const juce::Colour textSoft { 0xffe4e4e7 };
inline const juce::Colour textLabel { 0xffdbdbdf };
inline const juce::Colour textSubtle { 0xffcfcfd5 };
inline const juce::Colour textDim { 0xffb8b8c0 };
inline const juce::Colour buttonBackground { 0xff28282b };
inline const juce::Colour backgroundCard { 0xff1c1c1e };
inline const juce::Colour buttonFill { 0xff27272b };
inline const juce::Colour buttonText { 0xfff2f2f3 };
inline const juce::Colour buttonFillAlt { 0xff27272b };
inline const juce::Colour buttonTextAlt { 0xffe6e6e9 };
} // namespace Palette

// The family that marks a font as a theme font; the look-and-feels draw it with the face of
// the current interface language.
inline constexpr const char* themeFontFamily = "Yu Gothic UI";
inline constexpr float minimumFontHeight = 12.0f;

// Writes the palette into the colour ids of a look-and-feel; ids it does not cover keep theirs.
void applyThemePalette (juce::LookAndFeel_V4& lookAndFeel);

// Theme font of height max(height, 12) with the given juce::Font style flags.
juce::Font themeFont (float height, int styleFlags = juce::Font::plain);

// Font for the current interface language, height max(height, 12): Inter (Medium when bold)
// for Latin-script languages, else the theme font.
juce::Font localizedUiFont (float height, int styleFlags = juce::Font::plain);

// localizedUiFont with exactly the given height (no minimum).
juce::Font uiFontExactHeight (float height, int styleFlags = juce::Font::plain);

// False for Japanese, Simplified and Traditional Chinese and Korean.
bool usesEmbeddedLatinFont();

// The face that draws a theme or default sans-serif font in the current language; null for a
// font that names some other family (left to the system).
juce::Typeface::Ptr typefaceForUiLanguage (const juce::Font& font);

// Faces for explicitly named families that JUCE does not find here: Windows family names through
// the platform table, the embedded families, families installed only inside font collections.
// Null to leave the font to JUCE.
juce::Typeface::Ptr typefaceForNamedFamily (const juce::Font& font);

// Draws one symbol icon (code points of the Windows symbol font "Segoe MDL2 Assets", served
// from our own vector icons) centred on its ink in the area; nothing for an unknown code point.
void drawSymbolGlyph (juce::Graphics& g, juce::Rectangle<float> area, juce::juce_wchar codePoint,
                      float size, juce::Colour colour);
} // namespace Theme

using Theme::drawSymbolGlyph;
using Theme::localizedUiFont;
using Theme::themeFont;
using Theme::uiFontExactHeight;
