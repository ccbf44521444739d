#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// A process named so that a reused process id does not pass for it: "<pid> <start time>", the
// start time in clock ticks since boot as the kernel reports it (/proc/<pid>/stat, field 22).
juce::String currentProcessIdentity();

// Whether the process the identity names still runs (same id, same start time). False for an
// identity that does not parse.
bool isProcessIdentityAlive (const juce::String& identity);

// Whether any running process that we may inspect has the file mapped into its memory
// (/proc/<pid>/maps). Used for shared-memory objects whose creator is otherwise unknown.
bool isFileMappedByAnyProcess (const juce::File& file);
} // namespace velmora::platform
