#include "LogCapture.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "core/SecureCredentialStore.h"
#include "platform/SecretBox.h"

#include <sys/stat.h>

using velmora::test::AppDataTest;
using velmora::test::ScopedEnv;

namespace
{
using CapturingLogger = velmora::test::LogCapture;

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 0;
    return std::make_unique<juce::PropertiesFile> (options);
}

int modeOf (const juce::File& f)
{
    struct stat info {};
    if (::stat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 0777);
}

// Every byte of every file below folder, for "the secret is nowhere in clear text" checks.
bool anyFileContains (const juce::File& folder, const juce::String& needle)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock data;
        entry.getFile().loadFileAsData (data);
        if (data.toString().contains (needle))
            return true;
    }
    return false;
}

class SecureCredentialStoreTest : public AppDataTest
{
protected:
    juce::File keyHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("velmora-test-keyhome-" + juce::Uuid().toString());
    ScopedEnv dataHome { "XDG_DATA_HOME", keyHome.getFullPathName().toRawUTF8() };

    juce::File blocker() const { return keyHome.getSiblingFile (keyHome.getFileName() + "-blocker"); }

    ~SecureCredentialStoreTest() override
    {
        keyHome.deleteRecursively();
        blocker().deleteFile();
    }
};

const juce::String secret = "sk-test-4f9c2d7e1b0a";
} // namespace

TEST_F (SecureCredentialStoreTest, PlainValueIsReturnedThenStoredEncryptedOnly)
{
    {
        auto file = openSettings();
        file->setValue ("ai.apiKey", "  " + secret + "\t");
        ASSERT_TRUE (file->saveIfNeeded());
    }

    {
        auto file = openSettings();
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);
    }

    auto file = openSettings();
    EXPECT_FALSE (file->containsKey ("ai.apiKey"));
    EXPECT_TRUE (file->getValue ("ai.apiKey.secure").startsWith ("enc:v1:"));
    EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);

    EXPECT_FALSE (anyFileContains (appData(), secret));

    const auto key = velmora::platform::secretKeyFile();
    EXPECT_TRUE (key.existsAsFile());
    EXPECT_FALSE (key.isAChildOf (appData()));
    EXPECT_EQ (modeOf (key), 0600);
    EXPECT_EQ (modeOf (key.getParentDirectory()), 0700);
    EXPECT_EQ (modeOf (appData()), 0700);
    EXPECT_EQ (modeOf (settingsFile()), 0600);
}

TEST_F (SecureCredentialStoreTest, WriteReadAndRemove)
{
    auto file = openSettings();
    const juce::String unicode = juce::CharPointer_UTF8 ("t\xc3\xb6ken-\xe9\x8d\xb5-42");

    EXPECT_TRUE (SecureCredentialStore::writeValue (*file, "ai.quorApiKey", unicode));
    EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.quorApiKey"), unicode);

    file->setValue ("ai.quorApiKey", "stale plain value");
    EXPECT_TRUE (SecureCredentialStore::writeValue (*file, "ai.quorApiKey", secret));
    EXPECT_FALSE (file->containsKey ("ai.quorApiKey"));
    EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.quorApiKey"), secret);

    EXPECT_TRUE (SecureCredentialStore::writeValue (*file, "ai.quorApiKey", {}));
    EXPECT_FALSE (file->containsKey ("ai.quorApiKey"));
    EXPECT_FALSE (file->containsKey ("ai.quorApiKey.secure"));
    EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.quorApiKey"), "");
}

TEST_F (SecureCredentialStoreTest, AnotherUsersKeyReadsAsEmptyAndKeepsTheStoredValue)
{
    {
        auto file = openSettings();
        ASSERT_TRUE (SecureCredentialStore::writeValue (*file, "ai.apiKey", secret));
    }

    const auto otherHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("velmora-test-otherkey-" + juce::Uuid().toString());
    {
        ScopedEnv other ("XDG_DATA_HOME", otherHome.getFullPathName().toRawUTF8());
        // A different key of the right size, as another user or machine would have.
        {
            auto file = openSettings();
            ASSERT_TRUE (SecureCredentialStore::writeValue (*file, "unrelated", "x"));
        }
        auto file = openSettings();
        const auto stored = file->getValue ("ai.apiKey.secure");
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), "");
        EXPECT_EQ (file->getValue ("ai.apiKey.secure"), stored);
    }
    otherHome.deleteRecursively();

    auto file = openSettings();
    EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);
}

TEST_F (SecureCredentialStoreTest, DamagedOrForeignValuesReadAsEmpty)
{
    auto file = openSettings();
    ASSERT_TRUE (SecureCredentialStore::writeValue (*file, "auth.jwt", secret));
    const auto good = file->getValue ("auth.jwt.secure");

    // Flip one character inside the encoded ciphertext: authentication must reject it.
    auto tampered = good;
    const int pos = tampered.length() - 3;
    tampered = tampered.replaceSection (pos, 1, tampered[pos] == 'A' ? "B" : "A");

    const juce::String cases[] = {
        "plain-looking-value", "enc:v1:", "enc:v1:not base64 !!", "enc:v2:" + good.fromFirstOccurrenceOf ("enc:v1:", false, false),
        "enc:v1:" + juce::MemoryBlock ("short", 5).toBase64Encoding(), tampered,
    };
    for (const auto& value : cases)
    {
        file->setValue ("auth.jwt.secure", value);
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "auth.jwt"), "") << value;
    }
}

TEST_F (SecureCredentialStoreTest, EncryptionFailureKeepsTheStoredValueAndSaysWhyOnce)
{
    // The key folder cannot be created: its parent is a regular file.
    ASSERT_TRUE (blocker().replaceWithText ("not a folder"));
    CapturingLogger log;
    SecureCredentialStore::takeProtectionNotice();

    {
        ScopedEnv broken ("XDG_DATA_HOME", blocker().getFullPathName().toRawUTF8());
        auto file = openSettings();
        file->setValue ("ai.apiKey", secret);
        file->saveIfNeeded();
        const auto before = file->getFile().loadFileAsString();
        EXPECT_FALSE (SecureCredentialStore::writeValue (*file, "ai.apiKey", secret + "-new"));
        EXPECT_EQ (file->getValue ("ai.apiKey"), secret);
        EXPECT_FALSE (file->containsKey ("ai.apiKey.secure"));
        EXPECT_EQ (file->getFile().loadFileAsString(), before);
        EXPECT_TRUE (SecureCredentialStore::takeProtectionNotice().contains ("cannot be created"));
        EXPECT_EQ (SecureCredentialStore::takeProtectionNotice(), "");
    }
    {
        // A damaged key file: migration returns the plain value and leaves it where it was.
        ASSERT_TRUE (velmora::platform::secretKeyFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (velmora::platform::secretKeyFile().replaceWithText ("short"));
        auto file = openSettings();
        file->setValue ("ai.apiKey", secret);
        file->saveIfNeeded();
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);
        EXPECT_EQ (file->getValue ("ai.apiKey"), secret);
        EXPECT_EQ (openSettings()->getValue ("ai.apiKey"), secret);
        const auto notice = SecureCredentialStore::takeProtectionNotice();
        EXPECT_TRUE (notice.contains (velmora::platform::secretKeyFile().getFullPathName())) << notice;
        EXPECT_TRUE (notice.contains ("cannot be read or is damaged")) << notice;
        // Told once: the same failure again adds nothing.
        EXPECT_EQ (SecureCredentialStore::readValue (*file, "ai.apiKey"), secret);
        EXPECT_EQ (SecureCredentialStore::takeProtectionNotice(), "");
        EXPECT_EQ (velmora::platform::secretKeyFile().loadFileAsString(), "short");
    }

    ASSERT_GE (log.lines().size(), 1);
    EXPECT_EQ (log.lines()[0], "SecureCredentialStore: failed to encrypt value for key 'ai.apiKey'");
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains (secret));
}
