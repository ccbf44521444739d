#pragma once

#include <juce_core/juce_core.h>

namespace velmora::platform
{
// Starts a program that is meant to outlive us (the updater's apply script): unlike ChildProcess
// it is not contained. The program runs in a session of its own (setsid), is not our child (the
// intermediate process exits at once, so nothing is left to reap), gets no parent-death signal,
// has its standard streams on /dev/null and inherits no other descriptor.
// arguments[0] is the program to run (an absolute path). Returns false, with error set, when
// the program could not be executed.
bool startDetachedProcess (const juce::StringArray& arguments, juce::String& error);
} // namespace velmora::platform
