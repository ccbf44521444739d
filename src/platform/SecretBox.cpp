#include "SecretBox.h"
#include "platform/RegularFileOpen.h"

#include <sodium.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform
{
namespace
{
constexpr size_t keyBytes = crypto_secretbox_KEYBYTES;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Holds key material and wipes it on every way out.
struct KeyBuffer
{
    unsigned char bytes[keyBytes] {};
    ~KeyBuffer() { sodium_memzero (bytes, sizeof (bytes)); }
};

bool readFully (int fd, unsigned char* dest, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::read (fd, dest + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

bool writeFully (int fd, const unsigned char* src, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const auto n = ::write (fd, src + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

// Reads the key; refuses links, foreign files and files of the wrong size.
bool loadKey (const juce::File& file, KeyBuffer& key)
{
    const int fd = velmora::platform::openRegularFile (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0
              && S_ISREG (info.st_mode)
              && info.st_uid == ::geteuid()
              && info.st_size == (off_t) keyBytes;
    if (ok && (info.st_mode & 077) != 0)
        ::fchmod (fd, 0600);
    ok = ok && readFully (fd, key.bytes, keyBytes);
    ::close (fd);
    return ok;
}

// Creates the key without ever exposing a partly written file: the key is written to a private
// temporary file and linked into place, so a concurrent creator in another process either wins
// (we then read its key) or loses.
bool createKey (const juce::File& file, KeyBuffer& key)
{
    const auto folder = file.getParentDirectory();
    if (! folder.createDirectory())
        return false;
    restrictToOwner (folder);

    randombytes_buf (key.bytes, keyBytes);

    const auto temp = folder.getChildFile (".secret.key." + juce::String (::getpid()) + "."
                                           + juce::String::toHexString ((juce::int64) randombytes_random()) + ".tmp");
    const auto tempPath = temp.getFullPathName();
    const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    bool written = writeFully (fd, key.bytes, keyBytes) && ::fsync (fd) == 0;
    written = (::close (fd) == 0) && written;
    if (! written)
    {
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    const int linked = ::link (tempPath.toRawUTF8(), file.getFullPathName().toRawUTF8());
    const int linkError = linked == 0 ? 0 : errno;
    ::unlink (tempPath.toRawUTF8());

    if (linked == 0)
        return true;
    if (linkError == EEXIST)
        return loadKey (file, key);
    if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS)
        return false;

    // File systems without hard links: exclusive create. A concurrent reader may then see a short
    // file for a moment, which it refuses (wrong size) instead of using.
    const int direct = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (direct < 0)
        return errno == EEXIST && loadKey (file, key);
    bool ok = writeFully (direct, key.bytes, keyBytes) && ::fsync (direct) == 0;
    ok = (::close (direct) == 0) && ok;
    if (! ok)
        ::unlink (file.getFullPathName().toRawUTF8());
    return ok;
}

std::mutex& keyMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

juce::File secretKeyFile()
{
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* dataHome = std::getenv ("XDG_DATA_HOME");
    juce::File base;
    if (dataHome != nullptr && dataHome[0] == '/')
        base = juce::File (juce::String::fromUTF8 (dataHome));
    else
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile ("velmora").getChildFile ("secret.key");
}

bool sealSecret (const juce::MemoryBlock& plain, juce::MemoryBlock& sealed, juce::String* reason)
{
    sealed.reset();
    auto fail = [reason] (const juce::String& why)
    {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    if (! sodiumReady())
        return fail ("the encryption library could not start");

    KeyBuffer key;
    {
        const std::lock_guard<std::mutex> lock (keyMutex());
        const auto file = secretKeyFile();
        if (! loadKey (file, key))
        {
            // Only a missing key may be created; an unreadable or damaged one is left alone,
            // since replacing it would make every stored secret unreadable.
            if (file.exists() || file.isSymbolicLink())
                return fail ("the key file " + file.getFullPathName() + " cannot be read or is damaged");
            if (! createKey (file, key))
                return fail ("the key file " + file.getFullPathName() + " cannot be created");
        }
    }

    juce::MemoryBlock out (crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.getSize(), false);
    auto* bytes = static_cast<unsigned char*> (out.getData());
    randombytes_buf (bytes, crypto_secretbox_NONCEBYTES);

    if (crypto_secretbox_easy (bytes + crypto_secretbox_NONCEBYTES,
                               static_cast<const unsigned char*> (plain.getData()), plain.getSize(),
                               bytes, key.bytes) != 0)
        return fail ("encryption failed");

    sealed = std::move (out);
    return true;
}

bool openSecret (const juce::MemoryBlock& sealed, juce::MemoryBlock& plain)
{
    plain.reset();
    if (! sodiumReady() || sealed.getSize() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;

    KeyBuffer key;
    {
        const std::lock_guard<std::mutex> lock (keyMutex());
        if (! loadKey (secretKeyFile(), key))
            return false;
    }

    const auto* bytes = static_cast<const unsigned char*> (sealed.getData());
    const auto cipherSize = sealed.getSize() - crypto_secretbox_NONCEBYTES;
    juce::MemoryBlock out (cipherSize - crypto_secretbox_MACBYTES, false);

    if (crypto_secretbox_open_easy (static_cast<unsigned char*> (out.getData()),
                                    bytes + crypto_secretbox_NONCEBYTES, cipherSize,
                                    bytes, key.bytes) != 0)
        return false;

    plain = std::move (out);
    return true;
}

bool restrictToOwner (const juce::File& path)
{
    struct stat info {};
    const auto native = path.getFullPathName();
    if (::lstat (native.toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 077) == 0)
        return true;
    return ::chmod (native.toRawUTF8(), info.st_mode & 0700) == 0;
}
} // namespace velmora::platform
