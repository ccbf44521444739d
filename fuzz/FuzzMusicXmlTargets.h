#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the musicxml fuzz target: the bytes as a MusicXML file (or, when they begin like a
// zip archive, as a .mxl) through the score reader. A refusal must give a reason and leave the
// document as it was. Empty when handled as the program must; otherwise the broken invariant.
// Shared with the test that replays what fuzz runs found (tests/data/fuzz-regressions/musicxml/).
namespace velmora::fuzz
{
std::string musicXmlOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
