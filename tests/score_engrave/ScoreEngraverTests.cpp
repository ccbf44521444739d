#include "EngraveTestSupport.h"
#include "TestAppData.h"
#include "core/Localisation.h"
#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreEngraving.h"
#include "score/ScorePageImage.h"
#include "score/ScoreText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using namespace velmora::test;

constexpr float lineEnd = 511.28f + 42.0f; // right edge of the line in points

class ScoreEngraverTest : public AppDataTest
{
protected:
    void SetUp() override { previousLanguage = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previousLanguage); }

    // Whether the page holds a path item equal to the text outline with its pen at (x, baseline).
    static bool hasText (const Score::Page& page, const juce::String& text, float height, bool bold, float x, float baseline)
    {
        auto expected = Score::textOutline (text, height, bold);
        expected.applyTransform (juce::AffineTransform::translation (x, baseline));
        for (const auto& item : page.items)
            if (item.glyph == 0 && item.path.getBounds().getPosition().getDistanceFrom (expected.getBounds().getPosition()) < 0.01f
                && std::abs (item.path.getBounds().getWidth() - expected.getBounds().getWidth()) < 0.01f)
                return true;
        return false;
    }

private:
    UiLanguage previousLanguage {};
};

TEST_F (ScoreEngraverTest, StaffSpaceShrinksWithTheNumberOfStavesAndFitsThePage)
{
    struct Case { int parts, stavesPerPart; float expected; };
    const Case cases[] = {
        { 1, 1, 4.96f }, { 1, 2, 4.96f }, { 2, 1, 4.96f }, { 3, 1, 4.4f }, { 2, 2, 4.4f },
        { 5, 1, 3.7f },  { 9, 1, 3.1f },  { 20, 1, 3.1f }, { 40, 1, 2.2f }, { 70, 1, 2.2f },
    };

    for (const auto& c : cases)
    {
        const auto doc = emptyScore (c.parts, 2, c.stavesPerPart);
        ScoreEngraver engraver (doc, {});
        EXPECT_FALSE (engraver.run().empty());
        EXPECT_FLOAT_EQ (engraver.staffSpace(), c.expected) << c.parts << " x " << c.stavesPerPart;
    }

    // A smaller request is kept.
    const auto doc = emptyScore (1, 1);
    ScoreEngraver small (doc, { -1, 3.0f });
    small.run();
    EXPECT_FLOAT_EQ (small.staffSpace(), 3.0f);
}

TEST_F (ScoreEngraverTest, NothingIsEngravedWithoutStavesMeasuresOrAUsableStaffSpace)
{
    const auto twoParts = emptyScore (2, 3);
    EXPECT_TRUE (engraveScore (twoParts, { 2, 4.96f }).empty());
    EXPECT_TRUE (engraveScore (twoParts, { 1, 0.0f }).empty());
    EXPECT_TRUE (engraveScore (twoParts, { -1, std::numeric_limits<float>::quiet_NaN() }).empty());
    EXPECT_FALSE (engraveScore (twoParts, { 1, 4.96f }).empty());

    EXPECT_TRUE (engraveScore (emptyScore (2, 0), {}).empty());
    EXPECT_TRUE (engraveScore (emptyScore (0, 3), {}).empty());
    EXPECT_TRUE (engraveScore (emptyScore (2, 3, 0), {}).empty());
}

TEST_F (ScoreEngraverTest, ColumnsAreSpacedByTheLogarithmOfTheirDurations)
{
    auto doc = emptyScore (1, 3);
    Score::Event whole = quarterNote (0, 72, 0, 5);
    whole.duration = 1920;
    whole.type = Score::NoteType::whole;
    doc.parts[0].measures[0].events.push_back (whole);
    for (int beat = 0; beat < 4; ++beat)
        doc.parts[0].measures[1].events.push_back (quarterNote (beat * 480, 72, 0, 5));
    // Measure 2: a rest at tick 0 and a dotted half at 480 with two grace notes.
    Score::Event rest;
    rest.rest = true;
    doc.parts[0].measures[2].events.push_back (rest);
    Score::Event dotted = quarterNote (480, 74, 1, 5);
    dotted.dots = 1;
    dotted.graceNotes.resize (2);
    doc.parts[0].measures[2].events.push_back (dotted);

    ScoreEngraver engraver (doc, {});
    engraver.run();
    const auto& layouts = engraver.measureLayouts();

    const float wholeColumn = std::log2 (1920.0f / 120.0f + 1.0f) * 1.4f + 1.1f;
    EXPECT_EQ (layouts[0].columnTicks, std::vector<int> { 0 });
    EXPECT_FLOAT_EQ (layouts[0].columnX[0], 1.2f);
    EXPECT_FLOAT_EQ (layouts[0].width, 1.2f + wholeColumn + 0.3f);

    const float quarterColumn = std::log2 (480.0f / 120.0f + 1.0f) * 1.4f + 1.1f;
    ASSERT_EQ (layouts[1].columnX.size(), 4u);
    EXPECT_NEAR (layouts[1].columnX[3] - layouts[1].columnX[2], quarterColumn, 1e-4f);
    EXPECT_NEAR (layouts[1].width, 1.2f + 4.0f * quarterColumn + 0.3f, 1e-4f);

    EXPECT_EQ (layouts[2].columnTicks, (std::vector<int> { 0, 480 }));
    EXPECT_NEAR (layouts[2].columnX[1], 1.2f + quarterColumn + 2.6f, 1e-4f); // grace notes come first
}

TEST_F (ScoreEngraverTest, SystemsFillTheLineAndAMeasureWiderThanTwoLinesStandsAloneAtHalfStretch)
{
    auto doc = quarterScore (1, 23);
    // Measure 11: 16/4 with a note every 60 ticks, far wider than two lines.
    doc.measureInfo[11].beats = 16;
    auto& wide = doc.parts[0].measures[11].events;
    wide.clear();
    for (int t = 0; t < 16 * 480; t += 60)
        wide.push_back (quarterNote (t, 72, 0, 5));

    ScoreEngraver engraver (doc, {});
    ASSERT_FALSE (engraver.run().empty());
    const auto& systems = engraver.systems();
    const float rightEdge = lineEnd / engraver.staffSpace();

    ASSERT_GE (systems.size(), 4u);
    int expectedFirst = 0;
    for (const auto& system : systems)
    {
        EXPECT_EQ (system.firstMeasure, expectedFirst);
        expectedFirst = system.lastMeasure + 1;

        if (system.firstMeasure == 11)
        {
            EXPECT_EQ (system.lastMeasure, 11);
            EXPECT_FLOAT_EQ (system.stretch.front(), 0.5f);
            const float natural = engraver.measureLayouts()[11].width;
            EXPECT_GT (natural, 2.0f * (rightEdge - system.firstNoteX));
            EXPECT_FLOAT_EQ (system.endX, system.firstNoteX + 0.5f * natural);
        }
        else if (&system != &systems.back())
        {
            EXPECT_NEAR (system.endX, rightEdge, 1e-3f) << "system from " << system.firstMeasure;
        }
    }
    EXPECT_EQ (expectedFirst, 23);

    // The first system prints the time signature, so its music starts further right.
    EXPECT_TRUE (systems[0].isFirst);
    EXPECT_FALSE (systems[1].isFirst);
    EXPECT_NEAR (systems[0].firstNoteX - systems[1].firstNoteX, 1.88f + 1.0f, 1e-4f);
}

TEST_F (ScoreEngraverTest, AShortLastSystemIsNotStretchedBeyondItsLimit)
{
    const auto doc = quarterScore (1, 7);
    ScoreEngraver engraver (doc, {});
    engraver.run();
    const auto& systems = engraver.systems();
    ASSERT_EQ (systems.size(), 2u);
    EXPECT_FLOAT_EQ (systems.back().stretch.front(), 1.15f);
    EXPECT_LT (systems.back().endX, lineEnd / engraver.staffSpace() - 10.0f);

    // A single short system of the whole score is held the same way.
    const auto one = quarterScore (1, 1);
    ScoreEngraver single (one, {});
    single.run();
    EXPECT_FLOAT_EQ (single.systems().front().stretch.front(), 1.15f);
}

TEST_F (ScoreEngraverTest, BreakMarksStartSystemsAndPagesExceptWhereOneStartsAnyway)
{
    auto doc = quarterScore (1, 12);
    doc.measureInfo[0].newSystem = true;
    doc.measureInfo[0].newPage = true;
    doc.measureInfo[2].newSystem = true;
    doc.measureInfo[7].newPage = true;

    ScoreEngraver engraver (doc, {});
    const auto pages = engraver.run();
    ASSERT_EQ (pages.size(), 2u);
    ASSERT_EQ (pages[0].systems.size(), 2u);
    EXPECT_EQ (pages[0].systems[0].measures.size(), 2u);
    EXPECT_EQ (pages[0].systems[1].measures.front().measure, 2);
    EXPECT_EQ (pages[0].systems[1].measures.back().measure, 6);
    EXPECT_EQ (pages[1].systems[0].measures.front().measure, 7);
    // A page after the first starts at the top margin (with the ink above the top line, the clef's top).
    const float above = engraver.systems()[2].staffY[0];
    EXPECT_GT (above, 0.0f);
    EXPECT_NEAR (pages[1].systems[0].top, 42.0f + (above - 1.5f) * 4.96f, 1e-3f);
}

TEST_F (ScoreEngraverTest, HeaderHeightDependsOnTheMovementTitleAndTheCredits)
{
    struct Case { const char* movement; const char* lyricist; const char* arranger; float header; };
    const Case cases[] = {
        { "", "", "", 108.0f }, { "II. Adagio", "", "", 120.0f }, { "", "Words", "", 121.0f },
        { "", "", "Arr.", 121.0f }, { "II", "Words", "Arr.", 133.0f },
    };

    for (const auto& c : cases)
    {
        auto doc = quarterScore (1, 2);
        doc.movementTitle = c.movement;
        doc.lyricist = c.lyricist;
        doc.arranger = c.arranger;
        ScoreEngraver engraver (doc, {});
        const auto pages = engraver.run();
        ASSERT_FALSE (pages.empty());
        EXPECT_FLOAT_EQ (engraver.headerHeight(), c.header);
        // The first system's ink starts 4 points below the header.
        EXPECT_NEAR (pages[0].systems[0].top + (1.5f - engraver.systems()[0].staffY[0]) * engraver.staffSpace(), c.header + 4.0f, 1e-3f)
            << c.movement;
    }
}

TEST_F (ScoreEngraverTest, HeaderTextsArePlacedAndTheKeyIsNamedInTheInterfaceLanguage)
{
    auto doc = quarterScore (1, 2);
    doc.title = {};
    doc.composer = "J. Composer";
    doc.measureInfo[0].keyFifths = 1;

    auto pages = engraveScore (doc, {});
    ASSERT_FALSE (pages.empty());
    const float w = pages[0].width;

    const auto untitled = Score::textOutline ("Untitled", 22.0f, true).getBounds();
    EXPECT_TRUE (hasText (pages[0], "Untitled", 22.0f, true, w / 2.0f - untitled.getRight() / 2.0f, 64.0f));
    const auto composer = Score::textOutline ("J. Composer", 10.5f, false).getBounds();
    EXPECT_TRUE (hasText (pages[0], "J. Composer", 10.5f, false, w - 42.0f - composer.getRight(), 88.0f));
    EXPECT_TRUE (hasText (pages[0], "Key: G major", 10.5f, false, 44.0f, 104.0f));

    // With a tempo the metronome mark comes first and the key moves right; minor keys have their own names.
    doc.measureInfo[0].tempo = 96.4;
    doc.measureInfo[0].keyFifths = -3;
    doc.measureInfo[0].minor = true;
    pages = engraveScore (doc, {});
    EXPECT_TRUE (hasText (pages[0], "= 96", 10.5f, false, 44.0f + 1.4f * 4.96f, 104.0f));
    EXPECT_TRUE (hasText (pages[0], "Key: C minor", 10.5f, false, 106.0f, 104.0f));
    const bool metronome = std::any_of (pages[0].items.begin(), pages[0].items.end(), [] (const Score::PageItem& item)
                                        { return item.glyph == 0xE1D5 && std::abs (item.transform.mat02 - 44.0f) < 1e-4f; });
    EXPECT_TRUE (metronome);

    setCurrentUiLanguage (UiLanguage::Japanese);
    doc.measureInfo[0].tempo = 0.0;
    doc.measureInfo[0].keyFifths = 1;
    doc.measureInfo[0].minor = false;
    pages = engraveScore (doc, {});
    EXPECT_TRUE (hasText (pages[0], juce::String::fromUTF8 ("調: ト長調"), 10.5f, false, 44.0f, 104.0f));
    doc.measureInfo[0].keyFifths = 7;
    doc.measureInfo[0].minor = true;
    pages = engraveScore (doc, {});
    EXPECT_TRUE (hasText (pages[0], juce::String::fromUTF8 ("調: 嬰イ短調"), 10.5f, false, 44.0f, 104.0f));

    // A drum score has no key line.
    setCurrentUiLanguage (UiLanguage::English);
    doc.parts[0].percussion = true;
    pages = engraveScore (doc, {});
    EXPECT_FALSE (hasText (pages[0], "Key: A# minor", 10.5f, false, 44.0f, 104.0f));
    EXPECT_FALSE (hasText (pages[0], juce::String::fromUTF8 ("Key: A\u266f minor"), 10.5f, false, 44.0f, 104.0f));
}

TEST_F (ScoreEngraverTest, PagesAfterTheFirstAreNumberedAtTheBottomCentre)
{
    auto doc = quarterScore (1, 8);
    const auto single = engraveScore (doc, {});
    ASSERT_EQ (single.size(), 1u);
    for (const auto& item : single[0].items)
        EXPECT_LT (item.path.getBounds().getBottom(), 790.0f);

    doc.measureInfo[5].newPage = true;
    const auto pages = engraveScore (doc, {});
    ASSERT_EQ (pages.size(), 2u);

    const auto number = Score::textOutline ("2", 9.0f, false).getBounds();
    const float x = (pages[1].width - number.getRight()) / 2.0f;
    EXPECT_TRUE (hasText (pages[1], "2", 9.0f, false, x, 818.79f));
    EXPECT_NEAR (pages[1].items.back().path.getBounds().getBottom(), 818.79f, 0.2f);
}

TEST_F (ScoreEngraverTest, AFullPageIsSpreadOverTheUsableHeightAndTheLastIsNot)
{
    // Enough bars for a full first page and at least two systems on the last.
    std::unique_ptr<ScoreEngraver> engraver;
    std::vector<Score::Page> pages;
    Score::Document doc;
    for (int bars = 100; bars < 140 && (pages.size() < 2 || pages.back().systems.size() < 2); bars += 4)
    {
        doc = quarterScore (1, bars);
        engraver = std::make_unique<ScoreEngraver> (doc, ScoreEngraveOptions {});
        pages = engraver->run();
    }
    ASSERT_GE (pages.size(), 2u);

    const float staffSpace = 4.96f;
    const auto& systems = engraver->systems();
    // Ink below a system's bottom line and above its top line, in staff spaces.
    const auto below = [&] (size_t i) { return systems[i].height - systems[i].staffY.back() - 4.0f; };
    const auto above = [&] (size_t i) { return systems[i].staffY.front(); };
    // Between two bands: the 7.5-space gap less the bands' 1.5-space margins, plus the ink beyond the lines.
    const auto unspreadGap = [&] (size_t i) { return (7.5f - 3.0f + below (i) + above (i + 1)) * staffSpace; };

    // Spread: the last system's ink reaches the usable bottom.
    const auto& first = pages[0].systems;
    const size_t lastOnFirst = first.size() - 1;
    const float lastBottomLine = first.back().bottom - 1.5f * staffSpace;
    EXPECT_NEAR (lastBottomLine + below (lastOnFirst) * staffSpace, 783.89f, 0.01f);
    EXPECT_GT (first[1].top - first[0].bottom, unspreadGap (0) + 0.1f);

    const auto& last = pages.back().systems;
    ASSERT_GE (last.size(), 2u);
    const size_t firstOnLast = systems.size() - last.size();
    EXPECT_NEAR (last[1].top - last[0].bottom, unspreadGap (firstOnLast), 0.01f);
    EXPECT_LT (last.back().bottom, 700.0f);
}

TEST_F (ScoreEngraverTest, StavesOfOnePartStandCloserThanStavesOfTwo)
{
    auto piano = emptyScore (1, 2, 2);
    ScoreEngraver grand (piano, {});
    grand.run();
    // The first row starts below the ink above it (the clef's top).
    const auto& g = grand.systems()[0];
    EXPECT_FLOAT_EQ (g.staffY[0], -g.rows[0].minY);
    EXPECT_FLOAT_EQ (g.staffY[1] - g.staffY[0], 10.0f);

    const auto duet = emptyScore (2, 2);
    ScoreEngraver two (duet, {});
    two.run();
    const auto& d = two.systems()[0];
    EXPECT_FLOAT_EQ (d.staffY[1] - d.staffY[0], 10.5f);
    EXPECT_FLOAT_EQ (d.height, d.staffY[1] + d.rows[1].maxY);
}

TEST_F (ScoreEngraverTest, MeasureRegionsCarryAnchorsFromTickZeroToTheMeasureLength)
{
    auto doc = quarterScore (2, 9);
    // 3/4 from measure 3 on (a prefix for the change), measure 6 only 960 ticks long.
    for (int m = 3; m < 9; ++m)
    {
        auto& info = doc.measureInfo[static_cast<size_t> (m)];
        info.beats = 3;
        if (m == 6)
            info.actualLength = 960;
        for (auto& part : doc.parts)
        {
            auto& events = part.measures[static_cast<size_t> (m)].events;
            events.erase (std::remove_if (events.begin(), events.end(), [&] (const Score::Event& e)
                                          { return e.start >= info.effectiveLength(); }), events.end());
        }
    }
    doc.parts[0].measures[3].events.clear();
    doc.parts[1].measures[3].events = { quarterNote (480, 72, 0, 5) }; // nothing at tick 0

    const auto pages = engraveScore (doc, {});
    ASSERT_FALSE (pages.empty());
    int seen = 0;
    for (const auto& page : pages)
        for (const auto& system : page.systems)
            for (const auto& region : system.measures)
            {
                ++seen;
                const auto& info = doc.measureInfo[static_cast<size_t> (region.measure)];
                ASSERT_GE (region.anchors.size(), 2u);
                EXPECT_EQ (region.anchors.front().tick, 0);
                EXPECT_EQ (region.anchors.back().tick, info.effectiveLength());
                EXPECT_FLOAT_EQ (region.anchors.back().x, region.right);
                EXPECT_GT (region.right, region.left);
                for (size_t a = 1; a < region.anchors.size(); ++a)
                {
                    EXPECT_GT (region.anchors[a].tick, region.anchors[a - 1].tick);
                    // Not strictly: a measure without a column at 0 starts its first column at the tick-0 place.
                    EXPECT_GE (region.anchors[a].x, region.anchors[a - 1].x) << region.measure << " " << a;
                }
                EXPECT_GT (region.left, 0.0f);
                EXPECT_LT (system.top, system.bottom);
            }
    EXPECT_EQ (seen, 9);

    const auto& m3 = pages[0].systems[0].measures[3];
    EXPECT_EQ (m3.anchors.size(), 3u); // (0), the column at 480, the end
    EXPECT_EQ (m3.anchors[1].tick, 480);
    EXPECT_FLOAT_EQ (m3.anchors[0].x, m3.anchors[1].x);
}

TEST_F (ScoreEngraverTest, NameAndBracketColumnsDependOnThePartsEngraved)
{
    struct Case { int parts, staves, partIndex; float bracket; bool names; };
    const Case cases[] = {
        { 1, 1, -1, 0.0f, false }, { 1, 2, -1, 1.6f, false }, { 2, 1, -1, 1.8f, true },
        { 2, 2, -1, 3.0f, true },  { 3, 1, 1, 0.0f, false },  { 3, 2, 0, 1.6f, false },
    };
    for (const auto& c : cases)
    {
        const auto doc = emptyScore (c.parts, 1, c.staves);
        ScoreEngraver engraver (doc, { c.partIndex, 4.96f });
        engraver.run();
        EXPECT_FLOAT_EQ (engraver.bracketColumnWidth(), c.bracket) << c.parts << " " << c.staves;
        if (c.names)
        {
            const float space = engraver.staffSpace();
            float full = 0.0f;
            for (const auto* name : { "Part 1", "Part 2" })
                full = juce::jmax (full, Score::textOutline (name, 9.0f / space, false).getBounds().getRight() + 1.2f);
            EXPECT_FLOAT_EQ (engraver.nameColumnWidth (true), full);
            EXPECT_GT (engraver.nameColumnWidth (true), engraver.nameColumnWidth (false)); // "Par." is shorter
            EXPECT_FLOAT_EQ (engraver.systems()[0].staffStart, full + 42.0f / space + c.bracket);
        }
        else
        {
            EXPECT_EQ (engraver.nameColumnWidth (true), 0.0f);
        }
    }
}

TEST_F (ScoreEngraverTest, ClefKeyAndTimeChangesMakeRoomAtTheStartOfTheirMeasure)
{
    auto doc = quarterScore (1, 4);
    auto& measures = doc.parts[0].measures;
    measures[1].clefChanges.push_back ({ 960, 0, Score::Clef::bass });   // mid-measure
    measures[2].clefChanges.push_back ({ 0, 0, Score::Clef::alto });     // at the start
    doc.measureInfo[2].keyFifths = 3;
    doc.measureInfo[3].keyFifths = 3;
    measures[3].keyFifths = -2;                                           // the part's own key
    doc.measureInfo[3].beats = 12;
    doc.measureInfo[3].beatType = 8;

    ScoreEngraver engraver (doc, {});
    engraver.run();
    const auto& layouts = engraver.measureLayouts();

    EXPECT_EQ (engraver.clefAt (0, 1, 0), Score::Clef::treble);
    EXPECT_EQ (engraver.clefAt (0, 1, 959), Score::Clef::treble);
    EXPECT_EQ (engraver.clefAt (0, 1, 960), Score::Clef::bass);
    EXPECT_EQ (engraver.clefAt (0, 2, 0), Score::Clef::alto);
    EXPECT_EQ (engraver.clefAt (0, 3, 0), Score::Clef::alto);
    EXPECT_EQ (engraver.keyOfMeasure (0, 2), 3);
    EXPECT_EQ (engraver.keyOfMeasure (0, 3), -2);

    EXPECT_EQ (layouts[0].prefixWidth, 0.0f);
    EXPECT_EQ (layouts[1].prefixWidth, 0.0f);
    EXPECT_FALSE (layouts[1].clefChangeAtStart);
    // The mid-measure clef widens the column it stands before: 2.4 more than the column at 480.
    EXPECT_NEAR (layouts[1].columnX[2] - layouts[1].columnX[1], (layouts[0].columnX[2] - layouts[0].columnX[1]) + 2.4f, 1e-4f);
    EXPECT_TRUE (layouts[2].clefChangeAtStart);
    EXPECT_FLOAT_EQ (layouts[2].prefixWidth, 2.6f + 4.0f);                   // clef, key 0 → 3
    EXPECT_FLOAT_EQ (layouts[3].prefixWidth, 4.0f + 2.0f * 1.88f + 1.4f);     // key 3 → -2, time 12/8
}

TEST_F (ScoreEngraverTest, ShownAccidentalsFollowTheKeyTheMeasureAndTies)
{
    auto doc = emptyScore (1, 2);
    doc.measureInfo[0].keyFifths = 1; // G major: F is sharp
    doc.measureInfo[1].keyFifths = 1;
    auto note = [] (int start, int step, int alter, int octave)
    {
        auto e = quarterNote (start, 60, step, octave);
        e.pitches[0].alter = alter;
        return e;
    };
    auto& first = doc.parts[0].measures[0].events;
    first = { note (0, 0, 1, 5), note (480, 0, 0, 5), note (960, 3, 0, 5), note (1440, 0, 1, 5) };
    first[3].pitches[0].tieStart = true;
    first[1].pitches.push_back ({ 62, 1, 0, 4 });                        // a chord: C5 and D4
    auto& second = doc.parts[0].measures[1].events;
    second = { note (0, 0, 1, 5), note (480, 0, 1, 5), note (960, 3, 1, 4), note (1440, 0, 1, 4) };
    second[0].pitches[0].tieStop = true;

    ScoreEngraver engraver (doc, {});
    engraver.run();
    const int expectedFirst[] = { 1, 1, 1, 1 };  // C♯, C♮, F♮, C♯ again
    const int expectedSecond[] = { 0, 0, 0, 1 }; // tied C♯ sets the state; F♯ is in the key; C♯4 is another octave
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (engraver.shownAccidentalCount (first[i]), expectedFirst[i]) << i;
        EXPECT_EQ (engraver.shownAccidentalCount (second[i]), expectedSecond[i]) << i;
    }
    // Each column with an accidental is pushed right by 1.15.
    const auto& layout = engraver.measureLayouts()[0];
    EXPECT_FLOAT_EQ (layout.columnX[0], 1.2f + 1.15f);

    doc.parts[0].percussion = true;
    ScoreEngraver drums (doc, {});
    drums.run();
    EXPECT_EQ (drums.shownAccidentalCount (first[0]), 0);
}

TEST_F (ScoreEngraverTest, RunsOnSeveralThreadsAtOnceGiveTheSamePages)
{
    auto doc = quarterScore (3, 30);
    doc.composer = "Someone";
    for (auto& part : doc.parts)
        for (auto& measure : part.measures)
            for (auto& note : measure.events)
                note.lyrics.push_back ({ 1, "la", Score::Syllabic::single, false });

    const auto reference = engraveScore (doc, {});
    ASSERT_FALSE (reference.empty());

    std::vector<Score::Page> results[3];
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back ([&doc, &result] { result = engraveScore (doc, {}); });
    for (auto& t : threads)
        t.join();

    for (const auto& result : results)
    {
        ASSERT_EQ (result.size(), reference.size());
        for (size_t p = 0; p < result.size(); ++p)
        {
            ASSERT_EQ (result[p].items.size(), reference[p].items.size());
            for (size_t i = 0; i < result[p].items.size(); ++i)
            {
                EXPECT_EQ (result[p].items[i].path, reference[p].items[i].path);
                EXPECT_EQ (result[p].items[i].glyph, reference[p].items[i].glyph);
            }
            ASSERT_EQ (result[p].systems.size(), reference[p].systems.size());
            for (size_t s = 0; s < result[p].systems.size(); ++s)
                EXPECT_EQ (result[p].systems[s].measures.back().right, reference[p].systems[s].measures.back().right);
        }
    }
}

TEST (ScorePartNames, AbbreviationsUseTheTableOrTheFirstThreeLetters)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Violoncello I", "Vc. I" }, { "Oboe", "Oboe" }, { "  Flute 2  ", "Fl. 2" }, { "violin", "Vln." },
        { "Bassoon", "Bsn." }, { "Bass Guitar", "Bass Guitar" }, { "Double Bass", "Cb." }, { "Synthesizer", "Syn." },
        { "Viola da gamba", "Vla. da gamba" }, { "", "" },
    };
    for (const auto& [name, expected] : cases)
    {
        Score::Part part;
        part.name = name;
        EXPECT_EQ (abbreviatePartName (part), expected) << name;
    }
}
} // namespace

namespace
{
// The ink bounds of a page item.
juce::Rectangle<float> itemBounds (const Score::PageItem& item)
{
    return item.glyph != 0 ? Score::glyphBounds (item.glyph).transformedBy (item.transform) : item.path.getBounds();
}

bool isDynamicGlyph (juce::uint32 glyph)
{
    return glyph >= 0xE520 && glyph <= 0xE526;
}

// Bars of low quarter notes with accents below and dynamics, wedges from and to the dynamics and
// an octave line in the middle bar.
Score::Document marksScore()
{
    auto doc = emptyScore (1, 3);
    const int steps[] = { 2, 3, 4, 3 }; // E4 F4 G4 F4: stems up, marks below
    const char* dynamics[] = { "p", "", "", "f", "mf", "", "", "", "ff", "", "", "sfz" };
    int k = 0;
    for (auto& measure : doc.parts[0].measures)
        for (int beat = 0; beat < 4; ++beat, ++k)
        {
            auto e = quarterNote (beat * Score::ticksPerQuarter, 64, steps[beat], 4);
            e.notations = k % 2 == 0 ? Score::NotationFlag::accent : Score::NotationFlag::strongAccent;
            e.dynamics = dynamics[k];
            measure.events.push_back (e);
        }

    const auto direction = [] (int kind, int position, int octaveShift = 0)
    {
        Score::Direction d;
        d.kind = kind;
        d.position = position;
        d.above = false;
        d.octaveShift = octaveShift;
        return d;
    };
    auto& bars = doc.parts[0].measures;
    bars[0].directions = { direction (Score::DirectionKind::crescendoStart, 0), direction (Score::DirectionKind::hairpinStop, 1440) };
    bars[1].directions = { direction (Score::DirectionKind::diminuendoStart, 0), direction (Score::DirectionKind::octaveLineStart, 480, 1),
                           direction (Score::DirectionKind::octaveLineStop, 1440) };
    bars[2].directions = { direction (Score::DirectionKind::hairpinStop, 0), direction (Score::DirectionKind::crescendoStart, 960) };
    return doc;
}
} // namespace

TEST_F (ScoreEngraverTest, DynamicsKeepClearOfAccentsAndWedgeEnds)
{
    const auto pages = engraveScore (marksScore(), {});
    ASSERT_FALSE (pages.empty());
    const auto& items = pages[0].items;

    // Each dynamic as one box (its letters side by side).
    std::vector<juce::Rectangle<float>> dynamicBoxes;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (! isDynamicGlyph (items[i].glyph))
            continue;
        auto box = itemBounds (items[i]);
        while (i + 1 < items.size() && isDynamicGlyph (items[i + 1].glyph))
            box = box.getUnion (itemBounds (items[++i]));
        dynamicBoxes.push_back (box);
    }
    ASSERT_EQ (dynamicBoxes.size(), 5u);

    // No other ink (accents, wedges, octave line, notes) touches a dynamic.
    for (const auto& box : dynamicBoxes)
        for (const auto& item : items)
            if (! isDynamicGlyph (item.glyph))
                EXPECT_FALSE (itemBounds (item).intersects (box))
                    << "glyph " << juce::String::toHexString ((int) item.glyph) << " at " << itemBounds (item).toString()
                    << " touches the dynamic at " << box.toString();

    const auto image = renderScorePageImage (pages[0], 2.0f);
    auto folder = juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots");
    folder.createDirectory();
    auto file = folder.getChildFile ("score-marks.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
