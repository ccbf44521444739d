#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the workspace_arguments fuzz target: the bytes as {"tool": ..., "arguments": ...}
// (or as bare arguments for agent_files), through the workspace argument validator and, for
// agent_files, the executor on a temporary workspace with a sentinel folder beside it. Empty when
// handled as the program must; otherwise the broken invariant (a crash, a path reported or
// created outside the workspace). Commands and web requests are validated only, never run.
namespace velmora::fuzz
{
std::string workspaceArgumentsOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
