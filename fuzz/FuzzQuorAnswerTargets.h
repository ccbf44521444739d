#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the quor_answers fuzz target: the bytes as a Quor reply body, read through the
// router's reader, the planner's asker, the sound asker and the sound-group question. Empty when
// handled as the program must; otherwise the broken invariant. Shared with the test that replays
// what fuzz runs found (tests/data/fuzz-regressions/quor_answers/).
namespace velmora::fuzz
{
std::string quorAnswersOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
