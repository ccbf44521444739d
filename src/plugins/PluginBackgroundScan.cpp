#include "PluginBackgroundScan.h"

#include "core/Localisation.h"
#include "plugins/PluginDiscovery.h"

PluginHost::BackgroundScan::BackgroundScan (juce::FileSearchPath vst3,
                                            juce::FileSearchPath vst2,
                                            juce::Array<juce::PluginDescription> snapshot,
                                            bool retry,
                                            juce::StringArray files,
                                            bool knownOnly)
    : juce::Thread ("Plugin discovery"),
      vst3Path (std::move (vst3)),
      vst2Path (std::move (vst2)),
      knownSnapshot (std::move (snapshot)),
      retryUnavailable (retry),
      onlyFiles (std::move (files)),
      knownUnchangedOnly (knownOnly)
{
    statusText = uiText ("Looking for plug-ins...", "プラグインを探しています...");
}

PluginHost::BackgroundScan::~BackgroundScan()
{
    stopThread (-1);
}

std::vector<PluginHost::Finding> PluginHost::BackgroundScan::takeFindings (juce::String& status)
{
    const juce::ScopedLock sl (lock);
    status = statusText;
    return std::exchange (findings, {});
}

juce::String PluginHost::BackgroundScan::getStatusText() const
{
    const juce::ScopedLock sl (lock);
    return statusText;
}

void PluginHost::BackgroundScan::addFinding (Finding finding)
{
    const juce::ScopedLock sl (lock);
    findings.push_back (std::move (finding));
}

void PluginHost::BackgroundScan::setStatusText (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    statusText = text;
}

void PluginHost::BackgroundScan::run()
{
    // Plug-in files are examined only in scan worker processes: a plug-in that crashes or hangs
    // while being described must not take the program with it.
    try
    {
        runDiscoveryPass (*this);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog (juce::String ("PluginHost::BackgroundScan::run: ") + e.what());
    }
    catch (...)
    {
        juce::Logger::writeToLog ("PluginHost::BackgroundScan::run: unknown exception");
    }
}
