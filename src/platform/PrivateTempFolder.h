#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// Creates a new folder with an unpredictable name in the temporary folder, readable and writable
// by the current user only (mkdtemp, mode 0700). Returns a non-existent file on failure.
// Used where another process of ours exchanges files with us (so no other user can plant or read them).
juce::File createPrivateTempFolder (const juce::String& prefix);
} // namespace velmora::platform
