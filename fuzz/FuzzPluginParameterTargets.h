#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the plugin_parameter_changes fuzz target: the bytes as a change request's JSON text,
// checked against an in-memory plug-in built like the "Velmora Param Probe" fixture, and as two
// display texts and a unit for the text check. Empty when the rules hold; otherwise the broken
// rule. Shared with the test that replays what fuzz runs found
// (tests/data/fuzz-regressions/plugin_parameter_changes/).
namespace velmora::fuzz
{
std::string pluginParameterChangesOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
