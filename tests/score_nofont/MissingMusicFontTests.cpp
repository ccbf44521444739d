#include "EngraveTestSupport.h"
#include "PdfTestSupport.h"
#include "TestAppData.h"
#include "score/MusicFontCache.h"
#include "score/ScoreEngraver.h"
#include "score/ScorePageImage.h"
#include "score/ScorePdfWriter.h"

#include <gtest/gtest.h>

namespace
{
// Before main, so before anything asks for the font cache.
const char notAFont[] = "OTTO\0\0\0\0 this is not an OpenType font";
const bool hooked = (MusicFontCache::useFontDataForInstance (notAFont, sizeof (notAFont)), true);

class MissingMusicFont : public velmora::test::AppDataTest {};

TEST_F (MissingMusicFont, OutlinesAreEmptyAndNothingIsEngraved)
{
    ASSERT_TRUE (hooked);
    auto& font = MusicFontCache::instance();
    EXPECT_FALSE (font.loaded());
    for (const juce::uint32 codePoint : { 0xE0A4u, 0xE050u, 0xE1D5u })
        EXPECT_TRUE (font.glyphPath (codePoint).isEmpty());

    EXPECT_TRUE (engraveScore (velmora::test::quarterScore (2, 4), {}).empty());
}

TEST_F (MissingMusicFont, GlyphItemsPaintNothingYetStillGetTheirPdfForms)
{
    Score::Page page;
    Score::ItemList list;
    list.addGlyph (0xE050, 100.0f, 100.0f, 40.0f, true);
    EXPECT_EQ (list.minY, 0.0f); // an empty outline leaves the extent
    EXPECT_EQ (list.maxY, 4.0f);
    Score::ItemList::appendTransformed (list, page.items, {});

    const auto image = renderScorePageImage (page, 1.0f);
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::white) << x << "," << y;

    const velmora::test::PdfBytes pdf (writeScorePdf ({ page }, "No font"));
    EXPECT_EQ (pdf.stream (4), "f\n");
    EXPECT_NE (pdf.dictionary (4).find ("/BBox [-0.100 -0.100 0.100 0.100]"), std::string::npos);
    EXPECT_NE (pdf.stream (6).find ("/G4 Do Q\n"), std::string::npos);
}
} // namespace
