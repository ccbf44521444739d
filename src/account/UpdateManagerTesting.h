#pragma once

#include <juce_core/juce_core.h>

// Pieces of the updater that tests reach directly. Nothing here is wired to a command-line
// argument or a setting: the hooks exist only for code that calls them.
namespace UpdateManager::testing
{
// The override rule of getFeedUrls applied to given arguments (without the program path) and
// a given value of VELMORA_UPDATE_FEED.
juce::String feedOverrideFrom (const juce::StringArray& arguments, const juce::String& environmentValue);

// The apply script for an explicit process id and poll limit.
juce::String buildApplyScript (const juce::File& source, const juce::File& installation, const juce::File& executable,
                               const juce::File& log, const juce::File& backup, int pid, int pollLimit);

// Hook: replaces the built-in signing public key (32 bytes); an empty block restores it.
void setSigningPublicKey (const juce::MemoryBlock& publicKey);

// Hook: the number of one-second polls written scripts wait for the process; 0 restores 120.
void setApplyScriptPollLimit (int polls);
} // namespace UpdateManager::testing
