#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace velmora::test
{
// A written PDF file read back by object number, for checks of its exact bytes.
class PdfBytes
{
public:
    explicit PdfBytes (const juce::MemoryBlock& block)
        : bytes (static_cast<const char*> (block.getData()), block.getSize()) {}

    const std::string& all() const noexcept { return bytes; }

    // From "n 0 obj\n" up to and including its "endobj\n"; empty when absent.
    std::string object (int n) const
    {
        const auto start = objectStart (n);
        if (start == std::string::npos)
            return {};
        const auto end = bytes.find ("endobj\n", start);
        return end == std::string::npos ? std::string() : bytes.substr (start, end + 7 - start);
    }

    size_t objectStart (int n) const
    {
        const auto header = std::to_string (n) + " 0 obj\n";
        // Object lines begin a line: after the header's or a previous object's newline.
        for (auto at = bytes.find (header); at != std::string::npos; at = bytes.find (header, at + 1))
            if (at > 0 && bytes[at - 1] == '\n')
                return at;
        return std::string::npos;
    }

    // The dictionary of object n, from "<<" to the line end before "stream" or "endobj".
    std::string dictionary (int n) const
    {
        const auto text = object (n);
        const auto open = text.find ("<<");
        const auto close = text.find (">>\n");
        return open == std::string::npos || close == std::string::npos ? std::string() : text.substr (open, close + 2 - open);
    }

    // The inflated content of stream object n.
    std::string stream (int n) const
    {
        const auto text = object (n);
        const auto lengthAt = text.find ("/Length ");
        const auto dataAt = text.find (">>\nstream\n");
        if (lengthAt == std::string::npos || dataAt == std::string::npos)
            return {};
        const auto length = std::stoul (text.substr (lengthAt + 8));
        const auto data = text.substr (dataAt + 10, length);
        if (text.compare (dataAt + 10 + length, 17, "\nendstream\nendobj") != 0)
            return "<length does not end at endstream>";

        juce::MemoryInputStream compressed (data.data(), data.size(), false);
        juce::GZIPDecompressorInputStream inflate (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::MemoryOutputStream out;
        out.writeFromInputStream (inflate, -1);
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

private:
    std::string bytes;
};
} // namespace velmora::test
