#include "platform/SymbolIcons.h"

#include <functional>
#include <map>

namespace Theme
{
namespace
{
constexpr float line = 1.15f; // stroke weight of the outline icons, in grid units

// Builds one icon on the 16-unit grid; strokes become fillable outlines so every icon fills.
class IconBuilder
{
public:
    IconBuilder& polyline (std::initializer_list<juce::Point<float>> points, float width = line, bool closed = false)
    {
        juce::Path p;
        bool first = true;

        for (auto pt : points)
        {
            if (first)
                p.startNewSubPath (pt);
            else
                p.lineTo (pt);
            first = false;
        }

        if (closed)
            p.closeSubPath();

        return stroke (p, width);
    }

    IconBuilder& circle (float cx, float cy, float r, float width = line)
    {
        juce::Path p;
        p.addEllipse (cx - r, cy - r, 2 * r, 2 * r);
        return stroke (p, width);
    }

    IconBuilder& disc (float cx, float cy, float r)
    {
        path.addEllipse (cx - r, cy - r, 2 * r, 2 * r);
        return *this;
    }

    IconBuilder& box (float x, float y, float w, float h, float corner = 0.0f, float width = line)
    {
        juce::Path p;
        p.addRoundedRectangle (x, y, w, h, corner);
        return stroke (p, width);
    }

    IconBuilder& fillBox (float x, float y, float w, float h, float corner = 0.0f)
    {
        path.addRoundedRectangle (x, y, w, h, corner);
        return *this;
    }

    IconBuilder& fillPolygon (std::initializer_list<juce::Point<float>> points)
    {
        bool first = true;

        for (auto pt : points)
        {
            if (first)
                path.startNewSubPath (pt);
            else
                path.lineTo (pt);
            first = false;
        }

        path.closeSubPath();
        return *this;
    }

    IconBuilder& arc (float cx, float cy, float r, float fromRadians, float toRadians, float width = line)
    {
        juce::Path p;
        p.addCentredArc (cx, cy, r, r, 0.0f, fromRadians, toRadians, true);
        return stroke (p, width);
    }

    IconBuilder& stroke (const juce::Path& p, float width)
    {
        juce::Path outline;
        juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, p);
        path.addPath (outline);
        return *this;
    }

    juce::Path path;
};

using P = juce::Point<float>;

const std::map<juce::juce_wchar, std::function<void (IconBuilder&)>>& iconTable()
{
    static const std::map<juce::juce_wchar, std::function<void (IconBuilder&)>> table {
        { 0xE700, [] (IconBuilder& b) { b.polyline ({ P (1, 3.5f), P (15, 3.5f) }).polyline ({ P (1, 8), P (15, 8) }).polyline ({ P (1, 12.5f), P (15, 12.5f) }); } }, // GlobalNavButton
        { 0xE70D, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 4.75f), P (8, 11.25f), P (14.5f, 4.75f) }); } }, // ChevronDown
        { 0xE70E, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 11.25f), P (8, 4.75f), P (14.5f, 11.25f) }); } }, // ChevronUp
        { 0xE70F, [] (IconBuilder& b) { b.polyline ({ P (11, 1.5f), P (14.5f, 5), P (5, 14.5f), P (1.5f, 14.5f), P (1.5f, 11) }, line, true).polyline ({ P (9, 3.5f), P (12.5f, 7) }); } }, // Edit
        { 0xE710, [] (IconBuilder& b) { b.polyline ({ P (8, 1), P (8, 15) }).polyline ({ P (1, 8), P (15, 8) }); } }, // Add
        { 0xE711, [] (IconBuilder& b) { b.polyline ({ P (2, 2), P (14, 14) }).polyline ({ P (14, 2), P (2, 14) }); } }, // Cancel
        { 0xE712, [] (IconBuilder& b) { b.disc (2.5f, 8, 1.3f).disc (8, 8, 1.3f).disc (13.5f, 8, 1.3f); } }, // More
        { 0xE713, [] (IconBuilder& b) // Settings: a toothed ring
          {
              juce::Path gear;
              constexpr int teeth = 8;
              for (int i = 0; i < teeth * 2; ++i)
              {
                  const float a0 = juce::MathConstants<float>::twoPi * (float) i / (teeth * 2);
                  const float a1 = juce::MathConstants<float>::twoPi * (float) (i + 1) / (teeth * 2);
                  const float r = (i % 2 == 0) ? 7.2f : 5.6f;
                  const P p0 (8 + r * std::sin (a0), 8 - r * std::cos (a0));
                  const P p1 (8 + r * std::sin (a1), 8 - r * std::cos (a1));
                  if (i == 0) gear.startNewSubPath (p0); else gear.lineTo (p0);
                  gear.lineTo (p1);
              }
              gear.closeSubPath();
              b.stroke (gear, line).circle (8, 8, 2.3f);
          } },
        { 0xE71A, [] (IconBuilder& b) { b.fillBox (2, 2, 12, 12, 0.8f); } }, // Stop
        { 0xE721, [] (IconBuilder& b) { b.circle (9.75f, 6.25f, 4.75f).polyline ({ P (6.4f, 9.6f), P (1.25f, 14.75f) }); } }, // Search
        { 0xE72A, [] (IconBuilder& b) { b.polyline ({ P (1, 8), P (14.5f, 8) }).polyline ({ P (8.5f, 2), P (14.5f, 8), P (8.5f, 14) }); } }, // Forward
        { 0xE72B, [] (IconBuilder& b) { b.polyline ({ P (15, 8), P (1.5f, 8) }).polyline ({ P (7.5f, 2), P (1.5f, 8), P (7.5f, 14) }); } }, // Back
        { 0xE72C, [] (IconBuilder& b) { b.arc (8, 8, 6, 0.5f, 5.6f).fillPolygon ({ P (13.8f, 1.2f), P (14.3f, 6.6f), P (9, 5.4f) }); } }, // Refresh
        { 0xE72E, [] (IconBuilder& b) { b.box (2.5f, 7, 11, 8, 0.8f).arc (8, 6.5f, 3.5f, -1.5708f, 1.5708f).polyline ({ P (4.5f, 6.5f), P (4.5f, 7.5f) }).polyline ({ P (11.5f, 6.5f), P (11.5f, 7.5f) }); } }, // Lock
        { 0xE734, [] (IconBuilder& b) { b.polyline ({ P (8, 1), P (10.1f, 5.6f), P (15, 6.1f), P (11.3f, 9.4f), P (12.3f, 14.5f), P (8, 11.9f), P (3.7f, 14.5f), P (4.7f, 9.4f), P (1, 6.1f), P (5.9f, 5.6f) }, line, true); } }, // FavoriteStar
        { 0xE735, [] (IconBuilder& b) { b.fillPolygon ({ P (8, 1), P (10.1f, 5.6f), P (15, 6.1f), P (11.3f, 9.4f), P (12.3f, 14.5f), P (8, 11.9f), P (3.7f, 14.5f), P (4.7f, 9.4f), P (1, 6.1f), P (5.9f, 5.6f) }); } }, // FavoriteStarFill
        { 0xE738, [] (IconBuilder& b) { b.polyline ({ P (1, 8), P (15, 8) }); } }, // Remove
        { 0xE73E, [] (IconBuilder& b) { b.polyline ({ P (1, 8.5f), P (5.5f, 13), P (15, 3.5f) }); } }, // CheckMark
        { 0xE740, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 5.5f), P (1.5f, 1.5f), P (5.5f, 1.5f) }).polyline ({ P (10.5f, 1.5f), P (14.5f, 1.5f), P (14.5f, 5.5f) }).polyline ({ P (14.5f, 10.5f), P (14.5f, 14.5f), P (10.5f, 14.5f) }).polyline ({ P (5.5f, 14.5f), P (1.5f, 14.5f), P (1.5f, 10.5f) }); } }, // FullScreen
        { 0xE74D, [] (IconBuilder& b) { b.polyline ({ P (1, 3.5f), P (15, 3.5f) }).polyline ({ P (5.5f, 3.5f), P (5.5f, 1.5f), P (10.5f, 1.5f), P (10.5f, 3.5f) }).polyline ({ P (3, 3.5f), P (4, 14.5f), P (12, 14.5f), P (13, 3.5f) }).polyline ({ P (6.5f, 6), P (6.5f, 12) }).polyline ({ P (9.5f, 6), P (9.5f, 12) }); } }, // Delete
        { 0xE74E, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 1.5f), P (12, 1.5f), P (14.5f, 4), P (14.5f, 14.5f), P (1.5f, 14.5f) }, line, true).box (4.5f, 1.5f, 6.5f, 4).box (4, 9, 8, 5.5f); } }, // Save
        { 0xE74F, [] (IconBuilder& b) { b.polyline ({ P (1, 5.5f), P (4, 5.5f), P (8, 2), P (8, 14), P (4, 10.5f), P (1, 10.5f) }, line, true).polyline ({ P (10.5f, 5.5f), P (15, 10.5f) }).polyline ({ P (15, 5.5f), P (10.5f, 10.5f) }); } }, // Mute
        { 0xE767, [] (IconBuilder& b) { b.polyline ({ P (1, 5.5f), P (4, 5.5f), P (8, 2), P (8, 14), P (4, 10.5f), P (1, 10.5f) }, line, true).arc (8.5f, 8, 3, 0.6f, 2.55f).arc (8.5f, 8, 6, 0.7f, 2.45f); } }, // Volume
        { 0xE768, [] (IconBuilder& b) { b.fillPolygon ({ P (3, 1.5f), P (14, 8), P (3, 14.5f) }); } }, // Play
        { 0xE769, [] (IconBuilder& b) { b.fillBox (3, 2, 3.5f, 12).fillBox (9.5f, 2, 3.5f, 12); } }, // Pause
        { 0xE76B, [] (IconBuilder& b) { b.polyline ({ P (11.25f, 1.5f), P (4.75f, 8), P (11.25f, 14.5f) }); } }, // ChevronLeft
        { 0xE76C, [] (IconBuilder& b) { b.polyline ({ P (4.75f, 1.5f), P (11.25f, 8), P (4.75f, 14.5f) }); } }, // ChevronRight
        { 0xE7A6, [] (IconBuilder& b) { b.arc (8, 9, 5.5f, -1.5708f, 3.1416f).polyline ({ P (5.5f, 0.5f), P (8, 3.5f), P (5.5f, 6.5f) }); } }, // Redo
        { 0xE7A7, [] (IconBuilder& b) { b.arc (8, 9, 5.5f, 1.5708f, -3.1416f).polyline ({ P (10.5f, 0.5f), P (8, 3.5f), P (10.5f, 6.5f) }); } }, // Undo
        { 0xE7BA, [] (IconBuilder& b) { b.polyline ({ P (8, 1), P (15, 14.5f), P (1, 14.5f) }, line, true).polyline ({ P (8, 5.5f), P (8, 10.5f) }).disc (8, 12.5f, 0.8f); } }, // Warning
        { 0xE7C8, [] (IconBuilder& b) { b.disc (8, 8, 6.5f); } }, // Record
        { 0xE81C, [] (IconBuilder& b) { b.arc (8, 8, 6.5f, -1.2f, 4.7f).polyline ({ P (8, 4), P (8, 8), P (11, 10) }).fillPolygon ({ P (1.2f, 2.2f), P (5.2f, 2.6f), P (2.3f, 6.2f) }); } }, // History
        { 0xE892, [] (IconBuilder& b) { b.fillBox (2, 2, 1.5f, 12).fillPolygon ({ P (14, 2), P (14, 14), P (4.5f, 8) }); } }, // Previous
        { 0xE893, [] (IconBuilder& b) { b.fillBox (12.5f, 2, 1.5f, 12).fillPolygon ({ P (2, 2), P (2, 14), P (11.5f, 8) }); } }, // Next
        { 0xE896, [] (IconBuilder& b) { b.polyline ({ P (8, 1), P (8, 11) }).polyline ({ P (3.5f, 6.5f), P (8, 11), P (12.5f, 6.5f) }).polyline ({ P (1.5f, 14.5f), P (14.5f, 14.5f) }); } }, // Download
        { 0xE898, [] (IconBuilder& b) { b.polyline ({ P (8, 12), P (8, 2) }).polyline ({ P (3.5f, 6.5f), P (8, 2), P (12.5f, 6.5f) }).polyline ({ P (1.5f, 14.5f), P (14.5f, 14.5f) }); } }, // Upload
        { 0xE8A7, [] (IconBuilder& b) { b.polyline ({ P (7, 3), P (1.5f, 3), P (1.5f, 14.5f), P (13, 14.5f), P (13, 9) }).polyline ({ P (6.5f, 9.5f), P (14.5f, 1.5f) }).polyline ({ P (9, 1.5f), P (14.5f, 1.5f), P (14.5f, 7) }); } }, // OpenInNewWindow
        { 0xE8B7, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 2.5f), P (6, 2.5f), P (7.5f, 4.5f), P (14.5f, 4.5f), P (14.5f, 13.5f), P (1.5f, 13.5f) }, line, true).polyline ({ P (1.5f, 6.5f), P (14.5f, 6.5f) }); } }, // Folder
        { 0xE8BB, [] (IconBuilder& b) { b.polyline ({ P (2.5f, 2.5f), P (13.5f, 13.5f) }, 1.0f).polyline ({ P (13.5f, 2.5f), P (2.5f, 13.5f) }, 1.0f); } }, // ChromeClose
        { 0xE8C8, [] (IconBuilder& b) { b.box (5, 4.5f, 9.5f, 10.5f, 0.8f).polyline ({ P (11, 4.5f), P (11, 1.5f), P (1.5f, 1.5f), P (1.5f, 11.5f), P (5, 11.5f) }); } }, // Copy
        { 0xE8E5, [] (IconBuilder& b) { b.polyline ({ P (9.5f, 1.5f), P (2.5f, 1.5f), P (2.5f, 14.5f), P (13.5f, 14.5f), P (13.5f, 5.5f), P (9.5f, 1.5f), P (9.5f, 5.5f), P (13.5f, 5.5f) }); } }, // OpenFile
        { 0xE8D6, [] (IconBuilder& b) { b.disc (5.2f, 12.2f, 2.7f).polyline ({ P (7.4f, 12.2f), P (7.4f, 1.5f) }).polyline ({ P (7.4f, 1.5f), P (12.5f, 4.5f), P (12.5f, 8) }); } }, // MusicNote
        { 0xE8EE, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 9), P (1.5f, 4.5f), P (13, 4.5f) }).polyline ({ P (10.5f, 2), P (13, 4.5f), P (10.5f, 7) }).polyline ({ P (14.5f, 7), P (14.5f, 11.5f), P (3, 11.5f) }).polyline ({ P (5.5f, 9), P (3, 11.5f), P (5.5f, 14) }); } }, // RepeatAll
        { 0xE8F2, [] (IconBuilder& b) { b.polyline ({ P (1.5f, 2), P (14.5f, 2), P (14.5f, 11), P (7, 11), P (3.5f, 14.5f), P (3.5f, 11), P (1.5f, 11) }, line, true); } }, // Message
        { 0xE8FD, [] (IconBuilder& b) { b.disc (2.2f, 3, 1.1f).disc (2.2f, 8, 1.1f).disc (2.2f, 13, 1.1f).polyline ({ P (5, 3), P (15, 3) }).polyline ({ P (5, 8), P (15, 8) }).polyline ({ P (5, 13), P (15, 13) }); } }, // BulletedList
        { 0xE946, [] (IconBuilder& b) { b.circle (8, 8, 7).polyline ({ P (8, 6.5f), P (8, 12) }).disc (8, 4.3f, 0.8f); } }, // Info
        { 0xE189, [] (IconBuilder& b) { b.disc (3.7f, 12.6f, 2.4f).disc (11.7f, 11.1f, 2.4f).polyline ({ P (5.5f, 12.6f), P (5.5f, 3.5f), P (13.5f, 1.5f), P (13.5f, 11.1f) }).polyline ({ P (5.5f, 6), P (13.5f, 4) }); } }, // Audio (music notes)
        { 0xE9E9, [] (IconBuilder& b) { b.polyline ({ P (3, 1), P (3, 15) }).polyline ({ P (8, 1), P (8, 15) }).polyline ({ P (13, 1), P (13, 15) }).fillBox (1, 9, 4, 2.5f, 0.6f).fillBox (6, 3.5f, 4, 2.5f, 0.6f).fillBox (11, 7, 4, 2.5f, 0.6f); } }, // Equalizer
        { 0xE921, [] (IconBuilder& b) { b.polyline ({ P (2.5f, 8), P (13.5f, 8) }, 1.0f); } }, // ChromeMinimize
        { 0xE922, [] (IconBuilder& b) { b.box (2.5f, 2.5f, 11, 11, 0.0f, 1.0f); } }, // ChromeMaximize
        { 0xE923, [] (IconBuilder& b) { b.box (2.5f, 4.5f, 9, 9, 0.0f, 1.0f).polyline ({ P (4.5f, 4.5f), P (4.5f, 2.5f), P (13.5f, 2.5f), P (13.5f, 11.5f), P (11.5f, 11.5f) }, 1.0f); } }, // ChromeRestore
    };

    return table;
}
} // namespace

juce::Path symbolIconPath (juce::juce_wchar codePoint, float size)
{
    const auto& table = iconTable();
    const auto found = table.find (codePoint);

    if (found == table.end() || ! (size > 0.0f))
        return {};

    IconBuilder builder;
    found->second (builder);
    builder.path.applyTransform (juce::AffineTransform::scale (size / 16.0f));
    return builder.path;
}

juce::Array<juce::juce_wchar> symbolIconCodePoints()
{
    juce::Array<juce::juce_wchar> codePoints;

    for (const auto& entry : iconTable())
        codePoints.add (entry.first);

    return codePoints;
}
} // namespace Theme
