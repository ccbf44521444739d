#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One input of the xml_stores fuzz target: the bytes through the XML reader as text and as JUCE's
// binary form, as Velmora.settings (read through SettingsFile, values holding XML read back as the
// saved device state is) and as plug-in list store. A tree must be no deeper than the limit and
// survive writing and reading again; a store that fails to read must be set aside whole, one that
// reads must stay where it is. Empty when handled as the program must; otherwise the broken
// invariant. Shared with the test that replays the seeds and what fuzz runs found.
namespace velmora::fuzz
{
std::string xmlStoresOneInput (const uint8_t* data, size_t size);
} // namespace velmora::fuzz
