#include "score/ScorePdfWriter.h"

#include "score/MusicFontCache.h"
#include "score/ScorePage.h"

#include <charconv>
#include <cmath>

namespace
{
constexpr float twoThirds = 0.6666667f;

juce::String integerText (juce::int64 value)
{
    return juce::String (value);
}

juce::MemoryBlock deflate (const juce::MemoryBlock& content)
{
    // Level 9 with the default window: a zlib stream (header, deflate data, Adler-32), which is
    // what /FlateDecode reads.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, 9);
        zip.write (content.getData(), content.getSize());
        zip.flush();
    }
    return compressed.getMemoryBlock();
}

juce::String boundingBoxEntry (const juce::Path& outline)
{
    const auto b = outline.getBounds();
    const float x0 = b.getX() - 0.1f;
    const float y0 = b.getY() - 0.1f;
    const float x1 = x0 + juce::jmax (b.getWidth() + 0.2f, 0.0f);
    const float y1 = y0 + juce::jmax (b.getHeight() + 0.2f, 0.0f);
    return "/Type /XObject /Subtype /Form /BBox [" + pdfNumber (x0, 3) + " " + pdfNumber (y0, 3) + " "
         + pdfNumber (x1, 3) + " " + pdfNumber (y1, 3) + "]";
}

void writeGlyphPlacement (juce::OutputStream& s, const juce::AffineTransform& t, int formObject)
{
    // PDF's matrix [a b c d e f] maps x' = a·x + c·y + e, y' = b·x + d·y + f.
    s << "q " << pdfNumber (t.mat00, 5) << " " << pdfNumber (t.mat10, 5) << " " << pdfNumber (t.mat01, 5) << " "
      << pdfNumber (t.mat11, 5) << " " << pdfNumber (t.mat02, 3) << " " << pdfNumber (t.mat12, 3)
      << " cm /G" << integerText (formObject) << " Do Q\n";
}
} // namespace

juce::String pdfNumber (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;

    if (value == 0.0)
        value = 0.0; // negative zero is not negative

    char buffer[400];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals);

    if (result.ec != std::errc())
        return "0";

    return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
}

juce::String pdfTextString (const juce::String& text)
{
    juce::String hex ("<FEFF");

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = static_cast<juce::uint32> (p.getAndAdvance());

        if (c >= 0x10000)
        {
            const auto v = c - 0x10000;
            hex << juce::String::toHexString (static_cast<int> (0xD800 + (v >> 10))).toUpperCase().paddedLeft ('0', 4)
                << juce::String::toHexString (static_cast<int> (0xDC00 + (v & 0x3FF))).toUpperCase().paddedLeft ('0', 4);
        }
        else
        {
            hex << juce::String::toHexString (static_cast<int> (c)).toUpperCase().paddedLeft ('0', 4);
        }
    }

    return hex + ">";
}

void writePdfPathOperators (juce::OutputStream& s, const juce::Path& path)
{
    float cx = 0.0f, cy = 0.0f;
    const auto n = [] (float v) { return pdfNumber (v, 3); };

    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                s << n (it.x1) << " " << n (it.y1) << " m\n";
                cx = it.x1;
                cy = it.y1;
                break;

            case juce::Path::Iterator::lineTo:
                s << n (it.x1) << " " << n (it.y1) << " l\n";
                cx = it.x1;
                cy = it.y1;
                break;

            case juce::Path::Iterator::quadraticTo:
            {
                const float c1x = cx + (it.x1 - cx) * twoThirds;
                const float c1y = cy + (it.y1 - cy) * twoThirds;
                const float c2x = it.x2 + (it.x1 - it.x2) * twoThirds;
                const float c2y = it.y2 + (it.y1 - it.y2) * twoThirds;
                s << n (c1x) << " " << n (c1y) << " " << n (c2x) << " " << n (c2y) << " "
                  << n (it.x2) << " " << n (it.y2) << " c\n";
                cx = it.x2;
                cy = it.y2;
                break;
            }

            case juce::Path::Iterator::cubicTo:
                s << n (it.x1) << " " << n (it.y1) << " " << n (it.x2) << " " << n (it.y2) << " "
                  << n (it.x3) << " " << n (it.y3) << " c\n";
                cx = it.x3;
                cy = it.y3;
                break;

            case juce::Path::Iterator::closePath:
                s << "h\n";
                break;
        }
    }

    s << (path.isUsingNonZeroWinding() ? "f\n" : "f*\n");
}

void PdfObjectWriter::beginPdfObject (int objectNumber)
{
    if (offsets.size() < static_cast<size_t> (objectNumber) + 1)
        offsets.resize (static_cast<size_t> (objectNumber) + 1, 0);

    offsets[static_cast<size_t> (objectNumber)] = out.getPosition();
    out << integerText (objectNumber) << " 0 obj\n";
}

void PdfObjectWriter::writeStreamObject (int objectNumber, const juce::MemoryBlock& content, const juce::String& extraEntries)
{
    const auto compressed = deflate (content);
    beginPdfObject (objectNumber);
    out << "<< " << extraEntries << " /Filter /FlateDecode /Length " << integerText ((juce::int64) compressed.getSize())
        << " >>\nstream\n";
    out.write (compressed.getData(), compressed.getSize());
    out << "\nendstream\nendobj\n";
}

juce::MemoryBlock writeScorePdf (const std::vector<Score::Page>& pages, const juce::String& title)
{
    PdfObjectWriter w;
    auto& out = w.out;

    out << "%PDF-1.4\n%";
    const unsigned char binaryMarker[] = { 0xE2, 0xE3, 0xCF, 0xD3 };
    out.write (binaryMarker, sizeof (binaryMarker));
    out << "\n";

    for (const auto& page : pages)
        for (const auto& item : page.items)
            if (item.glyph != 0)
                w.glyphObjectNumbers.emplace (item.glyph, 0);

    int next = 4;
    for (auto& entry : w.glyphObjectNumbers)
        entry.second = next++;

    const int firstPage = next;
    const auto pageObject = [firstPage] (size_t i) { return firstPage + 2 * static_cast<int> (i); };

    w.beginPdfObject (1);
    out << "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";

    w.beginPdfObject (2);
    out << "<< /Type /Pages /Count " << integerText ((juce::int64) pages.size()) << " /Kids [";
    for (size_t i = 0; i < pages.size(); ++i)
        out << integerText (pageObject (i)) << " 0 R ";
    out << "] >>\nendobj\n";

    w.beginPdfObject (3);
    out << "<< /Title " << pdfTextString (title) << " /Producer (Velmora) /Creator (Velmora Score) >>\nendobj\n";

    auto& font = MusicFontCache::instance();

    for (const auto& [codePoint, objectNumber] : w.glyphObjectNumbers)
    {
        const auto& outline = font.glyphPath (codePoint);
        juce::MemoryOutputStream content;
        writePdfPathOperators (content, outline);
        w.writeStreamObject (objectNumber, content.getMemoryBlock(), boundingBoxEntry (outline));
    }

    juce::String resources;
    for (const auto& entry : w.glyphObjectNumbers)
        resources << "/G" << integerText (entry.second) << " " << integerText (entry.second) << " 0 R ";

    for (size_t i = 0; i < pages.size(); ++i)
    {
        const auto& page = pages[i];
        const int p = pageObject (i);

        // Flip y so page coordinates (origin top left, y down) land on the PDF page; ink once per page.
        juce::MemoryOutputStream content;
        content << "1 0 0 -1 0 " << pdfNumber (page.height, 2) << " cm\n0.067 0.067 0.067 rg\n";

        for (const auto& item : page.items)
        {
            if (item.glyph != 0)
                writeGlyphPlacement (content, item.transform, w.glyphObjectNumbers.at (item.glyph));
            else
                writePdfPathOperators (content, item.path);
        }

        w.beginPdfObject (p);
        out << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " << pdfNumber (page.width, 2) << " "
            << pdfNumber (page.height, 2) << "] /Resources << /XObject << " << resources << ">> >> /Contents "
            << integerText (p + 1) << " 0 R >>\nendobj\n";

        w.writeStreamObject (p + 1, content.getMemoryBlock(), {});
    }

    const auto xrefOffset = out.getPosition();
    const auto count = static_cast<int> (w.offsets.size());
    out << "xref\n0 " << integerText (count) << "\n0000000000 65535 f \n";

    for (int i = 1; i < count; ++i)
        out << integerText (w.offsets[static_cast<size_t> (i)]).paddedLeft ('0', 10) << " 00000 n \n";

    out << "trailer\n<< /Size " << integerText (count) << " /Root 1 0 R /Info 3 0 R >>\nstartxref\n"
        << integerText (xrefOffset) << "\n%%EOF\n";

    return out.getMemoryBlock();
}
