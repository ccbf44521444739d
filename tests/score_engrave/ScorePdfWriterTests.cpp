#include "DecimalCommaLocale.h"
#include "PdfTestSupport.h"
#include "score/ScorePage.h"
#include "score/ScorePdfWriter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using velmora::test::DecimalCommaLocale;

namespace
{
using velmora::test::PdfBytes;

std::string operatorsOf (const juce::Path& path)
{
    juce::MemoryOutputStream out;
    writePdfPathOperators (out, path);
    return out.toString().toStdString();
}

Score::Page pageWithGlyphs (std::initializer_list<juce::uint32> codePoints)
{
    Score::Page page;
    Score::ItemList list;
    float x = 60.0f;
    for (const auto codePoint : codePoints)
    {
        list.addGlyph (codePoint, x, 120.0f, 10.0f, false);
        x += 80.0f;
    }
    list.addRectangle (50.0f, 300.0f, 500.0f, 302.0f, false);
    Score::ItemList::appendTransformed (list, page.items, {});
    return page;
}

TEST (ScorePdfText, StringsAreUtf16HexWithAByteOrderMark)
{
    const std::pair<juce::String, juce::String> cases[] = {
        { juce::String::fromUTF8 ("A\xc3\xa9"), "<FEFF004100E9>" },
        { {}, "<FEFF>" },
        { juce::String::charToString (0x1D11E), "<FEFFD834DD1E>" },          // outside the BMP: two surrogates
        { juce::String::fromUTF8 ("\xe6\x9b\xb2 (1)"), "<FEFF66F20020002800310029>" }, // parentheses need no escape
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (pdfTextString (text), expected) << text;
}

TEST (ScorePdfText, NumbersUseAPeriodAndKeepTheSignOfSmallNegatives)
{
    const std::tuple<double, int, const char*> cases[] = {
        { 841.89f, 2, "841.89" }, { 0.75, 5, "0.75000" }, { -0.0001, 3, "-0.000" }, { -0.0, 3, "0.000" },
        { 2.0005, 3, "2.001" },   { -12.25, 1, "-12.2" }, { 100.0, 3, "100.000" },
    };
    for (const auto& [value, decimals, expected] : cases)
        EXPECT_EQ (pdfNumber (value, decimals), expected) << value;
}

TEST (ScorePdfPaths, EveryElementKindIsWrittenAndQuadraticsBecomeCubics)
{
    juce::Path quadratic;
    quadratic.startNewSubPath (0.0f, 0.0f);
    quadratic.quadraticTo (3.0f, 3.0f, 6.0f, 0.0f);
    EXPECT_EQ (operatorsOf (quadratic), "0.000 0.000 m\n2.000 2.000 4.000 2.000 6.000 0.000 c\nf\n");

    juce::Path mixed;
    mixed.startNewSubPath (1.0f, -2.0f);
    mixed.lineTo (3.5f, -2.0f);
    mixed.cubicTo (4.0f, 0.0f, 5.0f, 1.0f, 6.0f, 2.0f);
    mixed.closeSubPath();
    mixed.setUsingNonZeroWinding (false);
    EXPECT_EQ (operatorsOf (mixed), "1.000 -2.000 m\n3.500 -2.000 l\n4.000 0.000 5.000 1.000 6.000 2.000 c\nh\nf*\n");

    EXPECT_EQ (operatorsOf ({}), "f\n");
}

TEST (ScorePdfWriter, GlyphFormsAreNumberedByCodePointAndPlacedByTheirTransform)
{
    // U+E0A4 occurs first, yet U+E050 gets the lower form number.
    auto first = pageWithGlyphs ({ 0xE0A4, 0xE050, 0xE0A4 });
    auto second = pageWithGlyphs ({ 0xE0A4 });
    Score::ItemList scaled;
    scaled.addGlyph (0xE050, 100.0f, 200.0f, 0.75f, false);
    Score::ItemList::appendTransformed (scaled, second.items, {});

    const PdfBytes pdf (writeScorePdf ({ first, second }, juce::String::fromUTF8 ("A\xc3\xa9")));
    const auto& all = pdf.all();

    EXPECT_EQ (all.substr (0, 15), std::string ("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
    EXPECT_EQ (pdf.object (1), "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    EXPECT_EQ (pdf.object (2), "2 0 obj\n<< /Type /Pages /Count 2 /Kids [6 0 R 8 0 R ] >>\nendobj\n");
    EXPECT_EQ (pdf.object (3), "3 0 obj\n<< /Title <FEFF004100E9> /Producer (Velmora) /Creator (Velmora Score) >>\nendobj\n");

    EXPECT_EQ (pdf.dictionary (4).rfind ("<< /Type /XObject /Subtype /Form /BBox [", 0), 0u);
    // Form 4 is the treble clef (taller than wide), form 5 the notehead (one unit high).
    EXPECT_NE (pdf.stream (4).find (" c\n"), std::string::npos);
    EXPECT_NE (pdf.dictionary (5).find ("/BBox [-0.100 -0.600 1.280 0.600]"), std::string::npos) << pdf.dictionary (5);

    EXPECT_EQ (pdf.dictionary (6), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << "
                                   "/G4 4 0 R /G5 5 0 R >> >> /Contents 7 0 R >>");
    EXPECT_EQ (pdf.dictionary (8), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << /XObject << "
                                   "/G4 4 0 R /G5 5 0 R >> >> /Contents 9 0 R >>");
    EXPECT_EQ (pdf.dictionary (7).rfind ("<<  /Filter /FlateDecode /Length ", 0), 0u);

    const auto content = pdf.stream (7);
    EXPECT_EQ (content.rfind ("1 0 0 -1 0 841.89 cm\n0.067 0.067 0.067 rg\n"
                              "q 10.00000 0.00000 0.00000 10.00000 60.000 120.000 cm /G5 Do Q\n"
                              "q 10.00000 0.00000 0.00000 10.00000 140.000 120.000 cm /G4 Do Q\n"
                              "q 10.00000 0.00000 0.00000 10.00000 220.000 120.000 cm /G5 Do Q\n"
                              "50.000 302.000 m\n50.000 300.000 l\n500.000 300.000 l\n500.000 302.000 l\nh\nf\n", 0), 0u)
        << content;
    EXPECT_NE (pdf.stream (9).find ("\nq 0.75000 0.00000 0.00000 0.75000 100.000 200.000 cm /G4 Do Q\n"), std::string::npos);

    EXPECT_NE (all.find ("trailer\n<< /Size 10 /Root 1 0 R /Info 3 0 R >>\nstartxref\n"), std::string::npos);
    EXPECT_EQ (all.substr (all.size() - 6), "%%EOF\n");
}

TEST (ScorePdfWriter, CrossReferenceOffsetsPointAtTheirObjects)
{
    std::vector<Score::Page> pages (2, pageWithGlyphs ({ 0xE0A4, 0xE050, 0xE062, 0xE262, 0xE260 }));
    const PdfBytes pdf (writeScorePdf (pages, "x"));
    const auto& all = pdf.all();

    // Five forms: the pages are 9 and 11, their contents 10 and 12.
    EXPECT_NE (pdf.object (2).find ("/Kids [9 0 R 11 0 R ]"), std::string::npos);
    EXPECT_NE (pdf.dictionary (11).find ("/Contents 12 0 R"), std::string::npos);

    const auto startxref = all.rfind ("startxref\n");
    ASSERT_NE (startxref, std::string::npos);
    const auto xref = std::stoul (all.substr (startxref + 10));
    ASSERT_EQ (all.compare (xref, 5, "xref\n"), 0);
    const std::string head ("0 13\n0000000000 65535 f \n");
    ASSERT_EQ (all.compare (xref + 5, head.size(), head), 0);
    EXPECT_NE (all.find ("/Size 13 "), std::string::npos);

    const auto entries = xref + 5 + 5; // entry n at entries + 20 n
    for (int n = 1; n < 13; ++n)
    {
        const auto entry = all.substr (entries + 20 * static_cast<size_t> (n), 20);
        EXPECT_EQ (entry.substr (10), " 00000 n \n") << n;
        EXPECT_EQ (std::stoul (entry.substr (0, 10)), pdf.objectStart (n)) << n;
    }
}

TEST (ScorePdfWriter, EmptyGlyphsEmptyPagesAndNoPagesStillMakeAValidFile)
{
    Score::Page blank;
    Score::ItemList list;
    list.addGlyph (0x10FFFD, 10.0f, 10.0f, 1.0f, false); // no outline in the font
    Score::ItemList::appendTransformed (list, blank.items, {});
    Score::Page empty;

    const PdfBytes pdf (writeScorePdf ({ blank, empty }, {}));
    EXPECT_NE (pdf.object (3).find ("/Title <FEFF> "), std::string::npos);
    EXPECT_EQ (pdf.dictionary (4).rfind ("<< /Type /XObject /Subtype /Form /BBox [-0.100 -0.100 0.100 0.100] /Filter /FlateDecode /Length ", 0), 0u)
        << pdf.dictionary (4);
    EXPECT_EQ (pdf.stream (4), "f\n");
    EXPECT_EQ (pdf.stream (8), "1 0 0 -1 0 841.89 cm\n0.067 0.067 0.067 rg\n");

    const PdfBytes none (writeScorePdf ({}, "t"));
    EXPECT_EQ (none.object (2), "2 0 obj\n<< /Type /Pages /Count 0 /Kids [] >>\nendobj\n");
    EXPECT_TRUE (none.object (4).empty());
    EXPECT_NE (none.all().find ("xref\n0 4\n"), std::string::npos);
}


TEST (ScorePdfWriter, TheBytesDoNotDependOnTheLocale)
{
    Score::ItemList list;
    list.addGlyph (0xE050, 12.345f, 67.891f, 0.62f, false);
    juce::Path curve;
    curve.startNewSubPath (1.25f, -0.0001f);
    curve.quadraticTo (7.5f, 3.125f, 9.0f, 0.5f);
    list.addPath (curve, false);
    Score::Page page;
    Score::ItemList::appendTransformed (list, page.items, {});
    const std::vector<Score::Page> pages { page };

    const auto plain = writeScorePdf (pages, "Locale");
    {
        DecimalCommaLocale comma;
        ASSERT_TRUE (comma.active) << "could not make a locale with a decimal comma";
        EXPECT_EQ (writeScorePdf (pages, "Locale"), plain);
    }
    EXPECT_NE (PdfBytes (plain).stream (6).find ("1.250 -0.000 m\n"), std::string::npos);
}
} // namespace
