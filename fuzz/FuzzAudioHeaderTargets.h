#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the audio_headers fuzz target: the bytes, unless they start an Ogg file, as an audio
// file from outside (WAV, RF64, AIFF, FLAC or else MP3), opened by the checked reader the imports and the waveforms
// use and decoded as a clip is. A reader that opens passes the header checks; a decode
// succeeds only for a file that opens, keeps at most two channels, at most the stated length and
// at most what the file's bytes can hold; a refusal names the file. Empty when handled as the
// program must; otherwise the broken invariant. Shared with the test that replays the seeds and
// what fuzz runs found.
namespace velmora::fuzz
{
std::string audioHeadersOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
