#include "ExternalTools.h"
#include "EngraveTestSupport.h"
#include "TestAppData.h"
#include "core/Localisation.h"
#include "score/ScoreEngraver.h"
#include "score/ScorePageImage.h"
#include "score/ScorePdfWriter.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace
{
using namespace velmora::test;

bool isInk (juce::Colour c)
{
    return c.getBrightness() < 0.5f;
}

// A thin line may fall between pixel rows: some ink in the row or a neighbour.
bool inkNear (const juce::Image& image, int x, int y)
{
    for (int dy = -1; dy <= 1; ++dy)
        if (image.getPixelAt (x, y + dy).getBrightness() < 0.75f)
            return true;
    return false;
}

// A violin and a cello over six bars with a movement title, a tempo and a key.
Score::Document twoPartScore()
{
    auto doc = quarterScore (2, 6);
    doc.title = "Evening Song";
    doc.movementTitle = "I. Andante";
    doc.composer = "A. Velmora";
    doc.arranger = "arr. Test";
    doc.parts[0].name = "Violin";
    doc.parts[1].name = "Violoncello";
    doc.parts[1].clefs = { Score::Clef::bass };
    doc.measureInfo[0].tempo = 72.0;
    doc.measureInfo[0].keyFifths = 2;
    return doc;
}

class ScoreOutputFiles : public AppDataTest
{
protected:
    void SetUp() override { previousLanguage = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override
    {
        setCurrentUiLanguage (previousLanguage);
        folder.deleteRecursively();
    }

    juce::File folder { juce::File::createTempFile ("score-output") };

private:
    UiLanguage previousLanguage {};
};

TEST_F (ScoreOutputFiles, ATwoPartScoreIsSavedAsAPngAtScaleTwo)
{
    const auto doc = twoPartScore();
    ScoreEngraver engraver (doc, {});
    const auto pages = engraver.run();
    ASSERT_EQ (pages.size(), 1u);
    ASSERT_EQ (pages[0].systems.size(), 2u);
    // The second staff stands below the first by the stacking of their drawn extents.
    const auto& stacked = engraver.systems()[0];
    const float secondStaff = stacked.staffY[1] - stacked.staffY[0];

    const auto image = renderScorePageImage (pages[0], 2.0f);
    ASSERT_EQ (image.getWidth(), 1191);
    ASSERT_EQ (image.getHeight(), 1684);

    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    // Shared with other tests running at once: made by whichever comes first.
    shots.createDirectory();
    ASSERT_TRUE (shots.isDirectory());
    const auto file = shots.getChildFile ("two-part-score.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 1000);

    // Ink at each of the five lines of both staves, inside the system's band, and none below it.
    const auto& system = pages[0].systems[0];
    const float space = 4.96f;
    const int middleX = static_cast<int> ((system.measures[2].left + system.measures[2].right)); // scale 2
    const float firstLine = system.top + 1.5f * space;
    for (const float staffTop : { firstLine, firstLine + secondStaff * space })
        for (int line = 0; line < 5; ++line)
            EXPECT_TRUE (inkNear (image, middleX, juce::roundToInt (2.0f * (staffTop + static_cast<float> (line) * space))))
                << staffTop << " " << line;
    EXPECT_NEAR (system.bottom - 1.5f * space, firstLine + (secondStaff + 4.0f) * space, 0.01f);
    // Between the staves (below the violin's stems, above the cello's ledger lines) and below the second system: white.
    EXPECT_FALSE (inkNear (image, middleX, juce::roundToInt (2.0f * (firstLine + 6.5f * space))));
    const auto& lastSystem = pages[0].systems.back();
    for (int y = juce::roundToInt (2.0f * lastSystem.bottom) + 2; y < image.getHeight(); y += 7)
        ASSERT_FALSE (inkNear (image, 300, y)) << y;

    // The title sits centred on its baseline at 64 points.
    bool titleInk = false;
    for (int x = 500; x < 700 && ! titleInk; ++x)
        titleInk = isInk (image.getPixelAt (x, 2 * 60));
    EXPECT_TRUE (titleInk);
}

// The pages of the PDF check: page 1 with a notehead, a treble clef and a bar; page 2 with a
// clef alone. The clef is used after the notehead, yet gets the lower form number.
std::vector<Score::Page> twoGlyphPages()
{
    std::vector<Score::Page> pages (2);
    Score::ItemList first;
    first.addGlyph (0xE0A4, 100.0f, 150.0f, 20.0f, false);
    first.addGlyph (0xE050, 300.0f, 200.0f, 20.0f, false);
    first.addRectangle (50.0f, 400.0f, 500.0f, 410.0f, false);
    Score::ItemList::appendTransformed (first, pages[0].items, {});
    Score::ItemList second;
    second.addGlyph (0xE050, 200.0f, 600.0f, 20.0f, false);
    Score::ItemList::appendTransformed (second, pages[1].items, {});
    return pages;
}

TEST_F (ScoreOutputFiles, PdfFilesPassQpdfAndRenderWithPoppler)
{
    ASSERT_TRUE (folder.createDirectory());
    const auto pdf = folder.getChildFile ("glyphs.pdf");
    const auto bytes = writeScorePdf (twoGlyphPages(), "Glyphs");
    ASSERT_TRUE (pdf.replaceWithData (bytes.getData(), bytes.getSize()));
    pdf.copyFileTo (juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots/two-glyph-pages.pdf"));

    const auto check = runCommand ({ "qpdf", "--check", pdf.getFullPathName() });
    ASSERT_TRUE (check.started) << "qpdf is missing (scripts/common.sh installs it)";
    EXPECT_EQ (check.exitCode, 0) << check.output;
    EXPECT_TRUE (check.output.contains ("No syntax or stream encoding errors")) << check.output;

    const auto prefix = folder.getChildFile ("page").getFullPathName();
    const auto render = runCommand ({ "pdftoppm", "-r", "72", "-png", pdf.getFullPathName(), prefix });
    ASSERT_TRUE (render.started) << "pdftoppm is missing (scripts/common.sh installs poppler-utils)";
    ASSERT_EQ (render.exitCode, 0) << render.output;

    const auto one = juce::ImageFileFormat::loadFrom (folder.getChildFile ("page-1.png"));
    const auto two = juce::ImageFileFormat::loadFrom (folder.getChildFile ("page-2.png"));
    ASSERT_TRUE (one.isValid() && two.isValid());
    EXPECT_FALSE (folder.getChildFile ("page-3.png").exists());
    for (const auto* image : { &one, &two })
    {
        EXPECT_EQ (image->getWidth(), 596); // 595.28 rounded up
        EXPECT_EQ (image->getHeight(), 842);
    }

    // Ink where the items are (y measured from the top, as on the page), white elsewhere.
    EXPECT_TRUE (isInk (one.getPixelAt (275, 405)));          // the bar
    EXPECT_TRUE (isInk (one.getPixelAt (112, 150)));          // the notehead's middle
    EXPECT_FALSE (isInk (one.getPixelAt (112, 175)));
    EXPECT_FALSE (isInk (one.getPixelAt (300, 700)));
    EXPECT_FALSE (isInk (two.getPixelAt (275, 405)));
    bool clefInk = false;
    for (int x = 200; x < 240 && ! clefInk; ++x)
        clefInk = isInk (two.getPixelAt (x, 600 - 20)); // a space above the clef's origin line
    EXPECT_TRUE (clefInk);
    EXPECT_EQ (one.getPixelAt (275, 405), juce::Colour (0xff111111));

    // Every cross-reference offset names its object; startxref names the table.
    const auto script = folder.getChildFile ("xref.py");
    ASSERT_TRUE (script.replaceWithText (R"PY(
import re, sys
data = open(sys.argv[1], 'rb').read()
start = int(re.search(rb'startxref\n(\d+)\n%%EOF\n$', data).group(1))
assert data[start:start + 5] == b'xref\n', 'startxref does not point at xref'
count = int(re.match(rb'xref\n0 (\d+)\n', data[start:]).group(1))
table = data[start:].split(b'\n', 2)[2]
assert table[:20] == b'0000000000 65535 f \n'
for n in range(1, count):
    entry = table[20 * n:20 * n + 20]
    assert entry.endswith(b' 00000 n \n'), entry
    offset = int(entry[:10])
    assert data[offset:].startswith(b'%d 0 obj\n' % n), (n, data[offset:offset + 12])
print('xref ok', count)
)PY"));
    const auto xref = runCommand ({ "python3", script.getFullPathName(), pdf.getFullPathName() });
    ASSERT_TRUE (xref.started);
    EXPECT_EQ (xref.exitCode, 0) << xref.output;
    EXPECT_TRUE (xref.output.contains ("xref ok 10")) << xref.output;
}

TEST_F (ScoreOutputFiles, AnEngravedScoreMakesAValidPdf)
{
    ASSERT_TRUE (folder.createDirectory());
    auto doc = twoPartScore();
    doc.measureInfo[3].newPage = true;
    const auto pages = engraveScore (doc, {});
    ASSERT_EQ (pages.size(), 2u);

    const auto pdf = folder.getChildFile ("score.pdf");
    const auto bytes = writeScorePdf (pages, doc.title);
    ASSERT_TRUE (pdf.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto check = runCommand ({ "qpdf", "--check", pdf.getFullPathName() });
    EXPECT_EQ (check.exitCode, 0) << check.output;
    // Kept beside the PNG for a look.
    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("score-snapshots");
    shots.createDirectory();
    pdf.copyFileTo (shots.getChildFile ("two-part-score.pdf"));

    const auto text = runCommand ({ "pdfinfo", pdf.getFullPathName() });
    EXPECT_TRUE (text.output.contains ("Evening Song")) << text.output;
    EXPECT_TRUE (text.output.fromFirstOccurrenceOf ("Pages:", false, false).trim().startsWith ("2\n")) << text.output;
}
} // namespace
