#pragma once

#include "plugins/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The few calls that plug-in loading, state, sounds, parameters and editor windows make into the
// isolated plug-in proxy (plugins/IsolatedPluginProxy.h), gathered in one place so that those
// files depend on a narrow interface. Threads as in the proxy's header.
namespace PluginIsolationBridge
{
bool shouldIsolate (const juce::PluginDescription& description);
// The proxy in its owner; empty on failure, with the launch's error text.
HostedPlugin createIsolatedPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                  juce::String& errorMessage);
bool isIsolated (PluginIdentity processor);
bool hasFailed (PluginIdentity processor);
bool refusedLastState (PluginIdentity processor);
void confirmParameterChanges (juce::AudioProcessor* processor);
bool openEditor (juce::AudioProcessor* processor);
void closeAllEditors();
PluginIdentity findProxyWithOpenEditor();
} // namespace PluginIsolationBridge
