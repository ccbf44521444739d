#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the chat_tool_arguments fuzz target: the bytes as a chat tool call's argument
// JSON, through the chat tools' argument readers, the track-reference resolver on a fixture song
// and the transcript line; the bytes also as a model's streamed reply text (tool-call blocks
// stripped, the status line classified). Empty when handled as the program must; otherwise the
// broken invariant.
// Shared with the test that replays what fuzz runs found
// (tests/data/fuzz-regressions/chat_tool_arguments/).
namespace velmora::fuzz
{
std::string chatToolArgumentsOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
