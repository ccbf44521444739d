#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// The one JSON reader of the program: every JSON text it reads (projects, stores, caches, worker
// metadata, replies, agent output) goes through here and comes out as a juce::var.
//
// Rules, the same for every caller:
// - the root must be an object or an array; text after the root value is ignored;
// - nesting deeper than maxNesting arrays and objects is refused (counted on the parsed structure,
//   so no byte sequence can hide a bracket from the count); the conversion never recurses;
// - invalid UTF-8 sequences become U+FFFD and reading goes on; a leading UTF-8 byte-order mark is
//   skipped; string escapes that name no character (lone surrogates) also become U+FFFD;
// - integers that fit in 32 bits are int, in 64 bits int64; any other number is the nearest
//   finite double (beyond the double range: the largest double of that sign), never wrapped;
// - duplicate keys: the last one wins; an empty key is an error.
// Errors carry a reason and the byte offset in the caller's text where the reader stopped.
// Any thread; no shared state.
namespace JsonReader
{
constexpr int maxNesting = 256;

struct Result
{
    juce::var value;        // void on failure
    juce::String reason;    // empty on success, e.g. "unexpected end of text"
    size_t offset = 0;      // byte offset of the failure in the input

    bool ok() const noexcept { return reason.isEmpty(); }

    // "unexpected end of text at byte 1834"; empty on success.
    juce::String describe() const;
};

Result parse (const void* data, size_t numBytes);
Result parse (const juce::String& text);
Result parse (const juce::MemoryBlock& bytes);

// Reads the whole file as bytes; a missing or unreadable file fails with "file could not be read".
Result parseFile (const juce::File& file);
} // namespace JsonReader
