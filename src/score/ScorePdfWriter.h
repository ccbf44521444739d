#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace Score { struct Page; }

// Engraved pages as a PDF 1.4 file in memory, without a PDF library and without fonts: each music
// glyph used anywhere becomes one form object (objects 4 .. 3 + G in code-point order) that pages
// place with a transform; paths go into the page contents as filled outlines. Every stream is
// deflated (zlib, level 9). Numbers are written with a period whatever the process locale.
// A pure function of the pages and the font cache; callers write the bytes and report failures.
juce::MemoryBlock writeScorePdf (const std::vector<Score::Page>& pages, const juce::String& title);

// The path's construction operators (quadratics raised to cubics) and its fill operator: "f" for
// the non-zero rule, "f*" for even-odd. Every number with 3 decimals.
void writePdfPathOperators (juce::OutputStream& stream, const juce::Path& path);

// A PDF hexadecimal string in UTF-16BE with byte-order mark: "Aé" gives <FEFF004100E9>.
juce::String pdfTextString (const juce::String& text);

// A real with exactly `decimals` digits after a period, rounded to nearest; a negative value that
// rounds to zero keeps its sign ("-0.000"); negative zero prints as zero.
juce::String pdfNumber (double value, int decimals);

// The file being built and the byte offset of each object, indexed by object number.
struct PdfObjectWriter
{
    juce::MemoryOutputStream out;
    std::vector<juce::int64> offsets { 0 };
    std::map<juce::uint32, int> glyphObjectNumbers;

    // Records where object n starts and writes its first line, "n 0 obj".
    void beginPdfObject (int objectNumber);
    // A deflated stream object with extra dictionary entries (may be empty).
    void writeStreamObject (int objectNumber, const juce::MemoryBlock& content, const juce::String& extraEntries);
};
