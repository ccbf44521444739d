#include "score/ScoreEngraving.h"

#include "score/MusicFontCache.h"
#include "score/ScoreDocument.h"
#include "score/ScoreText.h"

#include <cmath>

namespace Score
{
namespace
{
int digitsOf (int value)
{
    return juce::String (value).length();
}

float digitsWidth (const MeasureInfo& m)
{
    return static_cast<float> (juce::jmax (digitsOf (m.beats), digitsOf (m.beatType))) * 1.88f;
}
} // namespace

ClefShape clefShape (int clef)
{
    switch (clef)
    {
        case Clef::bass:             return { 0xE062, 1.0f, 26 };
        case Clef::alto:             return { 0xE05C, 2.0f, 32 };
        case Clef::tenor:            return { 0xE05C, 1.0f, 30 };
        case Clef::percussion:       return { 0xE069, 2.0f, 38 };
        case Clef::trebleOctaveDown: return { 0xE052, 3.0f, 31 };
        case Clef::bassOctaveDown:   return { 0xE064, 1.0f, 19 };
        default:                     return { 0xE050, 3.0f, 38 };
    }
}

float staffPosition (const Pitch& pitch, int clef)
{
    return static_cast<float> (clefShape (clef).reference - pitch.octave * 7 - pitch.step) * 0.5f;
}

std::vector<float> keySignaturePositions (int clef, int fifths)
{
    static constexpr float sharps[] = { 0.0f, 1.5f, -0.5f, 1.0f, 2.5f, 0.5f, 2.0f };
    static constexpr float flats[] = { 2.0f, 0.5f, 2.5f, 1.0f, 3.0f, 1.5f, 3.5f };

    if (clef == Clef::percussion)
        return {};

    float offset = 0.0f;
    if (clef == Clef::bass || clef == Clef::bassOctaveDown)
        offset = 1.0f;
    else if (clef == Clef::alto)
        offset = 0.5f;
    else if (clef == Clef::tenor)
        offset = -0.5f;

    std::vector<float> positions;
    const int count = juce::jmin (std::abs (fifths), 7);

    for (int i = 0; i < count; ++i)
    {
        float y = (fifths > 0 ? sharps : flats)[i] + offset;
        if (y < -0.5f)
            y += 3.5f;
        positions.push_back (y);
    }

    return positions;
}

int beamGroupTicks (const MeasureInfo& measure)
{
    const int n = measure.beats;
    const int d = measure.beatType;

    if (d >= 8 && n % 3 == 0 && n > 3)
        return ticksPerWhole / d * 3;
    if (d == 8)
        return measure.effectiveLength() <= 720 ? measure.effectiveLength() : 240;
    if (d == 2)
        return 960;
    return juce::jmax (240, ticksPerWhole / juce::jmax (d, 1));
}

juce::String pitchName (int step, int alter)
{
    juce::String name = juce::String::charToString ("CDEFGAB"[juce::jlimit (0, 6, step)]);
    // An alteration beyond a double is not music; the cap keeps a corrupt value from making a
    // string of millions of signs.
    for (int i = 0; i < juce::jmin (std::abs (alter), 4); ++i)
        name += juce::String::fromUTF8 (alter > 0 ? "\u266f" : "\u266d");
    return name;
}

juce::String chordSymbolText (const Harmony& harmony)
{
    if (harmony.noChord)
        return harmony.text.isNotEmpty() ? harmony.text : juce::String ("N.C.");

    static const std::pair<const char*, const char*> suffixes[] = {
        { "major", "" }, { "minor", "m" }, { "augmented", "+" }, { "diminished", "dim" }, { "dominant", "7" },
        { "major-seventh", "maj7" }, { "minor-seventh", "m7" }, { "diminished-seventh", "dim7" },
        { "augmented-seventh", "+7" }, { "half-diminished", "m7\u266d5" }, { "major-minor", "m(maj7)" },
        { "minor-sixth", "m6" }, { "dominant-ninth", "9" }, { "major-ninth", "maj9" }, { "minor-ninth", "m9" },
        { "dominant-11th", "11" }, { "major-11th", "maj11" }, { "minor-11th", "m11" }, { "dominant-13th", "13" },
        { "major-13th", "maj13" }, { "minor-13th", "m13" }, { "suspended-second", "sus2" }, { "major-sixth", "6" },
        { "suspended-fourth", "sus4" }, { "power", "5" }, { "pedal", "ped" }, { "Neapolitan", "N6" },
        { "Italian", "It+6" }, { "French", "Fr+6" }, { "German", "Ger+6" }, { "Tristan", "Tristan" },
        { "other", "" }, { "none", "" }
    };

    juce::String suffix = harmony.text;

    if (suffix.isEmpty())
        for (const auto& [kind, text] : suffixes)
            if (harmony.kind == kind)
                suffix = juce::String::fromUTF8 (text);

    for (const auto& degree : harmony.degrees)
    {
        juce::StringArray tokens;
        tokens.addTokens (degree, " \t", "");
        tokens.removeEmptyStrings();

        if (tokens.size() < 2)
            continue;

        const int alteration = tokens.size() > 2 ? tokens[2].getIntValue() : 0;
        const juce::String sign = alteration > 0 ? juce::String::fromUTF8 ("\u266f")
                                : alteration < 0 ? juce::String::fromUTF8 ("\u266d") : juce::String();

        if (tokens[0] == "subtract")
            suffix += "no" + tokens[1];
        else if (tokens[0] == "alter")
            suffix += sign + tokens[1];
        else
            suffix += "add" + sign + tokens[1];
    }

    auto result = pitchName (harmony.rootStep, harmony.rootAlter) + suffix;

    if (harmony.hasBass)
        result += "/" + pitchName (harmony.bassStep, harmony.bassAlter);

    return result;
}

bool isJumpWord (const juce::String& text)
{
    const auto t = text.toLowerCase().removeCharacters (" ");
    return t.startsWith ("d.c.") || t.startsWith ("d.s.") || t.startsWith ("dacapo") || t.startsWith ("dalsegno")
        || t.startsWith ("tocoda") || t == "fine";
}

juce::uint32 accidentalGlyph (int alter)
{
    switch (alter)
    {
        case -2: return 0xE264;
        case -1: return 0xE260;
        case 1:  return 0xE262;
        case 2:  return 0xE263;
        default: return 0xE261;
    }
}

juce::Rectangle<float> glyphBounds (juce::uint32 codePoint)
{
    return MusicFontCache::instance().glyphPath (codePoint).getBounds();
}

void drawClef (ItemList& list, int clef, float x, float scale)
{
    const auto shape = clefShape (clef);
    list.addGlyph (shape.glyph, x, shape.originY, scale, true);
}

float drawKeySignature (ItemList& list, int clef, int fifths, float x)
{
    const auto positions = keySignaturePositions (clef, fifths);

    for (const float y : positions)
    {
        list.addGlyph (fifths > 0 ? 0xE262 : 0xE260, x, y, 1.0f, true);
        x += 1.0f;
    }

    return positions.empty() ? 0.0f : static_cast<float> (positions.size()) + 0.6f;
}

float timeSignatureWidth (const MeasureInfo& measure)
{
    return digitsWidth (measure) + 1.0f;
}

void drawTimeSignature (ItemList& list, const MeasureInfo& measure, float x)
{
    const float w = digitsWidth (measure);

    const auto number = [&] (int value, float y)
    {
        const auto text = juce::String (value);
        float start = x + (w - static_cast<float> (text.length()) * 1.88f) / 2.0f;

        for (const auto c : text)
        {
            // A negative count (corrupt input) shows its digits only.
            if (c >= '0' && c <= '9')
                list.addGlyph (0xE080 + static_cast<juce::uint32> (c - '0'), start, y, 1.0f, true);
            start += 1.88f;
        }
    };

    number (measure.beats, 1.0f);
    number (measure.beatType, 3.0f);
}

void drawBarline (ItemList& list, float x, float y1, float y2, int style)
{
    const auto thin = [&] (float right, float top, float bottom) { list.addRectangle (right - 0.16f, top, right, bottom, false); };

    switch (style)
    {
        case BarStyle::dotted:
            for (float y = y1 + 0.5f; y < y2; y += 1.0f)
                list.addRectangle (x - 0.18f, y - 0.09f, x, y + 0.09f, false);
            break;
        case BarStyle::dashed:
            for (float y = y1; y < y2; y += 0.9f)
                thin (x, y, juce::jmin (y + 0.5f, y2));
            break;
        case BarStyle::heavy:
            list.addRectangle (x - 0.5f, y1, x, y2, false);
            break;
        case BarStyle::lightLight:
            thin (x, y1, y2);
            thin (x - 0.56f, y1, y2);
            break;
        case BarStyle::lightHeavy:
            list.addRectangle (x - 0.5f, y1, x, y2, false);
            thin (x - 0.9f, y1, y2);
            break;
        case BarStyle::heavyLight:
            thin (x, y1, y2);
            list.addRectangle (x - 1.06f, y1, x - 0.56f, y2, false);
            break;
        case BarStyle::heavyHeavy:
            list.addRectangle (x - 0.5f, y1, x, y2, false);
            list.addRectangle (x - 1.4f, y1, x - 0.9f, y2, false);
            break;
        case BarStyle::tick:
            thin (x, y1 - 0.5f, y1 + 1.0f);
            break;
        case BarStyle::shortLine:
            thin (x, y1 + (y2 - y1) / 4.0f, y2 - (y2 - y1) / 4.0f);
            break;
        case BarStyle::none:
            break;
        default:
            thin (x, y1, y2);
            break;
    }
}

float barlineDepth (int style)
{
    switch (style)
    {
        case BarStyle::heavy:      return 0.5f;
        case BarStyle::lightLight: return 0.72f;
        case BarStyle::lightHeavy:
        case BarStyle::heavyLight: return 1.06f;
        case BarStyle::heavyHeavy: return 1.4f;
        default:                   return 0.16f;
    }
}

void drawRepeatDots (ItemList& list, float x)
{
    juce::Path dots;
    dots.addEllipse (x - 0.22f, 1.5f - 0.22f, 0.44f, 0.44f);
    dots.addEllipse (x - 0.22f, 2.5f - 0.22f, 0.44f, 0.44f);
    list.addPath (std::move (dots), false);
}

void drawTie (ItemList& list, float x1, float x2, float y, bool above)
{
    if (x2 - x1 < 0.4f)
        x2 = x1 + 0.4f;

    const float s = above ? -1.0f : 1.0f;
    const float y0 = y + 0.35f * s;
    const float l = x2 - x1;
    const float h = juce::jlimit (0.45f, 1.3f, 0.16f * l);

    juce::Path p;
    p.startNewSubPath (x1, y0);
    p.cubicTo (x1 + l / 4.0f, y0 + h * s, x2 - l / 4.0f, y0 + h * s, x2, y0);
    p.cubicTo (x2 - l / 4.0f, y0 + (h - 0.22f) * s, x1 + l / 4.0f, y0 + (h - 0.22f) * s, x1, y0);
    p.closeSubPath();
    list.addPath (std::move (p), true);
}

void drawSlur (ItemList& list, float x1, float y1, float x2, float y2, bool above)
{
    if (x2 - x1 < 0.6f)
        x2 = x1 + 0.6f;

    const float s = above ? -1.0f : 1.0f;
    const float l = x2 - x1;
    const float h = juce::jlimit (0.6f, 2.2f, 0.12f * l) * s;

    juce::Path p;
    p.startNewSubPath (x1, y1);
    p.cubicTo (x1 + l / 4.0f, y1 + h, x2 - l / 4.0f, y2 + h, x2, y2);
    p.cubicTo (x2 - l / 4.0f, y2 + h - 0.2f * s, x1 + l / 4.0f, y1 + h - 0.2f * s, x1, y1);
    p.closeSubPath();
    list.addPath (std::move (p), true);
}

void drawWavyLine (ItemList& list, float x1, float y1, float x2, float y2)
{
    const float length = std::hypot (x2 - x1, y2 - y1);

    if (! (length >= 0.4f))
        return;

    const float ux = (x2 - x1) / length;
    const float uy = (y2 - y1) / length;

    juce::Path line;
    line.startNewSubPath (x1, y1);

    for (int i = 1;; ++i)
    {
        const float d = 0.35f * static_cast<float> (i);
        if (d > length)
            break;
        const float o = (i % 2 == 1) ? 0.22f : -0.22f;
        line.lineTo (x1 + d * ux - o * uy, y1 + d * uy + o * ux);
    }

    juce::Path outline;
    juce::PathStrokeType (0.12f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, line);
    list.addPath (std::move (outline), true);
}

void drawLine (ItemList& list, float x1, float y1, float x2, float y2, float thickness)
{
    const float length = std::hypot (x2 - x1, y2 - y1);

    if (length <= 0.0f)
        return;

    // The quadrilateral around the segment: the normal scaled to half the thickness.
    const float nx = -(y2 - y1) / length * thickness / 2.0f;
    const float ny = (x2 - x1) / length * thickness / 2.0f;

    juce::Path p;
    p.startNewSubPath (x1 + nx, y1 + ny);
    p.lineTo (x2 + nx, y2 + ny);
    p.lineTo (x2 - nx, y2 - ny);
    p.lineTo (x1 - nx, y1 - ny);
    p.closeSubPath();
    list.addPath (std::move (p), true);
}

void drawDynamics (ItemList& list, const juce::String& text, float x, float y)
{
    static const juce::String letters ("pmfrszn");
    const bool glyphs = text.isNotEmpty() && text.containsOnly (letters);

    if (! glyphs)
    {
        drawText (list, text, 1.6f, false, x, y);
        return;
    }

    for (const auto c : text)
    {
        const auto glyph = 0xE520 + static_cast<juce::uint32> (letters.indexOfChar (c));
        list.addGlyph (glyph, x, y, 1.0f, true);
        const auto b = glyphBounds (glyph);
        x += b.getX() + b.getWidth() - 0.15f;
    }
}

juce::Rectangle<float> drawText (ItemList& list, const juce::String& text, float height, bool bold, float x, float baseline,
                                 bool trackExtent)
{
    auto outline = textOutline (text, height, bold);

    if (outline.isEmpty())
        return {};

    outline.applyTransform (juce::AffineTransform::translation (x, baseline));
    const auto bounds = outline.getBounds();
    list.addPath (std::move (outline), trackExtent);
    return bounds;
}

float textRight (const juce::String& text, float height, bool bold)
{
    const auto b = textOutline (text, height, bold).getBounds();
    return b.getX() + b.getWidth();
}
} // namespace Score
