#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Secret settings (ai.apiKey, ai.quorApiKey, auth.jwt) kept encrypted for the current user.
// A secret K is stored as K + ".secure" = "enc:v1:" + MemoryBlock::toBase64Encoding of the sealed
// bytes (velmora::platform::sealSecret); K itself stays empty. The caller opens and closes the
// properties file; the store adds no locking and runs on the caller's thread. No secret is logged.
class SecureCredentialStore final
{
public:
    // Empty value: removes K and K + ".secure". Otherwise encrypts and stores it and removes any
    // plain value under K. When encryption fails the failure is logged (key name only), the file
    // is left as it was (a plain value under K stays, so the user's key is never lost), the
    // reason is kept for takeProtectionNotice, and false is returned. The file is saved if changed.
    static bool writeValue (juce::PropertiesFile& file, const juce::String& key, const juce::String& value);

    // Once after a failed encryption: why the secret could not be protected (plain English,
    // naming the key file), then empty until a failure for another reason. Any thread.
    static juce::String takeProtectionNotice();

    // The secret, or an empty text when it is absent, damaged or sealed with another user's key.
    // A plain value found under K is returned trimmed and moved into the encrypted form (where
    // that fails it stays as it was).
    static juce::String readValue (juce::PropertiesFile& file, const juce::String& key);

    static constexpr const char* secureSuffix = ".secure";
    static constexpr const char* versionPrefix = "enc:v1:";

private:
    SecureCredentialStore() = delete;
};
