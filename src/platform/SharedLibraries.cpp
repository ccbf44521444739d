#include "platform/SharedLibraries.h"

#include <dlfcn.h>

namespace velmora::platform
{
bool SharedLibraries::open (std::initializer_list<const char*> names, juce::String* error)
{
    for (const auto* name : names)
    {
        auto* handle = ::dlopen (name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            const char* why = ::dlerror();
            if (error != nullptr)
                *error = juce::String (name) + " could not be opened (" + juce::String (why != nullptr ? why : "unknown reason") + ")";
            return false;
        }
        handles.add (handle);
    }
    return true;
}

bool keepLibraryLoaded (const juce::File& library)
{
    // The handle is never closed: the extra reference and the no-delete flag both keep it mapped.
    return ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

void* SharedLibraries::find (const char* symbol) const
{
    for (auto* handle : handles)
        if (auto* address = ::dlsym (handle, symbol))
            return address;
    return nullptr;
}
} // namespace velmora::platform
