#pragma once

#include <juce_core/juce_core.h>

// Per-user secret encryption: the Linux stand-in for the system's data-protection service.
// Authenticated encryption (libsodium secretbox, XSalsa20-Poly1305) under a random 32-byte key
// kept in a 0600 file outside the application-data folder:
//   $XDG_DATA_HOME/velmora/secret.key (default ~/.local/share/velmora/secret.key), folder 0700.
// The key is created on first use. Sealed bytes are nonce || MAC || ciphertext.
// Thread-safe; no function here logs anything.
namespace velmora::platform
{
// The key file used for the current environment (read on every call).
juce::File secretKeyFile();

// Encrypts plain bytes for the current user; creates the key when there is none yet.
// Returns false (sealed left empty) when the key cannot be read or created; reason, when given,
// then receives why (plain English, naming the key file).
bool sealSecret (const juce::MemoryBlock& plain, juce::MemoryBlock& sealed, juce::String* reason = nullptr);

// Decrypts bytes sealed by sealSecret. Never creates a key. Returns false for a missing or
// different key and for damaged or forged input.
bool openSecret (const juce::MemoryBlock& sealed, juce::MemoryBlock& plain);

// Removes group and other access from a folder or file of ours (folders 0700, files 0600).
// Does nothing to paths owned by another user. Returns false when the change failed.
bool restrictToOwner (const juce::File& path);
} // namespace velmora::platform
