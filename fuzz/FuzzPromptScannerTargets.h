#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the prompt_scanners fuzz target: the bytes as a prompt, read for its numbers and
// its quoted phrases. Empty when the readers keep their rules; otherwise the broken rule. Shared
// with the test that replays what fuzz runs found (tests/data/fuzz-regressions/prompt_scanners/).
namespace velmora::fuzz
{
std::string promptScannersOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
