#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the ai_tool_calls fuzz target: the bytes as a local agent's answer text (tool calls
// read out of it) and as Claude Code's event stream fed in pieces. Empty when handled as the
// program must; otherwise the broken invariant. Shared with the test that replays what fuzz runs
// found (tests/data/fuzz-regressions/ai_tool_calls/).
namespace velmora::fuzz
{
std::string aiToolCallsOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
