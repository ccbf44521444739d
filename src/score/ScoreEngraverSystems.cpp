#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreEngraving.h"

#include <algorithm>
#include <cmath>

// Drawing one system's staves and putting a finished system on its page.

namespace
{
constexpr juce::uint32 naturalGlyph = 0xE261;
constexpr juce::uint32 systemMetronomeGlyph = 0xE1D5;
} // namespace

const Score::Measure* ScoreEngraver::partMeasure (int part, int measure) const
{
    const auto& measures = document->parts[static_cast<size_t> (part)].measures;
    return measure >= 0 && measure < static_cast<int> (measures.size()) ? &measures[static_cast<size_t> (measure)] : nullptr;
}

int ScoreEngraver::endBarStyle (int measure) const
{
    const auto& info = document->measureInfo[static_cast<size_t> (measure)];

    if (info.hasBarStyle)
        return info.barStyle;
    if (info.repeatBackward || measure == static_cast<int> (document->measureInfo.size()) - 1)
        return Score::BarStyle::lightHeavy;
    return Score::BarStyle::regular;
}

float ScoreEngraver::columnX (int measure, int tick) const
{
    const auto& layout = layouts[static_cast<size_t> (measure)];
    const auto it = std::lower_bound (layout.columnTicks.begin(), layout.columnTicks.end(), tick);
    return it == layout.columnTicks.end() ? 1.2f : layout.columnX[static_cast<size_t> (it - layout.columnTicks.begin())];
}

float ScoreEngraver::tickX (const SystemLayout& system, int measure, int tick) const
{
    const auto anchors = measureAnchors (system, measure);

    if (tick <= anchors.front().first)
        return anchors.front().second;

    for (size_t i = 1; i < anchors.size(); ++i)
    {
        if (anchors[i].first >= tick)
        {
            const auto& [bt, bx] = anchors[i - 1];
            const auto& [at, ax] = anchors[i];
            const int d = at - bt >= 2 ? at - bt : 1;
            return bx + static_cast<float> (tick - bt) / static_cast<float> (d) * (ax - bx);
        }
    }

    return anchors.back().second;
}

float ScoreEngraver::notePosition (const Score::Event& note, const Score::Pitch& pitch, int clef) const
{
    const auto shift = octaveShifts.find (&note);
    return Score::staffPosition (pitch, clef) + (shift != octaveShifts.end() ? static_cast<float> (shift->second) * 3.5f : 0.0f);
}

std::pair<float, float> ScoreEngraver::noteExtent (const SystemLayout& system, int row) const
{
    const auto [part, staff] = rows[static_cast<size_t> (row)];
    float top = 0.0f, bottom = 4.0f;

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
        if (const auto* measure = partMeasure (part, m))
            for (const auto& note : measure->events)
                if (note.staff == staff && ! note.rest)
                    for (const auto& pitch : note.pitches)
                    {
                        const float y = notePosition (note, pitch, clefAt (row, m, note.start));
                        top = juce::jmin (top, y);
                        bottom = juce::jmax (bottom, y);
                    }

    return { top, bottom };
}

void ScoreEngraver::drawStaffRow (SystemLayout& system, int row)
{
    auto& list = system.rows[static_cast<size_t> (row)];
    const auto [partIndex, staff] = rows[static_cast<size_t> (row)];
    const auto& part = document->parts[static_cast<size_t> (partIndex)];
    const auto& info = document->measureInfo;
    const int clef = clefAt (row, system.firstMeasure, 0);

    const float x1 = juce::jmin (system.staffStart, system.endX);
    const float x2 = x1 + std::abs (system.endX - system.staffStart);

    for (int i = 0; i < 5; ++i)
        list.addRectangle (x1, static_cast<float> (i) - 0.065f, x2, static_cast<float> (i) + 0.065f, false);

    Score::drawClef (list, clef, system.staffStart + 1.0f, 1.0f);
    float x = system.staffStart + 4.7f;

    if (! part.percussion)
        x += Score::drawKeySignature (list, clef, keyOfMeasure (partIndex, system.firstMeasure), x);

    if (system.isFirst || timeSignatureChanges (system.firstMeasure))
        Score::drawTimeSignature (list, info[static_cast<size_t> (system.firstMeasure)], x);

    RowDrawingState state;
    state.lyricBase = juce::jmax (noteExtent (system, row).second + 3.4f, 6.8f);

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
        if (const auto* measure = partMeasure (partIndex, m))
            for (const auto& note : measure->events)
                if (note.staff == staff)
                    for (const auto& lyric : note.lyrics)
                    {
                        state.hasLyrics = true;
                        state.highestVerse = juce::jmax (state.highestVerse, juce::jlimit (1, 20, lyric.number));
                    }

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
    {
        const auto& layout = layouts[static_cast<size_t> (m)];
        const auto i = static_cast<size_t> (m - system.firstMeasure);

        if (m != system.firstMeasure && layout.prefixWidth > 0.0f)
        {
            float g = system.measureX[i] + 0.6f;

            if (layout.clefChangeAtStart)
            {
                const int changed = clefAt (row, m, 0);
                if (changed != clefAtMeasureStart[static_cast<size_t> (row)][static_cast<size_t> (m)])
                    Score::drawClef (list, changed, g, 0.8f);
                g += 2.6f;
            }

            const int newKey = keyOfMeasure (partIndex, m);
            const int oldKey = keyOfMeasure (partIndex, m - 1);

            if (newKey != oldKey && ! part.percussion)
            {
                const int clefNow = clefAt (row, m, 0);

                if (newKey != 0)
                {
                    g += Score::drawKeySignature (list, clefNow, newKey, g);
                }
                else
                {
                    for (const float y : Score::keySignaturePositions (clefNow, oldKey))
                    {
                        list.addGlyph (naturalGlyph, g, y, 1.0f, true);
                        g += 1.0f;
                    }
                }

                g += 0.4f;
            }

            if (timeSignatureChanges (m))
                Score::drawTimeSignature (list, info[static_cast<size_t> (m)], g);
        }

        drawMeasure (system, row, m, state);
    }

    const float lyricDepth = state.hasLyrics ? static_cast<float> (state.highestVerse) * 1.9f + state.lyricBase + 0.4f : 0.0f;

    if (staff == part.staves - 1 && ! part.percussion)
        drawPedals (list, system, partIndex, staff, clef, lyricDepth);

    drawDirections (list, system, row, lyricDepth, state.dynamicBoxes);

    for (const auto& [key, tie] : state.openTies)
        Score::drawTie (list, tie.x, system.endX - 0.3f, tie.y, tie.above);

    for (const auto& [key, slur] : state.openSlurs)
        Score::drawSlur (list, slur.x, slur.y, system.endX - 0.3f, slur.y, slur.above);
}

void ScoreEngraver::drawMeasure (SystemLayout& system, int row, int m, RowDrawingState& state)
{
    auto& list = system.rows[static_cast<size_t> (row)];
    const auto [partIndex, staff] = rows[static_cast<size_t> (row)];
    const auto& info = document->measureInfo[static_cast<size_t> (m)];
    const auto i = static_cast<size_t> (m - system.firstMeasure);
    const float base = system.measureX[i] + (m != system.firstMeasure ? layouts[static_cast<size_t> (m)].prefixWidth : 0.0f);
    const float end = system.measureX[i] + system.measureWidth[i];
    const float f = system.stretch[i];

    if (info.repeatForward)
    {
        list.addRectangle (base + 0.2f, 0.0f, base + 0.7f, 4.0f, false);
        list.addRectangle (base + 1.1f, 0.0f, base + 1.26f, 4.0f, false);
        Score::drawRepeatDots (list, base + 1.76f);
    }

    const auto* measure = partMeasure (partIndex, m);

    if (measure != nullptr)
    {
        for (const auto& change : measure->clefChanges)
            if (change.staff == staff && change.position > 0)
                Score::drawClef (list, change.clef, base + f * columnX (m, change.position) - 2.4f, 0.75f);

        // Voices: a whole-measure rest of a lower voice neither counts nor is drawn (an empty second voice).
        std::vector<int> voices;
        float minPos = 0.0f, maxPos = 4.0f;

        for (const auto& note : measure->events)
        {
            if (note.staff != staff)
                continue;
            if (! note.measureRest || note.voice <= 1)
                if (std::find (voices.begin(), voices.end(), note.voice) == voices.end())
                    voices.push_back (note.voice);
            if (! note.rest)
                for (const auto& pitch : note.pitches)
                {
                    const float y = notePosition (note, pitch, clefAt (row, m, note.start));
                    minPos = juce::jmin (minPos, y);
                    maxPos = juce::jmax (maxPos, y);
                }
        }

        std::sort (voices.begin(), voices.end());

        for (const int voice : voices)
            drawVoice (system, row, m, voice, voices.size() > 1, minPos, maxPos, state);
    }

    const int style = endBarStyle (m);
    Score::drawBarline (list, end, 0.0f, 4.0f, style);

    if (info.repeatBackward)
        Score::drawRepeatDots (list, end - Score::barlineDepth (style) - 0.5f);
}

void ScoreEngraver::drawSystemItems (Score::ItemList& list, const SystemLayout& system) const
{
    const auto& info = document->measureInfo;
    const float g = system.staffY.front();
    const float h = system.staffY.back() + 4.0f;
    const size_t rowCount = rows.size();

    if (rowCount >= 2)
        list.addRectangle (system.staffStart, g, system.staffStart + 0.16f, h, false);

    // Barlines through the gap between the staves of one part.
    for (size_t r = 0; r + 1 < rowCount; ++r)
        if (rows[r].first == rows[r + 1].first)
            for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
            {
                const auto i = static_cast<size_t> (m - system.firstMeasure);
                Score::drawBarline (list, system.measureX[i] + system.measureWidth[i], system.staffY[r] + 4.0f,
                                    system.staffY[r + 1], endBarStyle (m));
            }

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
    {
        const auto& measure = info[static_cast<size_t> (m)];

        if (measure.endingNumbers.empty())
            continue;

        const auto i = static_cast<size_t> (m - system.firstMeasure);
        const float base = system.measureX[i] + (m != system.firstMeasure ? layouts[static_cast<size_t> (m)].prefixWidth : 0.0f);
        const float o = juce::jmin (system.rows.front().minY - 0.8f, -3.0f) + g;
        const float x1 = base + 0.2f;
        const float x2 = system.measureX[i] + system.measureWidth[i] - 0.3f;
        list.addRectangle (x1, o - 0.06f, x2, o + 0.06f, false);

        if (measure.endingStart)
        {
            list.addRectangle (x1, o, x1 + 0.12f, o + 1.6f, false);
            juce::String label = measure.endingText;

            if (label.isEmpty())
            {
                juce::StringArray numbers;
                for (const int n : measure.endingNumbers)
                    numbers.add (juce::String (n) + ".");
                label = numbers.joinIntoString (" ");
            }

            Score::drawText (list, label, 9.0f / space, false, x1 + 0.4f, o + 1.3f, false);
        }

        if (measure.endingStop)
            list.addRectangle (x2 - 0.12f, o, x2, o + 1.6f, false);
    }

    bool anyMultiStaff = false;
    for (const auto& row : rows)
        anyMultiStaff = anyMultiStaff || row.second > 0;

    if (partsEngraved >= 2)
    {
        const float bx = system.staffStart - (anyMultiStaff ? 2.6f : 1.25f);
        list.addRectangle (bx, g - 0.1f, bx + 0.5f, h + 0.1f, false);
        list.addGlyph (0xE003, bx, g - 0.1f, 1.0f, false);
        list.addGlyph (0xE004, bx, h + 0.1f, 1.0f, false);
    }

    for (size_t first = 0; first < rowCount;)
    {
        size_t last = first;
        while (last + 1 < rowCount && rows[last + 1].first == rows[first].first)
            ++last;

        const float e = system.staffY[first];
        const float v = system.staffY[last] + 4.0f;

        if (last > first)
        {
            const float w = (v - e) * 0.25f;
            const float sx = juce::jmin (3.8f, w);
            Score::PageItem brace;
            brace.glyph = 0xE000;
            brace.transform = juce::AffineTransform::scale (sx, w).translated (system.staffStart - 0.35f - 0.28f * sx, v);
            list.items.push_back (std::move (brace));
        }

        if (partsEngraved >= 2)
        {
            const auto& part = document->parts[static_cast<size_t> (rows[first].first)];
            const auto name = system.isFirst ? part.name
                                             : (part.abbreviation.isNotEmpty() ? part.abbreviation : abbreviatePartName (part));
            const float height = 9.0f / space;
            const float x = system.staffStart - bracketColumnWidth() - 0.5f - Score::textRight (name, height, false);
            Score::drawText (list, name, height, false, x, (e + v) / 2.0f + 3.15f / space, false);
        }

        first = last + 1;
    }

    if (system.firstMeasure >= 1)
    {
        const auto& number = info[static_cast<size_t> (system.firstMeasure)].number;
        Score::drawText (list, number.isNotEmpty() ? number : juce::String (system.firstMeasure + 1), 7.5f / space, false,
                         system.staffStart + 0.2f, g - 2.2f, false);
    }

    for (int m = juce::jmax (system.firstMeasure, 1); m <= system.lastMeasure; ++m)
    {
        const auto& measure = info[static_cast<size_t> (m)];

        if (! (measure.tempo > 0.0))
            continue;

        const float mx = system.measureX[static_cast<size_t> (m - system.firstMeasure)];
        list.addGlyph (systemMetronomeGlyph, mx + 0.5f, g - 3.2f, 0.75f, false);
        Score::drawText (list, "= " + juce::String (juce::roundToInt (measure.tempo)), 9.0f / space, false, mx + 1.8f, g - 3.2f, false);
    }
}

void ScoreEngraver::placeSystem (Score::Page& page, const SystemLayout& system, float y) const
{
    for (size_t r = 0; r < system.rows.size(); ++r)
        Score::ItemList::appendTransformed (system.rows[r], page.items,
                                            juce::AffineTransform::scale (space).translated (0.0f, system.staffY[r] * space + y));

    Score::ItemList systemItems;
    drawSystemItems (systemItems, system);
    Score::ItemList::appendTransformed (systemItems, page.items, juce::AffineTransform::scale (space).translated (0.0f, y));

    // The click and playhead map: the band of the system and each measure with its time anchors.
    const float g = system.staffY.front();
    const float h = system.staffY.back() + 4.0f;
    Score::SystemRegion region;
    region.top = (g - 1.5f) * space + y;
    region.bottom = (h + 1.5f) * space + y;

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
    {
        const auto i = static_cast<size_t> (m - system.firstMeasure);
        Score::MeasureRegion measure;
        measure.measure = m;
        measure.left = system.measureX[i] * space;
        measure.right = (system.measureX[i] + system.measureWidth[i]) * space;

        for (const auto& [tick, x] : measureAnchors (system, m))
            measure.anchors.push_back ({ tick, x * space });

        region.measures.push_back (std::move (measure));
    }

    page.systems.push_back (std::move (region));
}
