#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the create_score fuzz target: the bytes as create_score's argument JSON through
// the MusicXML builder; every score it builds must read back through the score reader with its
// bar count, and every refusal must name the score. Empty when handled as the program must;
// otherwise the broken invariant. Shared with the test that replays what fuzz runs found
// (tests/data/fuzz-regressions/create_score/).
namespace velmora::fuzz
{
std::string createScoreOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
