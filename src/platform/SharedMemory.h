#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace velmora::platform
{
// A named block of memory shared between two processes of the same user (POSIX shared memory).
//
// The creating side makes the object with O_EXCL and mode 0600, so a name that already exists is
// never taken over; the opening side maps an existing object of at least the expected size.
// The creator removes the name when it is destroyed (or earlier through unlinkName(), once the
// other side has opened it); the memory itself lives as long as either side keeps it mapped.
class SharedMemory final
{
public:
    ~SharedMemory();

    // name: a portable shared-memory name ("/" followed by letters, digits, '-' or '_').
    // A new object reads as all zero. Returns null and fills error on failure.
    static std::unique_ptr<SharedMemory> create (const juce::String& name, size_t size, juce::String& error);
    static std::unique_ptr<SharedMemory> open (const juce::String& name, size_t size, juce::String& error);

    void* data() const noexcept { return address; }
    size_t size() const noexcept { return length; }
    const juce::String& name() const noexcept { return objectName; }
    bool isCreator() const noexcept { return creator; }

    // Removes the name so that nobody else can open it; mappings stay valid.
    void unlinkName();

    static bool isValidName (const juce::String& name);

    // The folder where the system keeps the objects as files (/dev/shm): name "/x" is file "x".
    static juce::File objectFolder();

private:
    SharedMemory() = default;

    juce::String objectName;
    void* address = nullptr;
    size_t length = 0;
    bool creator = false;
    bool linked = false;

    JUCE_DECLARE_NON_COPYABLE (SharedMemory)
};
} // namespace velmora::platform
