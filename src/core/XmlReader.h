#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The one XML reader of the program for text from disk or from another process (settings, the
// account file, the plug-in list and scan state, values holding XML, worker result files,
// MusicXML, plug-in states in JUCE's binary form).
//
// Parsed by libexpat (streaming, no recursion on the input) into a juce::XmlElement tree built
// without recursion. Elements nesting deeper than the depth limit, text larger than the size limit
// and any entity declaration (entity expansion is unbounded) are refused; nothing outside the
// text is ever read. Since every tree it returns is at most the depth limit deep, JUCE's recursive
// walks, copies and destructor stay within a small stack. Pure; any thread.
namespace XmlReader
{
// No real settings, plug-in list or result file comes near these.
constexpr int maxNesting = 256;
constexpr juce::int64 maxBytes = 64 * 1024 * 1024;
// Per element: JUCE adds attributes by walking the element's list, so a huge count costs quadratic time.
constexpr int maxAttributes = 1024;

struct Result
{
    std::unique_ptr<juce::XmlElement> root;  // null on failure
    juce::String reason;                     // empty on success, e.g. "nested too deeply"

    bool ok() const noexcept { return root != nullptr; }
};

// Parses in-memory text (taken as it is, whatever encoding its declaration names). With a
// non-empty expectedTag a root of another name is a failure. Comments and processing
// instructions are dropped; text that is only white space is dropped as JUCE's parser does.
Result parse (const juce::String& text, const juce::String& expectedTag = {}, int limit = maxNesting,
              juce::int64 sizeLimit = maxBytes);

// The same for UTF-8 bytes (a leading byte-order mark is skipped).
Result parseUtf8 (const char* data, size_t size, const juce::String& expectedTag = {}, int limit = maxNesting,
                  juce::int64 sizeLimit = maxBytes);

// The whole file (decoded by byte-order mark as JUCE reads text files); a missing or unreadable
// file fails with "file could not be read", one larger than sizeLimit with "too large".
Result parseFile (const juce::File& file, const juce::String& expectedTag = {}, int limit = maxNesting,
                  juce::int64 sizeLimit = maxBytes);

// The binary form juce::AudioProcessor::copyXmlToBinary writes (a magic number, the text's
// length, the text): its text through parse(). Null root when the bytes are not in that form.
Result parseBinary (const void* data, size_t size, int limit = maxNesting);

// The tree written on one line for reading back, without the XML declaration. JUCE's singleLine()
// format writes a null line break (undefined behaviour, a crash in practice) for an element that
// follows text and holds elements or long attributes: this one never does.
juce::XmlElement::TextFormat compactFormat();

// A plug-in state handed to a host: when it is in the binary form, its text is read through
// parseBinary() and written again as JUCE writes it, so that a JUCE host's own parser sees no
// comment, instruction, declaration or depth it could trip on; any other state is left unchanged.
// False (state unchanged, reason filled) when the state is in the binary form but refused.
bool rewriteBinaryState (juce::MemoryBlock& state, juce::String* reason = nullptr);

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
