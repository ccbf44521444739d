#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Whether the system media decoder (libavformat and libavcodec) gets at least one audio sample out
// of the file within 64 packet reads: the check that an exported compressed file is playable.
// False for a missing, empty or unreadable file and for one without an audio stream. Caller's
// thread; never the audio thread.
bool decodeWithMediaFoundation (const juce::File& file);

// The largest magnitude of any sample the system media decoder gets out of the whole file (every
// channel); nullopt when it decodes no sample at all. Caller's thread; never the audio thread.
std::optional<float> decodedPeakWithMediaFoundation (const juce::File& file);
