#pragma once

#include <juce_core/juce_core.h>

// What a killed program leaves of its isolated workers: exchange folders "VelmoraPlugin-<id>" in
// the temporary folder and shared-memory objects "VelmoraPlugin-<id>-map" of its plug-in workers,
// and the workspaces "Velmora-export-<id>" of its audio exports (which hold a copy of the song).
// Whoever makes such a folder writes its owner's process identity into it ("owner") right after;
// a start removes the leftovers whose owner is gone.
namespace IsolatedLeftovers
{
constexpr const char* ownerFileName = "owner";

// Writes the running process's identity into a fresh exchange folder.
bool writeOwner (const juce::File& exchangeFolder);

struct Removed
{
    int folders = 0;
    int sharedMemoryObjects = 0;
    int exportWorkspaces = 0;
};

// Removes the exchange folders and shared-memory objects of this user whose owner process has
// ended. Left alone: anything of another user, symbolic links, anything whose owner still runs,
// a folder without an owner record that is younger than graceSeconds (a launch in progress) or
// whose block a running process still maps, and a shared-memory object without its folder that a
// running process still maps or that is younger than graceSeconds. Message thread, at start-up.
Removed removeStale (const juce::File& tempFolder, const juce::File& sharedMemoryFolder, double graceSeconds = 10.0);

// The same in the system's folders.
Removed removeStale();
} // namespace IsolatedLeftovers
