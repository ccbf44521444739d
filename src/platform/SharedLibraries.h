#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <mutex>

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

// Pins a library the process has already loaded so that no later dlclose unmaps it: code of a
// plug-in that faulted may still run on threads the plug-in started. False when it is not loaded.
bool keepLibraryLoaded (const juce::File& library);

// A table of functions from shared libraries, resolved once per process: the first get() runs
// load (libraries, functions), which opens the libraries, fills the table and returns an empty
// text, or returns why it could not. Every get() then gives the table, or nullptr with that
// reason in *error (when not null). Any thread.
template <typename Functions>
class SharedLibraryFunctions
{
public:
    template <typename Load>
    const Functions* get (Load&& load, juce::String* error)
    {
        std::call_once (once, [&] { failure = load (libraries, functions); });
        if (failure.isEmpty())
            return &functions;
        if (error != nullptr)
            *error = failure;
        return nullptr;
    }

private:
    std::once_flag once;
    SharedLibraries libraries;
    Functions functions;
    juce::String failure;
};
} // namespace velmora::platform

// Inside a load function of SharedLibraryFunctions: sets functions.name to the libraries' symbol
// of that name, or returns "<what> lacks <name>".
#define VELMORA_RESOLVE_SHARED_FUNCTION(libraries, functions, name, what)                           \
    if ((functions.name = reinterpret_cast<decltype (&::name)> (libraries.find (#name))) == nullptr) \
        return juce::String (what) + " lacks " #name;
