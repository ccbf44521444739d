#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace velmora::platform
{
// A set of system shared libraries opened at run time (dlopen), for libraries that would cost
// every process start their loading and relocation when linked. They stay open for the rest of
// the process. Not thread-safe: callers open once (std::call_once) and only look up afterwards.
class SharedLibraries
{
public:
    // Opens each name in order (a library may need the ones before it); the first that cannot be
    // opened ends it with false and "<name> could not be opened (<loader's reason>)" in *error.
    bool open (std::initializer_list<const char*> names, juce::String* error);

    // The address of symbol in the first opened library that has it, else nullptr.
    void* find (const char* symbol) const;

private:
    juce::Array<void*> handles;
};
} // namespace velmora::platform
