#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Notes merged on whole pixels, for drawings denser than the pixels: one line of cells per pixel
// row band and one cell per visible pixel column, each holding the velocity of the last note
// marked over it. Runs of equal cells then come out as one rectangle each, so such a drawing costs
// at most one rectangle per pixel column and line instead of one per note.
class NoteCells
{
public:
    // Empties the grid: numLines lines of columns cells, the first cell at pixel column left.
    void reset (int numLines, int left, int columns)
    {
        lines = std::max (numLines, 0);
        firstColumn = left;
        width = std::max (columns, 0);
        cells.assign ((size_t) lines * (size_t) width, 0);
    }

    // Marks pixel columns [x0, x1) of line (clipped to the grid) with velocity (0..127).
    void mark (int line, int x0, int x1, int velocity) noexcept
    {
        if (line < 0 || line >= lines)
            return;
        x0 = std::max (x0, firstColumn);
        x1 = std::min (x1, firstColumn + width);
        if (x0 >= x1)
            return;
        std::memset (cells.data() + (size_t) line * (size_t) width + (size_t) (x0 - firstColumn),
                     std::clamp (velocity, 0, 127) + 1, (size_t) (x1 - x0));
    }

    // Calls draw (line, x, runWidth, velocity) for every run of marked cells of one velocity,
    // line by line from the left.
    template <typename Draw>
    void forEachRun (Draw&& draw) const
    {
        for (int line = 0; line < lines; ++line)
        {
            const auto* row = cells.data() + (size_t) line * (size_t) width;
            for (int x = 0; x < width;)
            {
                const auto value = row[x];
                int end = x + 1;
                while (end < width && row[end] == value)
                    ++end;
                if (value != 0)
                    draw (line, firstColumn + x, end - x, (int) value - 1);
                x = end;
            }
        }
    }

private:
    std::vector<uint8_t> cells; // velocity + 1, 0 where no note is
    int lines = 0, firstColumn = 0, width = 0;
};
