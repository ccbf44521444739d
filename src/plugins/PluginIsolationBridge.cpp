#include "plugins/PluginIsolationBridge.h"

#include "plugins/IsolatedPluginProxy.h"

namespace PluginIsolationBridge
{
bool shouldIsolate (const juce::PluginDescription& description)
{
    return IsolatedPlugin::shouldIsolate (description);
}

HostedPlugin createIsolatedPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                  juce::String& errorMessage)
{
    return HostedPlugin (IsolatedPlugin::createIsolatedPlugin (description, sampleRate, blockSize, errorMessage));
}

bool isIsolated (PluginIdentity processor) { return IsolatedPlugin::isIsolated (processor); }
bool hasFailed (PluginIdentity processor) { return IsolatedPlugin::hasFailed (processor); }
bool refusedLastState (PluginIdentity processor) { return IsolatedPlugin::refusedLastState (processor); }

void confirmParameterChanges (juce::AudioProcessor* processor)
{
    IsolatedPlugin::confirmParameterChanges (processor);
}

bool openEditor (juce::AudioProcessor* processor) { return IsolatedPlugin::openEditor (processor); }
void closeAllEditors() { IsolatedPlugin::closeAllEditors(); }
PluginIdentity findProxyWithOpenEditor() { return IsolatedPlugin::findProxyWithOpenEditor(); }
} // namespace PluginIsolationBridge
