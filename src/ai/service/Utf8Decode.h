#pragma once

#include <juce_core/juce_core.h>

// Bytes as UTF-8 text. A malformed sequence (a stray byte, a cut or overlong sequence, a surrogate,
// a code point past U+10FFFF) becomes U+FFFD instead of ending or garbling the text; NUL bytes,
// which a juce::String cannot hold, are dropped.
juce::String decodeReplyUtf8 (const char* data, size_t size);
