#include "editors/ClipNotePreview.h"
#include "editors/NoteCells.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int minimumBarWidth = 3;

int roundDown (double value) noexcept { return (int) std::floor (value); }
} // namespace

ClipNotePreview::ClipNotePreview (const MidiClip& c, float clipX, float ppt, int top, int previewHeight,
                                  juce::Colour noteColour, juce::Colour background, float opacity)
    : clip (c), pixelsPerTick (ppt), previewTop (top)
{
    originX = roundDown (clipX);
    fraction = (double) clipX - (double) originX;

    for (const auto& note : clip.notes)
    {
        lowest = juce::jmin (lowest, note.pitch);
        highest = juce::jmax (highest, note.pitch);
    }
    rowSpacing = (double) previewHeight / (double) juce::jmax (highest - lowest, 1);
    // Never taller than the spacing, so that two pitches' rows coincide or stay apart.
    barHeight = juce::jlimit (1, 2, roundDown (rowSpacing));

    const auto opaqueBackground = background.withAlpha (1.0f);
    for (int v = 0; v < 128; ++v)
        colours[(size_t) v] = opaqueBackground.overlaidWith (noteColour.withAlpha (((float) v / 127.0f * 0.14f + 0.42f) * opacity));
}

int ClipNotePreview::rowOf (int pitch) const noexcept
{
    return previewTop + roundDown ((double) (highest - pitch) * rowSpacing + 0.5);
}

juce::Rectangle<int> ClipNotePreview::barOf (const Note& note) const noexcept
{
    const int s = juce::jmax (note.startTick, 0);
    const int f = (int) juce::jmin ((juce::int64) note.startTick + note.durationTick, (juce::int64) clip.lengthTick);
    if (s >= f)
        return {};

    const int x0 = originX + roundDown (fraction + (double) s * pixelsPerTick + 0.5);
    const int x1 = originX + roundDown (fraction + (double) f * pixelsPerTick + 0.5);
    return { x0, rowOf (note.pitch), juce::jmax (x1 - x0, minimumBarWidth), barHeight };
}

juce::Rectangle<int> ClipNotePreview::bounds() const noexcept
{
    const int right = originX + roundDown (fraction + (double) clip.lengthTick * pixelsPerTick + 0.5) + minimumBarWidth;
    return { originX, previewTop, juce::jmax (right - originX, 1), rowOf (lowest) + barHeight - previewTop };
}

void ClipNotePreview::drawEachNote (juce::Graphics& g, juce::Rectangle<int> visible) const
{
    for (const auto& note : clip.notes)
    {
        const auto bar = barOf (note);
        if (bar.isEmpty() || ! bar.intersects (visible))
            continue;
        g.setColour (colourOf (note.velocity));
        g.fillRect (bar);
    }
}

void ClipNotePreview::drawMerged (juce::Graphics& g, juce::Rectangle<int> visible) const
{
    const auto area = visible.getIntersection (bounds());
    if (area.isEmpty() || isEmpty())
        return;

    // Each distinct pixel row is one line of cells.
    const int left = area.getX(), columns = area.getWidth();
    std::vector<int> lineOfPitch ((size_t) (highest - lowest + 1), -1), lineTop;
    for (int p = highest; p >= lowest; --p)
    {
        const int y = rowOf (p);
        if (y + barHeight <= area.getY() || y >= area.getBottom())
            continue;
        if (lineTop.empty() || lineTop.back() != y)
            lineTop.push_back (y);
        lineOfPitch[(size_t) (p - lowest)] = (int) lineTop.size() - 1;
    }
    if (lineTop.empty())
        return;

    thread_local NoteCells cells;
    cells.reset ((int) lineTop.size(), left, columns);
    for (const auto& note : clip.notes)
    {
        const int line = lineOfPitch[(size_t) (note.pitch - lowest)];
        const auto bar = barOf (note);
        if (line >= 0 && ! bar.isEmpty())
            cells.mark (line, bar.getX(), bar.getRight(), note.velocity);
    }

    cells.forEachRun ([&] (int line, int x, int width, int velocity)
    {
        g.setColour (colourOf (velocity));
        g.fillRect (x, lineTop[(size_t) line], width, barHeight);
    });
}

void ClipNotePreview::draw (juce::Graphics& g, juce::Rectangle<int> visible) const
{
    const auto columns = visible.getIntersection (bounds()).getWidth();
    if ((int) clip.notes.size() > columns)
        drawMerged (g, visible);
    else
        drawEachNote (g, visible);
}
