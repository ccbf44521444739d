#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers of the settings window's built-in self-tests, which build SettingsComponent directly
// and judge its pages through their component IDs. The running application does not use them.
// Message thread.

// Prints "PASS <name>" or "FAIL <name>" on its own line to standard output (flushed) and clears
// allPassed when passed is false; it never sets it.
void reportSettingsCheck (bool& allPassed, const juce::String& name, bool passed);

// Renders the component's whole bounds at scale 1.0 and writes it to file as PNG, replacing any
// existing file whole. The file's folder must exist (none is created); false when nothing could
// be written.
bool saveSettingsSnapshotPng (juce::Component& component, const juce::File& file);
// The same, telling a file that could not be opened (nothing rendered) from a failed write.
enum class SettingsSnapshotWrite { written, fileNotOpened, writeFailed };
SettingsSnapshotWrite writeSettingsSnapshotPng (juce::Component& component, const juce::File& file);

// The first component, depth first (a component before its children, a child's subtree before
// the next child), whose component ID equals id exactly; null when none. The empty id finds the
// first component without an ID. Only live children are searched: a tabbed component holds the
// shown tab's page only.
juce::Component* findComponentById (juce::Component& root, const juce::String& id);

// What the walk over an Audio settings tab found; the caller resets it before the walk.
struct AudioSettingsInspection
{
    bool detailTextSeen = false;
    juce::TextButton* driverSettingsButton = nullptr; // the last "audioDriverSettings" button met
    bool driverSettingsButtonMatches = false;          // verdict on that last button
    juce::ComboBox* deviceTypeBox = nullptr;
    juce::ComboBox* outputDeviceBox = nullptr;
    juce::ComboBox* inputDeviceBox = nullptr;
};

// Walks root and all its children in child order, never stopping early; later matches replace
// earlier ones. A label showing device detail text (sample rate, buffer size, driver format,
// active channels, "441 samples") sets detailTextSeen.
void inspectAudioSettingsTree (juce::Component& root, AudioSettingsInspection& result);
