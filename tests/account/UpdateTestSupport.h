#pragma once

#include "account/UpdateManager.h"
#include "account/UpdateManagerTesting.h"
#include "platform/ChildProcess.h"

#include "MessagePump.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <vector>

namespace velmora::test::update
{
inline juce::File scriptDir() { return juce::File (VELMORA_ACCOUNT_TEST_DIR); }

inline juce::File python3()
{
    for (const auto* path : { "/usr/bin/python3", "/usr/local/bin/python3" })
        if (juce::File (path).existsAsFile())
            return juce::File (path);
    return {};
}

// Runs a program to its end (up to timeoutMs) and returns its exit code, -1 on a failure.
inline int runToEnd (const juce::StringArray& arguments, int timeoutMs = 30000)
{
    velmora::platform::ChildProcess child;
    juce::String error;
    if (child.start (arguments, {}, error) != velmora::platform::ChildProcess::StartResult::started)
        return -1;
    if (! child.waitForExit (timeoutMs))
        return -1;
    const auto status = child.exitStatus();
    return status.kind == velmora::platform::ChildProcess::ExitStatus::Kind::exited ? status.code : -1;
}

struct ArchiveEntry
{
    juce::String name, data, mode, symlink;
};

// Builds a zip archive with python3's zipfile module.
inline bool makeArchive (const juce::File& archive, const std::vector<ArchiveEntry>& entries)
{
    juce::Array<juce::var> list;
    for (const auto& e : entries)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", e.name);
        object->setProperty ("data", e.data);
        if (e.mode.isNotEmpty())
            object->setProperty ("mode", e.mode);
        if (e.symlink.isNotEmpty())
            object->setProperty ("symlink", e.symlink);
        list.add (juce::var (object));
    }
    const auto listing = archive.getSiblingFile (archive.getFileNameWithoutExtension() + "-entries.json");
    listing.replaceWithText (juce::JSON::toString (juce::var (list)));
    return runToEnd ({ python3().getFullPathName(), scriptDir().getChildFile ("make_archive.py").getFullPathName(),
                       archive.getFullPathName(), listing.getFullPathName() }) == 0;
}

// A fresh folder under the system's temporary folder, removed with everything in it. The name is
// random: tests run as parallel processes, and a name merely unused when it was chosen could be
// picked by two of them.
struct TempDir
{
    explicit TempDir (const char* name)
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile (juce::String (name) + "-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }
    ~TempDir() { dir.deleteRecursively (false); }

    const juce::File dir;
};

// A throw-away Ed25519 key pair.
struct SigningKey
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];

    SigningKey()
    {
        if (sodium_init() < 0)
            ADD_FAILURE() << "libsodium did not initialise";
        crypto_sign_keypair (publicKey, secretKey);
    }

    juce::MemoryBlock publicBlock() const { return { publicKey, sizeof (publicKey) }; }

    // Signs the release as the release tooling does: the version and the archive's digest.
    juce::String signBase64 (const juce::File& archive, const juce::String& version) const
    {
        const auto message = UpdateManager::signedUpdateMessage (version, juce::SHA256 (archive).toHexString());
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.toRawUTF8()),
                              message.getNumBytesAsUTF8(), secretKey);
        return juce::Base64::toBase64 (signature, sizeof (signature));
    }
};

inline juce::String sha256Of (const juce::File& file)
{
    return juce::SHA256 (file).toHexString();
}

// Stands in for the running application: its version is what the check compares against.
class FakeApp final : public juce::JUCEApplicationBase
{
public:
    explicit FakeApp (juce::String v) : version (std::move (v)) {}
    const juce::String getApplicationName() override { return "Velmora"; }
    const juce::String getApplicationVersion() override { return version; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { ++quitRequests; }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    int quitRequests = 0;

private:
    juce::String version;
};

// The python3 release server on 127.0.0.1, serving files from a folder.
class ReleaseServer final
{
public:
    explicit ReleaseServer (const juce::File& folder)
    {
        const auto portFile = folder.getChildFile ("server-port");
        juce::String error;
        process.start ({ python3().getFullPathName(), scriptDir().getChildFile ("update_server.py").getFullPathName(),
                         portFile.getFullPathName(), folder.getFullPathName() },
                       {}, error);
        for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (20);
        port = portFile.loadFileAsString().getIntValue();
    }

    bool isRunning() const { return port > 0; }
    juce::String url (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + path; }

private:
    velmora::platform::ChildProcess process;
    int port = 0;
};
} // namespace velmora::test::update
