#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// Creates a new folder with an unpredictable name in the temporary folder, readable and writable
// by the current user only (mkdtemp, mode 0700). Returns a non-existent file on failure.
// Used where another process of ours exchanges files with us (so no other user can plant or read them).
juce::File createPrivateTempFolder (const juce::String& prefix);

// Makes `folder` (its parent must exist) a folder that only the current user can use: creates it
// with mode 0700, or, when mayExist and it is already there, accepts it only as a real folder (not
// a link) owned by the current user without any access for group or others. For shared places
// such as the system temporary folder, where another user could have made the name first.
// Returns false with a reason in error otherwise.
bool makePrivateFolder (const juce::File& folder, bool mayExist, juce::String& error);

// Makes folder and every folder between base (which must exist) and it private (mode 0700):
// missing ones are created so, existing ones of ours are narrowed to it. False with a reason for
// a folder that is a link, not a folder or not ours, or for a folder not below base.
bool makePrivateFolders (const juce::File& base, const juce::File& folder, juce::String& error);
} // namespace velmora::platform
