#pragma once

#include "plugins/PluginHost.h"

// The discovery pass of PluginHost::BackgroundScan and its state file plugin-scan-state.xml
// (PLUGINSCAN / FILE path, format, fingerprint "v2:...", ok "1"/"0"). A file is recorded as failed on
// disk before its worker starts, so a file whose examination crashes, hangs or ends the program
// stays failed and is skipped until it changes or a retry is asked for.

juce::File getScanStateFile();

// Runs one pass on the calling thread (the discovery thread): examines each new, changed, lost or
// (with retryUnavailable) failed plug-in file in a scan worker, hands findings and status to the
// scan object, and stops early when the thread is asked to exit.
void runDiscoveryPass (PluginHost::BackgroundScan& scan);

// The files among these whose scan record holds another fingerprint than the file has now (replaced
// in place since they were last examined).
juce::StringArray findChangedPluginFiles (const juce::StringArray& files);

// ok attribute as a boolean: first character 1, t, T, y or Y.
bool readScanOkFlag (const juce::XmlElement& fileRecord);
