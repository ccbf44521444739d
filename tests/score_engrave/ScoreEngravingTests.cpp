#include "EngraveTestSupport.h"
#include "TestAppData.h"
#include "core/Localisation.h"
#include "score/MusicFontCache.h"
#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"
#include "SamePixels.h"
#include "score/ScoreEngraving.h"
#include "score/ScorePageImage.h"
#include "score/ScorePdfWriter.h"
#include "score/ScoreText.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace velmora::test;

float originX (const Score::PageItem& item) { return item.transform.getTranslationX(); }
float originY (const Score::PageItem& item) { return item.transform.getTranslationY(); }

std::vector<const Score::PageItem*> glyphs (const Score::ItemList& list, juce::uint32 codePoint)
{
    std::vector<const Score::PageItem*> found;
    for (const auto& item : list.items)
        if (item.glyph == codePoint)
            found.push_back (&item);
    return found;
}

std::vector<juce::Rectangle<float>> pathBounds (const Score::ItemList& list)
{
    std::vector<juce::Rectangle<float>> found;
    for (const auto& item : list.items)
        if (item.glyph == 0)
            found.push_back (item.path.getBounds());
    return found;
}

// Whether a path in the list has the bounds of the text outline with its pen at (x, baseline).
bool hasText (const Score::ItemList& list, const juce::String& text, float height, bool bold, float x, float baseline)
{
    auto expected = Score::textOutline (text, height, bold);
    expected.applyTransform (juce::AffineTransform::translation (x, baseline));
    const auto e = expected.getBounds();
    for (const auto& b : pathBounds (list))
        if (b.getPosition().getDistanceFrom (e.getPosition()) < 0.01f && std::abs (b.getWidth() - e.getWidth()) < 0.01f)
            return true;
    return false;
}

// The bounds of the path in the list shaped like the text outline, wherever it was placed.
std::vector<juce::Rectangle<float>> textPlaces (const Score::ItemList& list, const juce::String& text, float height, bool bold)
{
    const auto e = Score::textOutline (text, height, bold).getBounds();
    std::vector<juce::Rectangle<float>> found;
    for (const auto& b : pathBounds (list))
        if (std::abs (b.getWidth() - e.getWidth()) < 0.001f && std::abs (b.getHeight() - e.getHeight()) < 0.001f)
            found.push_back (b);
    return found;
}

Score::Event note (int start, int type, int step, int octave, int alter = 0, int voice = 1)
{
    auto e = quarterNote (start, 12 * (octave + 1) + step * 2, step, octave);
    e.type = type;
    e.duration = Score::ticksPerWhole >> type;
    e.voice = voice;
    e.pitches.front().alter = alter;
    return e;
}

// Beam bands: sloped or flat quadrilaterals, wider than a notehead and half a space thick plus the rise.
int beamBands (const Score::ItemList& list)
{
    int count = 0;
    for (const auto& b : pathBounds (list))
        if (b.getWidth() > 0.8f && b.getHeight() >= 0.49f && b.getHeight() <= 1.6f)
            ++count;
    return count;
}

class ScoreEngraving : public AppDataTest
{
protected:
    void SetUp() override
    {
        previousLanguage = setCurrentUiLanguage (UiLanguage::English);
        ASSERT_TRUE (MusicFontCache::instance().loaded());
    }
    void TearDown() override { setCurrentUiLanguage (previousLanguage); }

    // Engraves the document and hands back the engraver for its systems.
    std::unique_ptr<ScoreEngraver> engrave (const Score::Document& doc)
    {
        auto engraver = std::make_unique<ScoreEngraver> (doc, ScoreEngraveOptions {});
        pages = engraver->run();
        return engraver;
    }

    std::vector<Score::Page> pages;

private:
    UiLanguage previousLanguage {};
};

TEST_F (ScoreEngraving, HelperTables)
{
    struct Meter { int beats, beatType, expected; };
    for (const auto& c : { Meter { 4, 4, 480 }, Meter { 6, 8, 720 }, Meter { 3, 8, 720 }, Meter { 2, 2, 960 },
                           Meter { 12, 8, 720 }, Meter { 9, 16, 360 }, Meter { 5, 8, 240 }, Meter { 3, 4, 480 } })
    {
        Score::MeasureInfo info;
        info.beats = c.beats;
        info.beatType = c.beatType;
        EXPECT_EQ (Score::beamGroupTicks (info), c.expected) << c.beats << "/" << c.beatType;
    }

    Score::Harmony h;
    h.rootStep = 1;
    h.rootAlter = -1;
    h.kind = "minor-seventh";
    h.hasBass = true;
    h.bassStep = 3;
    EXPECT_EQ (Score::chordSymbolText (h), juce::String::fromUTF8 ("D\u266dm7/F"));

    Score::Harmony added;
    added.degrees.add ("add 9 1");
    added.degrees.add ("subtract 5");
    added.degrees.add ("alter 5 -1");
    added.degrees.add ("add");   // too few tokens: ignored
    EXPECT_EQ (Score::chordSymbolText (added), juce::String::fromUTF8 ("Cadd\u266f9no5\u266d5"));

    Score::Harmony custom;
    custom.rootStep = 4;
    custom.kind = "dominant";
    custom.text = "7alt";
    EXPECT_EQ (Score::chordSymbolText (custom), "G7alt");

    Score::Harmony none;
    none.noChord = true;
    EXPECT_EQ (Score::chordSymbolText (none), "N.C.");
    EXPECT_EQ (Score::pitchName (3, 2), juce::String::fromUTF8 ("F\u266f\u266f"));

    const auto treble = Score::keySignaturePositions (Score::Clef::treble, 3);
    EXPECT_EQ (treble, (std::vector<float> { 0.0f, 1.5f, -0.5f }));
    EXPECT_EQ (Score::keySignaturePositions (Score::Clef::bass, -2), (std::vector<float> { 3.0f, 1.5f }));
    // The tenor's third sharp, above the staff, drops an octave.
    EXPECT_EQ (Score::keySignaturePositions (Score::Clef::tenor, 3), (std::vector<float> { -0.5f, 1.0f, 2.5f }));
    EXPECT_TRUE (Score::keySignaturePositions (Score::Clef::percussion, 4).empty());

    Score::Pitch middleC;
    EXPECT_FLOAT_EQ (Score::staffPosition (middleC, Score::Clef::treble), 5.0f);
    EXPECT_FLOAT_EQ (Score::staffPosition (middleC, Score::Clef::bass), -1.0f);
    EXPECT_FLOAT_EQ (Score::staffPosition (middleC, Score::Clef::alto), 2.0f);
}

TEST_F (ScoreEngraving, BarlinesOfEveryStyle)
{
    struct Case { int style; std::vector<juce::Rectangle<float>> pieces; };
    const float x = 10.0f;
    const Case cases[] = {
        { Score::BarStyle::heavyHeavy, { { x - 0.5f, 0, 0.5f, 4 }, { x - 1.4f, 0, 0.5f, 4 } } },
        { Score::BarStyle::lightHeavy, { { x - 0.5f, 0, 0.5f, 4 }, { x - 1.06f, 0, 0.16f, 4 } } },
        { Score::BarStyle::heavyLight, { { x - 0.16f, 0, 0.16f, 4 }, { x - 1.06f, 0, 0.5f, 4 } } },
        { Score::BarStyle::tick, { { x - 0.16f, -0.5f, 0.16f, 1.5f } } },
        { Score::BarStyle::shortLine, { { x - 0.16f, 1, 0.16f, 2 } } },
        { Score::BarStyle::none, {} },
    };

    for (const auto& c : cases)
    {
        Score::ItemList list;
        Score::drawBarline (list, x, 0.0f, 4.0f, c.style);
        const auto got = pathBounds (list);
        ASSERT_EQ (got.size(), c.pieces.size()) << c.style;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_NEAR (got[i].getX(), c.pieces[i].getX(), 1e-4f) << c.style << " " << i;
            EXPECT_NEAR (got[i].getWidth(), c.pieces[i].getWidth(), 1e-4f) << c.style << " " << i;
            EXPECT_NEAR (got[i].getY(), c.pieces[i].getY(), 1e-4f) << c.style << " " << i;
            EXPECT_NEAR (got[i].getHeight(), c.pieces[i].getHeight(), 1e-4f) << c.style << " " << i;
        }
        // Barlines never widen the staff's extent.
        EXPECT_EQ (list.minY, 0.0f);
        EXPECT_EQ (list.maxY, 4.0f);
    }

    Score::ItemList dotted, dashed;
    Score::drawBarline (dotted, x, 0.0f, 4.0f, Score::BarStyle::dotted);
    Score::drawBarline (dashed, x, 0.0f, 4.0f, Score::BarStyle::dashed);
    EXPECT_EQ (pathBounds (dotted).size(), 4u);
    EXPECT_EQ (pathBounds (dashed).size(), 5u);
    EXPECT_NEAR (pathBounds (dashed).back().getBottom(), 4.0f, 1e-4f);

    // In a score: a backward repeat with heavy-heavy puts its dots 1.9 left of the barline's
    // right edge; the last measure without a style ends light-heavy.
    auto doc = quarterScore (1, 2);
    doc.measureInfo[0].repeatBackward = true;
    doc.measureInfo[0].hasBarStyle = true;
    doc.measureInfo[0].barStyle = Score::BarStyle::heavyHeavy;
    const auto engraver = engrave (doc);
    const auto& system = engraver->systems().front();
    const auto& row = system.rows.front();
    const float end0 = system.measureX[0] + system.measureWidth[0];
    const float end1 = system.endX;
    bool dots = false, finalThick = false, finalThin = false;
    for (const auto& b : pathBounds (row))
    {
        dots = dots || (std::abs (b.getCentreX() - (end0 - 1.9f)) < 1e-3f && std::abs (b.getWidth() - 0.44f) < 1e-3f);
        finalThick = finalThick || (std::abs (b.getRight() - end1) < 1e-3f && std::abs (b.getWidth() - 0.5f) < 1e-3f);
        finalThin = finalThin || (std::abs (b.getRight() - (end1 - 0.9f)) < 1e-3f && std::abs (b.getWidth() - 0.16f) < 1e-3f);
    }
    EXPECT_TRUE (dots);
    EXPECT_TRUE (finalThick);
    EXPECT_TRUE (finalThin);
}

TEST_F (ScoreEngraving, ShownAccidentalsFollowTheMeasureState)
{
    auto doc = emptyScore (2, 2);
    auto& bar0 = doc.parts[0].measures[0].events;
    bar0.push_back (note (0, 2, 0, 5, 1));     // C♯5: sharp
    bar0.push_back (note (480, 2, 0, 5, 0));   // C5: natural
    bar0.push_back (note (960, 2, 0, 4, 0));   // C4, another octave: nothing
    bar0.push_back (note (1440, 2, 0, 5, 1));  // C♯5 again: sharp, tied on
    bar0.back().pitches.front().tieStart = true;
    auto& bar1 = doc.parts[0].measures[1].events;
    bar1.push_back (note (0, 2, 0, 5, 1));     // tied over: nothing
    bar1.back().pitches.front().tieStop = true;
    bar1.push_back (note (480, 2, 0, 5, 1));   // state set by the tie: nothing

    // G major: F♮ shows a natural, F♯ nothing. A percussion part shows none.
    doc.measureInfo[1].keyFifths = 1;
    bar1.push_back (note (960, 2, 3, 5, 0));
    bar1.push_back (note (1440, 2, 3, 4, 1));
    doc.parts[1].percussion = true;
    doc.parts[1].measures[0].events.push_back (note (0, 2, 0, 5, 1));

    const auto engraver = engrave (doc);
    const int expected0[] = { 1, 1, 0, 1 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (engraver->shownAccidentalCount (bar0[i]), expected0[i]) << i;
    const int expected1[] = { 0, 0, 1, 0 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (engraver->shownAccidentalCount (bar1[i]), expected1[i]) << i;
    EXPECT_EQ (engraver->shownAccidentalCount (doc.parts[1].measures[0].events[0]), 0);

    // Drawn: the natural of C5 and the sharp of the first C♯ stand left of their noteheads.
    const auto& row = engraver->systems().front().rows.front();
    ASSERT_EQ (glyphs (row, 0xE261).size(), 2u); // C natural, F natural
    const auto naturalX = originX (*glyphs (row, 0xE261).front());
    float headX = 0.0f;
    for (const auto* head : glyphs (row, 0xE0A4))
        if (std::abs (originY (*head) - 1.5f) < 1e-4f && originX (*head) > naturalX && headX == 0.0f)
            headX = originX (*head);
    EXPECT_NEAR (naturalX + Score::glyphBounds (0xE261).getRight(), headX - 0.25f, 1e-3f);
    EXPECT_TRUE (glyphs (engraver->systems().front().rows[1], 0xE262).empty());
}

TEST_F (ScoreEngraving, BeamsGroupByBeatAndSlopeAtMostOneSpace)
{
    struct Case { int beats, beatType, count; bool triplets; int bands; };
    for (const auto& c : { Case { 4, 4, 4, false, 2 }, Case { 6, 8, 6, false, 2 }, Case { 3, 8, 3, false, 1 },
                           Case { 4, 4, 6, true, 2 } })
    {
        auto doc = emptyScore (1, 1);
        doc.measureInfo[0].beats = c.beats;
        doc.measureInfo[0].beatType = c.beatType;
        for (int i = 0; i < c.count; ++i)
        {
            auto e = note (i * (c.triplets ? 160 : 240), 3, 2, 5);
            if (c.triplets)
            {
                e.duration = 160;
                e.actualNotes = 3;
                e.normalNotes = 2;
            }
            doc.parts[0].measures[0].events.push_back (e);
        }

        const auto engraver = engrave (doc);
        const auto& row = engraver->systems().front().rows.front();
        EXPECT_EQ (beamBands (row), c.bands) << c.beats << "/" << c.beatType;
        EXPECT_TRUE (glyphs (row, 0xE240).empty() && glyphs (row, 0xE241).empty()) << "no flags on beamed notes";
        // Beamed triplets: a number per tuplet and no bracket.
        EXPECT_EQ (glyphs (row, 0xE883).size(), c.triplets ? 2u : 0u);
    }

    // A wide rising arpeggio: the beam rises by one space, not by the notes' seven.
    auto doc = emptyScore (1, 1);
    doc.measureInfo[0].beats = 3;
    doc.measureInfo[0].beatType = 8;
    doc.parts[0].measures[0].events = { note (0, 3, 0, 4), note (240, 3, 4, 4), note (480, 3, 0, 6) };
    const auto engraver = engrave (doc);
    const auto& row = engraver->systems().front().rows.front();
    ASSERT_EQ (beamBands (row), 1);
    for (const auto& b : pathBounds (row))
        if (b.getWidth() > 0.8f && b.getHeight() >= 0.49f && b.getHeight() <= 1.6f)
        {
            EXPECT_GT (b.getHeight(), 1.4f); // 0.5 thick, rising one space over the stems (a little more at the ends)
            EXPECT_LT (b.getHeight(), 1.55f);
        }

    // Stems up (the notes lie low): every stem ends at least 2.6 above its notehead.
    const auto heads = glyphs (row, 0xE0A4);
    ASSERT_EQ (heads.size(), 3u);
    for (const auto& b : pathBounds (row))
        if (std::abs (b.getWidth() - 0.12f) < 1e-4f)
            for (const auto* head : heads)
                if (b.getX() > originX (*head) && b.getX() < originX (*head) + 1.2f)
                    EXPECT_LE (b.getY(), originY (*head) - 2.6f + 1e-3f);
}

TEST_F (ScoreEngraving, TupletBracketsAndFlags)
{
    // Unbeamed quarter triplets get a bracket (four lines 0.128 thick); an 11-tuplet shows a 9.
    auto doc = emptyScore (1, 2);
    for (int i = 0; i < 3; ++i)
    {
        auto e = note (i * 320, 2, 4, 4);
        e.duration = 320;
        e.actualNotes = 3;
        e.normalNotes = 2;
        doc.parts[0].measures[0].events.push_back (e);
    }
    for (int i = 0; i < 11; ++i)
    {
        auto e = note (i * 87, 4, 4, 4);
        e.duration = 87;
        e.actualNotes = 11;
        e.normalNotes = 8;
        doc.parts[0].measures[1].events.push_back (e);
    }
    // Lone notes of each flag length in a third bar: eighth, 32nd and 128th (the 64th flag).
    doc.measureInfo.push_back ({});
    doc.parts[0].measures.push_back ({});
    for (const int type : { 3, 5, 8 })
        doc.parts[0].measures[2].events.push_back (note ((type - 3) * 480 / 2, type, 4, 4));

    const auto engraver = engrave (doc);
    const auto& row = engraver->systems().front().rows.front();
    EXPECT_EQ (glyphs (row, 0xE883).size(), 1u);
    EXPECT_EQ (glyphs (row, 0xE889).size(), 1u);
    int bracketPieces = 0;
    for (const auto& b : pathBounds (row))
        if ((std::abs (b.getWidth() - 0.128f) < 1e-3f && std::abs (b.getHeight() - 0.6f) < 1e-3f)
            || (std::abs (b.getHeight() - 0.128f) < 1e-3f && b.getWidth() > 0.3f))
            ++bracketPieces;
    EXPECT_EQ (bracketPieces, 4);

    // G4 (position 3.5) is stemmed up; a 32nd's stem is 0.75 longer than an eighth's, and a
    // 128th gets the 64th flag on a stem 1.5 × (8 − 4) / 2 longer.
    const auto eighth = glyphs (row, 0xE240);
    const auto thirtySecond = glyphs (row, 0xE244);
    const auto shortest = glyphs (row, 0xE246);
    ASSERT_EQ (eighth.size(), 1u);
    ASSERT_EQ (thirtySecond.size(), 1u);
    ASSERT_EQ (shortest.size(), 1u);
    EXPECT_NEAR (originY (*eighth.front()) - originY (*thirtySecond.front()), 0.75f, 1e-4f);
    EXPECT_NEAR (originY (*eighth.front()) - originY (*shortest.front()), 3.0f, 1e-4f);
}

TEST_F (ScoreEngraving, SecondsAreDisplacedAndRestsClearTheOtherVoice)
{
    auto doc = emptyScore (1, 1);
    auto chord = note (0, 2, 0, 4);                 // C4 + D4, stem up
    chord.pitches.push_back (note (0, 2, 1, 4).pitches.front());
    doc.parts[0].measures[0].events.push_back (chord);

    auto rest = note (480, 2, 0, 5);
    rest.rest = true;
    rest.pitches.clear();
    doc.parts[0].measures[0].events.push_back (rest); // voice 1 rest at beat 2
    doc.parts[0].measures[0].events.push_back (note (480, 2, 0, 6, 0, 2)); // voice 2: C6 at position −2

    const auto engraver = engrave (doc);
    const auto& row = engraver->systems().front().rows.front();

    const auto heads = glyphs (row, 0xE0A4);
    float lowerX = 0.0f, upperX = 0.0f;
    for (const auto* head : heads)
    {
        if (std::abs (originY (*head) - 5.0f) < 1e-4f)
            lowerX = originX (*head);
        if (std::abs (originY (*head) - 4.5f) < 1e-4f)
            upperX = originX (*head);
    }
    EXPECT_NEAR (upperX - lowerX, 1.18f - 0.12f, 1e-4f);

    const auto rests = glyphs (row, 0xE4E5);
    ASSERT_EQ (rests.size(), 1u);
    const float expected = juce::jmin (0.0f, std::floor (-2.8f - Score::glyphBounds (0xE4E5).getBottom()));
    EXPECT_FLOAT_EQ (originY (*rests.front()), expected);
}

TEST_F (ScoreEngraving, ArticulationsAndDynamics)
{
    auto doc = emptyScore (1, 1);
    auto& events = doc.parts[0].measures[0].events;
    events.push_back (note (0, 2, 0, 4));          // C4, stem up: staccato below
    events.back().notations = Score::NotationFlag::staccato;
    events.push_back (note (480, 2, 0, 4));
    events.back().notations = Score::NotationFlag::staccato | Score::NotationFlag::tenuto;
    const auto engraver = engrave (doc);
    const auto& row = engraver->systems().front().rows.front();

    const auto dots = glyphs (row, 0xE4A3);
    ASSERT_EQ (dots.size(), 1u);
    EXPECT_GE (originY (*dots.front()) + Score::glyphBounds (0xE4A3).getY(), 4.5f - 1e-4f);
    EXPECT_EQ (glyphs (row, 0xE4B3).size(), 1u); // portato below
    EXPECT_TRUE (glyphs (row, 0xE4A5).empty());
    EXPECT_TRUE (glyphs (row, 0xE4A2).empty());

    Score::ItemList sfz;
    Score::drawDynamics (sfz, "sfz", 2.0f, 7.0f);
    ASSERT_EQ (sfz.items.size(), 3u);
    EXPECT_EQ (sfz.items[0].glyph, 0xE524u);
    EXPECT_EQ (sfz.items[1].glyph, 0xE522u);
    EXPECT_EQ (sfz.items[2].glyph, 0xE525u);
    EXPECT_NEAR (originX (sfz.items[1]), 2.0f + Score::glyphBounds (0xE524).getRight() - 0.15f, 1e-4f);

    Score::ItemList dolce;
    Score::drawDynamics (dolce, "dolce", 2.0f, 7.0f);
    ASSERT_EQ (dolce.items.size(), 1u);
    EXPECT_EQ (dolce.items[0].glyph, 0u);
    EXPECT_TRUE (hasText (dolce, "dolce", 1.6f, false, 2.0f, 7.0f));
}

TEST_F (ScoreEngraving, LyricsAndDirections)
{
    auto doc = emptyScore (1, 2);
    auto& events = doc.parts[0].measures[0].events;
    events.push_back (note (0, 2, 4, 4));
    events.back().lyrics = { { 1, "la", Score::Syllabic::single, false }, { 2, "la", Score::Syllabic::single, false } };
    events.push_back (note (480, 2, 4, 4));

    Score::Direction jump;
    jump.text = "D.S. al Coda";
    jump.position = 0;
    doc.parts[0].measures[1].directions.push_back (jump);

    Score::Direction up;
    up.kind = Score::DirectionKind::octaveLineStart;
    up.octaveShift = 1;
    up.position = 0;
    Score::Direction upStop = up;
    upStop.kind = Score::DirectionKind::octaveLineStop;
    Score::Direction down = up;
    down.octaveShift = -2;
    down.number = 2;
    down.position = 960;
    doc.parts[0].measures[0].directions = { up, upStop, down };

    const auto engraver = engrave (doc);
    const float space = engraver->staffSpace();
    const auto& system = engraver->systems().front();
    const auto& row = system.rows.front();

    const auto verses = textPlaces (row, "la", 8.5f / space, false);
    ASSERT_EQ (verses.size(), 2u);
    EXPECT_NEAR (verses[1].getY() - verses[0].getY(), 1.9f, 1e-3f);

    const auto jumps = textPlaces (row, "D.S. al Coda", 9.0f / space, false);
    ASSERT_EQ (jumps.size(), 1u);
    EXPECT_NEAR (jumps[0].getRight(), system.endX - 0.3f, 1e-3f);

    const auto eightVa = textPlaces (row, "8va", 9.0f / space, false);
    ASSERT_EQ (eightVa.size(), 1u);
    EXPECT_LT (eightVa[0].getBottom(), 0.0f);
    const auto fifteenVb = textPlaces (row, "15vb", 9.0f / space, false);
    ASSERT_EQ (fifteenVb.size(), 1u);
    EXPECT_GT (fifteenVb[0].getY(), 4.0f);

    // The closed 8va line (start and stop at one tick) is drawn 2 long: its hook ends there.
    const float start = eightVa[0].getX() - Score::textOutline ("8va", 9.0f / space, false).getBounds().getX();
    bool hook = false;
    for (const auto& b : pathBounds (row))
        hook = hook || (std::abs (b.getRight() - (start + 2.0f)) < 1e-3f && std::abs (b.getWidth() - 0.1f) < 1e-3f
                        && b.getHeight() > 0.9f);
    EXPECT_TRUE (hook);
}

// A text mark holding only a combining character (as found in a real score) over an 8va line:
// the page is drawn as if the mark were not there, with no missing-glyph box over the "8".
TEST_F (ScoreEngraving, AMarkOfAMissingCharacterDrawsNothingOverThe8va)
{
    const auto page = [this] (bool withMark)
    {
        auto doc = emptyScore (1, 2);
        doc.parts[0].measures[0].events.push_back (velmora::test::quarterNote (0, 84, 0, 6));
        Score::Direction up;
        up.kind = Score::DirectionKind::octaveLineStart;
        up.octaveShift = 1;
        Score::Direction upStop = up;
        upStop.kind = Score::DirectionKind::octaveLineStop;
        upStop.position = 480;
        doc.parts[0].measures[0].directions = { up, upStop };
        if (withMark)
        {
            Score::Direction mark;
            mark.text = juce::String::charToString ((juce::juce_wchar) 0x0361);
            doc.parts[0].measures[0].directions.insert (doc.parts[0].measures[0].directions.begin(), mark);
        }
        engrave (doc);
        EXPECT_EQ (pages.size(), 1u);
        return pages.empty() ? juce::Image() : renderScorePageImage (pages[0], 2.0f);
    };

    const auto plain = page (false);
    const auto marked = page (true);
    ASSERT_TRUE (plain.isValid() && marked.isValid());

    // The first system's top, where the 8va sits: the area a box would cover.
    const juce::Rectangle<int> area (0, 0, plain.getWidth(), plain.getHeight() / 3);
    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    shots.createDirectory();
    const auto png = shots.getChildFile ("octave-mark-missing-character.png");
    png.deleteFile();
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (marked.getClippedImage (area), out));
    }
    EXPECT_TRUE (velmora::test::samePixels (plain.getClippedImage (area), marked.getClippedImage (area)));
}

TEST_F (ScoreEngraving, SystemItemsByScoreShape)
{
    // One staff: nothing at the left of the system.
    {
        const auto doc = quarterScore (1, 2);
        const auto engraver = engrave (doc);
        Score::ItemList items;
        engraver->drawSystemItems (items, engraver->systems().front());
        EXPECT_TRUE (items.items.empty());
    }

    float oneStaffStart = 0.0f;
    {
        const auto doc = quarterScore (1, 1);
        oneStaffStart = engrave (doc)->systems().front().staffStart;
    }

    // A piano alone: start line and brace, no bracket and no names; the staves start 1.6 further right.
    auto piano = emptyScore (1, 1, 2);
    piano.parts[0].name = "Piano";
    const auto engraver = engrave (piano);
    const auto& system = engraver->systems().front();
    EXPECT_NEAR (system.staffStart - oneStaffStart, 1.6f, 1e-4f);
    Score::ItemList items;
    engraver->drawSystemItems (items, system);
    EXPECT_EQ (glyphs (items, 0xE000).size(), 1u);
    EXPECT_TRUE (glyphs (items, 0xE003).empty());
    bool startLine = false;
    for (const auto& b : pathBounds (items))
    {
        startLine = startLine || (std::abs (b.getX() - system.staffStart) < 1e-4f && std::abs (b.getWidth() - 0.16f) < 1e-4f);
        EXPECT_FALSE (b.getRight() < system.staffStart - 3.0f) << "no name left of the brace";
    }
    EXPECT_TRUE (startLine);

    // Endings and measure numbers.
    auto doc = emptyScore (1, 10);
    doc.measureInfo[8].newSystem = true;
    doc.measureInfo[8].endingNumbers = { 1, 2 };
    doc.measureInfo[8].endingStart = true;
    const auto numbered = engrave (doc);
    ASSERT_EQ (numbered->systems().size(), 2u);
    const auto& second = numbered->systems()[1];
    ASSERT_EQ (second.firstMeasure, 8);
    Score::ItemList secondItems;
    numbered->drawSystemItems (secondItems, second);
    const float space = numbered->staffSpace();
    EXPECT_TRUE (hasText (secondItems, "9", 7.5f / space, false, second.staffStart + 0.2f, second.staffY[0] - 2.2f));
    EXPECT_EQ (textPlaces (secondItems, "1. 2.", 9.0f / space, false).size(), 1u);
    Score::ItemList firstItems;
    numbered->drawSystemItems (firstItems, numbered->systems()[0]);
    EXPECT_TRUE (pathBounds (firstItems).empty()) << "the first system shows no number";
}

TEST_F (ScoreEngraving, ChangesInsideASystem)
{
    auto doc = quarterScore (1, 3);
    doc.measureInfo[0].keyFifths = 3;
    doc.measureInfo[1].keyFifths = 0;     // to C: naturals for the three sharps
    doc.measureInfo[2].keyFifths = -1;    // then one flat alone
    doc.parts[0].measures[1].clefChanges.push_back ({ 0, 0, Score::Clef::bass });
    doc.parts[0].measures[2].clefChanges.push_back ({ 480, 0, Score::Clef::treble });
    const auto engraver = engrave (doc);
    ASSERT_EQ (engraver->systems().size(), 1u);
    const auto& system = engraver->systems().front();
    const auto& row = system.rows.front();

    EXPECT_EQ (glyphs (row, 0xE262).size(), 3u);  // the opening key only
    // Naturals in measure 1's prefix (the C of measure 0 shows one of its own).
    std::vector<const Score::PageItem*> naturals;
    const float prefixEnd = system.measureX[1] + engraver->measureLayouts()[1].prefixWidth;
    for (const auto* natural : glyphs (row, 0xE261))
        if (originX (*natural) > system.measureX[1] && originX (*natural) < prefixEnd)
            naturals.push_back (natural);
    ASSERT_EQ (naturals.size(), 3u);
    // After the bass clef at tick 0, the naturals stand where the bass clef's sharps would.
    const auto bassSharps = Score::keySignaturePositions (Score::Clef::bass, 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ (originY (*naturals[i]), bassSharps[i]);
    EXPECT_EQ (glyphs (row, 0xE260).size(), 1u);

    const auto bassClefs = glyphs (row, 0xE062);
    ASSERT_EQ (bassClefs.size(), 1u);
    EXPECT_FLOAT_EQ (bassClefs.front()->transform.mat00, 0.8f);
    EXPECT_NEAR (originX (*bassClefs.front()), system.measureX[1] + 0.6f, 1e-4f);
    const auto trebleClefs = glyphs (row, 0xE050);
    ASSERT_EQ (trebleClefs.size(), 2u);
    EXPECT_FLOAT_EQ (trebleClefs.back()->transform.mat00, 0.75f);
    const auto& layout = engraver->measureLayouts()[2];
    const float column = layout.columnX[1];
    EXPECT_NEAR (originX (*trebleClefs.back()),
                 system.measureX[2] + layout.prefixWidth + system.stretch[2] * column - 2.4f, 1e-4f);
}

TEST_F (ScoreEngraving, GraceNotesPedalsAndWedgesAcrossSystems)
{
    auto doc = emptyScore (1, 4);
    doc.measureInfo[2].newSystem = true;
    auto chord = note (0, 2, 0, 5, 1);          // C♯5 + E♭5: two accidentals
    chord.pitches.push_back (note (0, 2, 2, 5, -1).pitches.front());
    Score::GraceNote grace;
    grace.pitches.push_back (note (0, 3, 1, 5).pitches.front());
    chord.graceNotes.push_back (grace);
    doc.parts[0].measures[0].events.push_back (chord);

    Score::Direction dim;
    dim.kind = Score::DirectionKind::diminuendoStart;
    dim.above = false;
    doc.parts[0].measures[1].directions.push_back (dim);

    Score::Pedal down;
    down.line = true;
    down.sign = false;
    Score::Pedal up = down;
    up.action = Score::PedalAction::up;
    up.position = 960;
    Score::Pedal soft;
    soft.pedal = Score::PedalType::soft;
    Score::Pedal softUp = soft;
    softUp.action = Score::PedalAction::up;
    softUp.position = 480;
    doc.parts[0].measures[0].pedals = { down, up, soft, softUp };

    const auto engraver = engrave (doc);
    ASSERT_EQ (engraver->systems().size(), 2u);
    const auto& first = engraver->systems()[0];
    const auto& row = first.rows.front();
    const float space = engraver->staffSpace();

    // The grace note starts 0.3 + 2 × 1.15 + 1.3 left of its chord.
    const auto small = [] (const Score::PageItem* item) { return std::abs (item->transform.mat00 - 0.62f) < 1e-4f; };
    float chordX = 1.0e9f, graceX = 0.0f;
    for (const auto* head : glyphs (row, 0xE0A4))
        small (head) ? graceX = originX (*head) : chordX = juce::jmin (chordX, originX (*head));
    EXPECT_NEAR (chordX - graceX, 0.3f + 2.3f + 1.3f, 1e-4f);

    // The damper line: a start hook at the start tick, a line and an end hook at the stop tick.
    int hooks = 0;
    for (const auto& b : pathBounds (row))
        if (std::abs (b.getWidth() - 0.12f) < 1e-4f && std::abs (b.getHeight() - 1.36f) < 1e-3f)
            ++hooks;
    EXPECT_EQ (hooks, 2);
    EXPECT_TRUE (glyphs (row, 0xE650).empty());
    EXPECT_EQ (textPlaces (row, "una corda", 8.5f / space, false).size(), 1u);
    EXPECT_EQ (textPlaces (row, "tre corde", 8.5f / space, false).size(), 1u);

    // The diminuendo runs open to the first system's end (±0.18) and starts again on the second.
    int wedgeEnds = 0;
    for (const auto& b : pathBounds (row))
        if (std::abs (b.getRight() - (first.endX - 0.5f)) < 0.1f && b.getWidth() > 2.0f)
            ++wedgeEnds;
    EXPECT_EQ (wedgeEnds, 2);
    const auto& second = engraver->systems()[1];
    int wedgeStarts = 0;
    for (const auto& b : pathBounds (second.rows.front()))
        if (std::abs (b.getX() - (second.firstNoteX - 0.5f)) < 0.1f && b.getWidth() > 2.0f)
            ++wedgeStarts;
    EXPECT_EQ (wedgeStarts, 2);
}

// A piano piece with most of what the engraver draws, saved as PNG and PDF for a look.
Score::Document pianoPiece()
{
    auto doc = emptyScore (1, 8, 2);
    doc.title = "Study";
    doc.parts[0].name = "Piano";
    doc.parts[0].clefs = { Score::Clef::treble, Score::Clef::bass };
    for (auto& info : doc.measureInfo)
        info.keyFifths = -1;
    doc.measureInfo[0].tempo = 96.0;
    doc.measureInfo[4].newSystem = true;
    doc.measureInfo[6].endingNumbers = { 1 };
    doc.measureInfo[6].endingStart = true;
    doc.measureInfo[6].endingStop = true;
    doc.measureInfo[6].repeatBackward = true;
    auto& m = doc.parts[0].measures;

    for (int bar = 0; bar < 8; ++bar)
    {
        auto& events = m[(size_t) bar].events;
        if (bar != 1)
            for (int beat = 0; beat < 4; ++beat)
            {
                // Upper voice: a rising line; lower voice (bars 0, 2, 5): half notes.
                auto upper = note (beat * 480, 2, (bar + beat) % 7, 5);
                events.push_back (upper);
            }
        // Bass: half-note chords.
        for (int half = 0; half < 2; ++half)
        {
            auto bass = note (half * 960, 1, 0, 3);
            bass.staff = 1;
            bass.pitches.push_back (note (0, 1, 4, 3).pitches.front());
            bass.pitches.push_back (note (0, 1, 2, 4).pitches.front());
            events.push_back (bass);
        }
    }

    // Bar 1: eighth triplet, eighths, a slashed grace note and "sfz".
    auto& bar1 = m[1].events;
    for (int i = 0; i < 3; ++i)
    {
        auto e = note (i * 160, 3, i, 5);
        e.duration = 160;
        e.actualNotes = 3;
        e.normalNotes = 2;
        bar1.push_back (e);
    }
    for (int i = 0; i < 2; ++i)
        bar1.push_back (note (480 + i * 240, 3, 4 - i, 5, i == 0 ? -1 : 0));
    auto graced = note (960, 1, 2, 5);
    Score::GraceNote grace;
    grace.pitches.push_back (note (0, 3, 3, 5).pitches.front());
    graced.graceNotes.push_back (grace);
    graced.dynamics = "sfz";
    graced.notations = Score::NotationFlag::accent | Score::NotationFlag::staccato;
    bar1.push_back (graced);

    // Bar 0: a second voice in the treble, lyrics with a hyphen.
    m[0].events[0].lyrics = { { 1, "Hal", Score::Syllabic::begin, false } };
    m[0].events[1].lyrics = { { 1, "lo", Score::Syllabic::end, false } };
    m[0].events.push_back (note (0, 1, 2, 4, 0, 2));
    m[0].events.push_back (note (960, 1, 4, 4, 0, 2));
    m[0].events[0].notations = Score::NotationFlag::fermata;

    // A tie and a slur across the system break (bar 3 → bar 4).
    auto& bar3 = m[3].events;
    bar3[3].pitches.front().tieStart = true;
    bar3[1].slurs.push_back ({ 1, true });
    auto& bar4 = m[4].events;
    bar4[0].pitches = bar3[3].pitches;
    bar4[0].pitches.front().tieStart = false;
    bar4[0].pitches.front().tieStop = true;
    bar4[1].slurs.push_back ({ 1, false });
    bar4[2].ornament = Score::Ornament::trill;
    bar4[2].wavyLine = true;

    // A crescendo from bar 2 to bar 5, a damper pedal line and chord symbols.
    Score::Direction cresc;
    cresc.kind = Score::DirectionKind::crescendoStart;
    cresc.above = false;
    m[2].directions.push_back (cresc);
    Score::Direction stop = cresc;
    stop.kind = Score::DirectionKind::hairpinStop;
    stop.position = 960;
    m[5].directions.push_back (stop);
    Score::Direction dolce;
    dolce.text = "dolce";
    dolce.above = true;
    m[2].directions.push_back (dolce);

    Score::Pedal down;
    down.line = true;
    down.sign = false;
    Score::Pedal up = down;
    up.action = Score::PedalAction::up;
    up.position = 1440;
    m[5].pedals = { down, up };

    // Bar 7: a dotted quarter with a chord of accidentals, flagged eighths, rests and a 16th.
    auto& bar7 = m[7].events;
    bar7.erase (std::remove_if (bar7.begin(), bar7.end(), [] (const Score::Event& e) { return e.staff == 0; }), bar7.end());
    auto dotted = note (0, 2, 0, 5, 1);
    dotted.dots = 1;
    dotted.duration = 720;
    dotted.pitches.push_back (note (0, 2, 2, 5, -1).pitches.front());
    dotted.pitches.push_back (note (0, 2, 5, 5, 0).pitches.front());
    bar7.push_back (dotted);
    bar7.push_back (note (720, 3, 6, 4));
    auto eighthRest = note (960, 3, 0, 5);
    eighthRest.rest = true;
    eighthRest.pitches.clear();
    bar7.push_back (eighthRest);
    bar7.push_back (note (1200, 4, 3, 5));
    auto quarterRest = eighthRest;
    quarterRest.start = 1440;
    quarterRest.type = 2;
    quarterRest.duration = 480;
    bar7.push_back (quarterRest);

    Score::Harmony f;
    f.rootStep = 3;
    m[5].harmonies.push_back (f);
    Score::Harmony g;
    g.rootStep = 4;
    g.kind = "dominant";
    g.position = 960;
    m[5].harmonies.push_back (g);
    return doc;
}

TEST_F (ScoreEngraving, APianoPieceIsSavedAsPngAndPdf)
{
    const auto doc = pianoPiece();
    const auto engraver = engrave (doc);
    ASSERT_EQ (pages.size(), 1u);
    ASSERT_EQ (engraver->systems().size(), 2u);

    const auto& first = engraver->systems()[0];
    const auto& second = engraver->systems()[1];
    // The tie and the slur continue at the start of the second system.
    const auto& upperRow = second.rows[0];
    bool tieFromStart = false;
    for (const auto& b : pathBounds (upperRow))
        tieFromStart = tieFromStart || std::abs (b.getX() - (second.firstNoteX - 1.2f)) < 1e-3f;
    EXPECT_TRUE (tieFromStart);
    // The crescendo runs to the end of the first system.
    bool wedgeToEnd = false;
    for (const auto& b : pathBounds (first.rows[0]))
        wedgeToEnd = wedgeToEnd || std::abs (b.getRight() - (first.endX - 0.5f)) < 0.1f;
    EXPECT_TRUE (wedgeToEnd);
    EXPECT_EQ (glyphs (first.rows[0], 0xE524).size(), 1u);
    EXPECT_EQ (glyphs (first.rows[0], 0xE883).size(), 1u);

    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    // Shared with other tests running at once: made by whichever comes first.
    shots.createDirectory();
    ASSERT_TRUE (shots.isDirectory());
    const auto image = renderScorePageImage (pages[0], 2.0f);
    const auto png = shots.getChildFile ("piano-piece.png");
    png.deleteFile();
    {
        juce::FileOutputStream out (png);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const auto bytes = writeScorePdf (pages, doc.title);
    const auto pdf = shots.getChildFile ("piano-piece.pdf");
    ASSERT_TRUE (pdf.replaceWithData (bytes.getData(), bytes.getSize()));
    juce::ChildProcess qpdf;
    ASSERT_TRUE (qpdf.start (juce::StringArray { "qpdf", "--check", pdf.getFullPathName() },
                             juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = qpdf.readAllProcessOutput();
    qpdf.waitForProcessToFinish (60000);
    EXPECT_EQ (qpdf.getExitCode(), 0u) << output;
}
} // namespace

TEST (ScoreText, MusicSymbolsInATextComeFromTheMusicFontNotTheMissingGlyphBox)
{
    const float height = 2.0f;
    // Characters no face has (a private-use one, a lone combining mark) draw nothing, not the box.
    for (const juce::juce_wchar missing : { 0x10fffd, 0x0361 })
        for (const bool bold : { false, true })
            EXPECT_TRUE (Score::textOutline (juce::String::charToString (missing), height, bold).isEmpty())
                << juce::String::toHexString ((int) missing);
    EXPECT_EQ (Score::textOutline (juce::String::charToString ((juce::juce_wchar) 0x0361) + "8va", height, false).getBounds(),
               Score::textOutline ("8va", height, false).getBounds());

    for (const juce::juce_wchar symbol : { 0xE510, 0xE511, 0xE514, 0xE048, 0xE522 }) // ottava signs, coda, forte
    {
        SCOPED_TRACE (juce::String::toHexString ((int) symbol));
        for (const bool bold : { false, true })
        {
            const auto outline = Score::textOutline (juce::String::charToString (symbol), height, bold).getBounds();
            EXPECT_FALSE (outline.isEmpty());
            // Followed by plain text, the symbol keeps its own advance and the letters theirs.
            const auto line = Score::textOutline (juce::String::charToString (symbol) + "8va", height, bold).getBounds();
            EXPECT_GT (line.getWidth(), Score::textOutline ("8va", height, bold).getBounds().getWidth() + outline.getWidth() * 0.5f);
            EXPECT_LT (line.getHeight(), height * 2.0f);
        }
    }
}
