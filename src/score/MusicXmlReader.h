#pragma once

#include <juce_core/juce_core.h>

namespace Score { struct Document; }

// Reads partwise MusicXML into a normalised score. Forgiving: unknown elements are skipped and
// bad numbers clamped; it fails only on text that is not partwise MusicXML, cannot be parsed
// safely or has no part, and then leaves the caller's document untouched. Pure; any thread.
class MusicXmlReader
{
public:
    static juce::Result read (const juce::String& text, Score::Document& out);

    // A .mxl container (through META-INF/container.xml, else the first score entry) or a plain
    // file, within the 1 MiB container and 64 MiB score limits; decoded by byte-order mark.
    static juce::Result readFile (const juce::File& file, Score::Document& out);

    // A file's bytes as text, decoded by byte-order mark (UTF-16 either way, else UTF-8).
    static juce::String decodeText (const void* data, size_t size);
};
