#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of each fuzz target. Each returns an empty text when the input was handled as the
// program must handle it (read or refused), otherwise a description of the broken invariant.
// Shared by the libFuzzer programs in this folder and by the unit test that replays the inputs a
// fuzz run once found (tests/data/fuzz-regressions/<target>/).
namespace velmora::fuzz
{
// The JSON reader on raw bytes: a value or an error with a reason; a value converts to text and
// reads back to the same text.
std::string jsonOneInput (const uint8_t* data, size_t size);

// The JSON reader's two roads (the quick one for well-formed text and the careful one) on the
// same bytes: the same values bit for bit, or the same error at the same byte.
std::string jsonRoadsOneInput (const uint8_t* data, size_t size);

// The project reader: load, save, load again; the two saved texts are equal.
std::string projectOneInput (const uint8_t* data, size_t size);

// The MIDI event decoder: the stored text form of a clip event and raw MIDI bytes through the
// buffer the engine plays from.
std::string midiOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
