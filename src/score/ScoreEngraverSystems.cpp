#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"

// Drawing one system's staves and putting a finished system on its page.

void ScoreEngraver::drawStaffRow (SystemLayout& system, int row)
{
    // The five staff lines; the clef, signatures, barlines and the music come with the staff and
    // note drawing that builds on this layout.
    auto& list = system.rows[static_cast<size_t> (row)];
    const float x1 = juce::jmin (system.staffStart, system.endX);
    const float x2 = x1 + std::abs (system.endX - system.staffStart);

    for (int i = 0; i < 5; ++i)
        list.addRectangle (x1, static_cast<float> (i) - 0.065f, x2, static_cast<float> (i) + 0.065f, false);
}

void ScoreEngraver::placeSystem (Score::Page& page, const SystemLayout& system, float y) const
{
    for (size_t r = 0; r < system.rows.size(); ++r)
        Score::ItemList::appendTransformed (system.rows[r], page.items,
                                            juce::AffineTransform::scale (space).translated (0.0f, system.staffY[r] * space + y));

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
