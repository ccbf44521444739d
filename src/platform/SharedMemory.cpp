#include "SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform
{
namespace
{
juce::String systemError (const char* what)
{
    return juce::String (what) + ": " + juce::String::fromUTF8 (std::strerror (errno));
}

void* mapWhole (int fd, size_t size)
{
    void* p = ::mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}
} // namespace

bool SharedMemory::isValidName (const juce::String& name)
{
    if (name.length() < 2 || name.length() > 250 || ! name.startsWithChar ('/'))
        return false;
    return name.substring (1).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
}

juce::File SharedMemory::objectFolder()
{
    return juce::File ("/dev/shm");
}

std::unique_ptr<SharedMemory> SharedMemory::create (const juce::String& name, size_t size, juce::String& error)
{
    if (! isValidName (name) || size == 0)
    {
        error = "Invalid shared memory name or size";
        return nullptr;
    }

    const int fd = ::shm_open (name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
    {
        error = systemError ("shm_open");
        return nullptr;
    }

    // The umask can only narrow the mode; set it explicitly so the object is private either way.
    bool ok = ::fchmod (fd, S_IRUSR | S_IWUSR) == 0;
    if (! ok)
        error = systemError ("fchmod");
    if (ok && ::ftruncate (fd, (off_t) size) != 0)
    {
        error = systemError ("ftruncate");
        ok = false;
    }

    void* address = ok ? mapWhole (fd, size) : nullptr;
    if (ok && address == nullptr)
        error = systemError ("mmap");
    ::close (fd);

    if (address == nullptr)
    {
        ::shm_unlink (name.toRawUTF8());
        return nullptr;
    }

    std::unique_ptr<SharedMemory> result (new SharedMemory());
    result->objectName = name;
    result->address = address;
    result->length = size;
    result->creator = true;
    result->linked = true;
    return result;
}

std::unique_ptr<SharedMemory> SharedMemory::open (const juce::String& name, size_t size, juce::String& error)
{
    if (! isValidName (name) || size == 0)
    {
        error = "Invalid shared memory name or size";
        return nullptr;
    }

    const int fd = ::shm_open (name.toRawUTF8(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
    {
        error = systemError ("shm_open");
        return nullptr;
    }

    struct stat info {};
    void* address = nullptr;
    if (::fstat (fd, &info) != 0)
        error = systemError ("fstat");
    else if (info.st_uid != ::geteuid())
        error = "Shared memory object belongs to another user";
    else if ((size_t) info.st_size < size)
        error = "Shared memory object is smaller than expected";
    else if ((address = mapWhole (fd, size)) == nullptr)
        error = systemError ("mmap");
    ::close (fd);

    if (address == nullptr)
        return nullptr;

    std::unique_ptr<SharedMemory> result (new SharedMemory());
    result->objectName = name;
    result->address = address;
    result->length = size;
    return result;
}

void SharedMemory::unlinkName()
{
    if (creator && linked)
    {
        ::shm_unlink (objectName.toRawUTF8());
        linked = false;
    }
}

SharedMemory::~SharedMemory()
{
    if (address != nullptr)
        ::munmap (address, length);
    unlinkName();
}
} // namespace velmora::platform
