#include "SecureCredentialStore.h"

#include "core/AppData.h"
#include "core/SettingsFile.h"
#include "platform/SecretBox.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace
{
std::mutex noticeLock;
juce::String pendingNotice, toldNotice;

// The properties file is a plain file that now holds sealed secrets: keep it and its folder
// private to the user.
void tightenPermissions (juce::PropertiesFile& file)
{
    const auto target = storeFileOf (file);
    if (target.existsAsFile())
        velmora::platform::restrictToOwner (target);
    velmora::platform::restrictToOwner (target.getParentDirectory());
}
} // namespace

bool SecureCredentialStore::writeValue (juce::PropertiesFile& file, const juce::String& key, const juce::String& value)
{
    const auto secureKey = key + secureSuffix;

    if (value.isEmpty())
    {
        file.removeValue (key);
        file.removeValue (secureKey);
        savePropertiesIfNeeded (file);
        return true;
    }

    const auto utf8 = value.toUTF8();
    const juce::MemoryBlock plain (utf8.getAddress(), utf8.sizeInBytes() - 1);
    juce::MemoryBlock sealed;

    juce::String reason;
    if (! velmora::platform::sealSecret (plain, sealed, &reason))
    {
        juce::Logger::writeToLog ("SecureCredentialStore: failed to encrypt value for key '" + key + "'");
        const std::lock_guard<std::mutex> lock (noticeLock);
        if (reason != toldNotice)
            pendingNotice = reason;
        return false;
    }

    file.setValue (secureKey, juce::String (versionPrefix) + sealed.toBase64Encoding());
    file.removeValue (key);
    const bool saved = savePropertiesIfNeeded (file);
    tightenPermissions (file);
    return saved;
}

juce::String SecureCredentialStore::takeProtectionNotice()
{
    const std::lock_guard<std::mutex> lock (noticeLock);
    if (pendingNotice.isNotEmpty())
        toldNotice = pendingNotice;
    return std::exchange (pendingNotice, juce::String());
}

juce::String SecureCredentialStore::readValue (juce::PropertiesFile& file, const juce::String& key)
{
    const auto stored = file.getValue (key + secureSuffix).trim();

    if (stored.isEmpty())
    {
        const auto plain = file.getValue (key).trim();
        if (plain.isEmpty())
            return {};

        writeValue (file, key, plain);
        return plain;
    }

    if (! stored.startsWith (versionPrefix))
        return {};

    juce::MemoryBlock sealed;
    if (! sealed.fromBase64Encoding (stored.substring ((int) std::strlen (versionPrefix))) || sealed.isEmpty())
        return {};

    juce::MemoryBlock plain;
    if (! velmora::platform::openSecret (sealed, plain) || plain.isEmpty())
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (plain.getData()), (int) plain.getSize());
}
