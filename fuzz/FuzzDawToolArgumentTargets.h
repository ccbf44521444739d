#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the daw_tool_arguments fuzz target: the first byte picks a DAW-operation tool (or
// a name outside the table), the rest is the call's argument JSON. It goes through the validator
// and DawOperations::execute on a fixture song. Empty when handled as the program must;
// otherwise the broken invariant. Shared with the test that replays what fuzz runs found
// (tests/data/fuzz-regressions/daw_tool_arguments/).
namespace velmora::fuzz
{
std::string dawToolArgumentsOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
