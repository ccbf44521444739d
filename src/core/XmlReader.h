#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one XML reader of the program for text from disk or from another process (settings, the
// plug-in list and scan state, export jobs and results, worker exchange files, MusicXML).
//
// JUCE's XmlDocument recurses once per element level, so a deeply nested file would overflow the
// stack. The raw text is therefore scanned first and refused when elements nest deeper than the
// limit; a document type declaration that declares entities is refused too (entity expansion is
// unbounded), and nothing outside the text is ever read. Pure; any thread.
namespace XmlReader
{
// No real settings, plug-in list or job file comes near this.
constexpr int maxNesting = 256;

struct Result
{
    std::unique_ptr<juce::XmlElement> root;  // null on failure
    juce::String reason;                     // empty on success, e.g. "nested too deeply"

    bool ok() const noexcept { return root != nullptr; }
};

// True when elements in the raw text nest deeper than limit (comments, CDATA, processing
// instructions, declarations and "/>" tags do not count).
bool exceedsNesting (const juce::String& text, int limit = maxNesting);

// Parses in-memory text. With a non-empty expectedTag a root of another name is a failure.
Result parse (const juce::String& text, const juce::String& expectedTag = {}, int limit = maxNesting);

// The whole file (decoded by byte-order mark as JUCE reads text files); a missing or unreadable
// file fails with "file could not be read".
Result parseFile (const juce::File& file, const juce::String& expectedTag = {}, int limit = maxNesting);

// For the program's own XML stores. A missing or empty file gives null quietly. A file that is
// refused or cannot be read is renamed aside to "<name>.unreadable-<yyyymmdd-hhmmss>" (a "-2", "-3"
// ... suffix when taken) so that the next save cannot overwrite what it held, the fact is logged
// with logPrefix, and null is returned: the caller starts from its defaults.
std::unique_ptr<juce::XmlElement> readStore (const juce::File& file, const juce::String& expectedTag,
                                             const juce::String& logPrefix);

// Renames the file aside as readStore() does; the new file, or a null File when the rename failed
// (the file is then left untouched).
juce::File setAside (const juce::File& file);
} // namespace XmlReader
