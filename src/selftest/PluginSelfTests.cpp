#include "selftest/PluginSelfTests.h"

#include "plugins/IsolationSmoke.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"

#include <iostream>

namespace
{
std::unique_ptr<PluginScanSmoke>& runningScanSmoke()
{
    static std::unique_ptr<PluginScanSmoke> instance;
    return instance;
}
} // namespace

PluginScanSmoke::PluginScanSmoke (Finish onFinish)
    : host (std::make_unique<PluginHost> (true)),
      startMs (juce::Time::getMillisecondCounterHiRes()),
      finish (std::move (onFinish))
{
}

PluginScanSmoke::~PluginScanSmoke()
{
    stopTimer();
}

void PluginScanSmoke::start()
{
    host->loadPluginList();
    host->startBackgroundScan (false);
    startTimer (100);
}

void PluginScanSmoke::timerCallback()
{
    if (host->isScanning())
        return;

    // The third idle tick, so that the host's own end-of-scan work (status, list save) is done.
    if (++idleTicks < 3)
        return;

    stopTimer();
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    const auto instruments = getInstrumentDescriptions (*host).size();
    std::cout << "plugin-scan-smoke: " << host->getScanStatusText()
              << " instruments=" << instruments
              << " total=" << host->knownPlugins.getNumTypes()
              << " elapsed_ms=" << juce::String (elapsedMs, 1) << std::endl;

    // A scan that found no instrument has shown nothing about the scanner.
    if (instruments == 0)
        std::cout << "plugin-scan-smoke: FAIL no instrument found in the plug-in folders" << std::endl;
    if (finish)
        finish (host->isPluginListSaved() && instruments > 0 ? 0 : 1);
}

std::unique_ptr<PluginScanSmoke> makePluginScanSmoke()
{
    auto smoke = std::make_unique<PluginScanSmoke> ([] (int exitCode)
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
        {
            app->setApplicationReturnValue (exitCode);
            app->quit();
        }
    });
    smoke->start();
    return smoke;
}

void startPluginScanSmoke()
{
    runningScanSmoke().reset();
    runningScanSmoke() = makePluginScanSmoke();
}

void deletePluginScanSmoke()
{
    runningScanSmoke().reset();
}

int runNamedPluginIsolationSmoke (const juce::String& pluginName)
{
    juce::PluginDescription description;
    {
        PluginHost host (false);
        host.loadPluginList();
        const auto found = findInstrumentByName (host, pluginName, description);
        if (found.failed())
        {
            std::cerr << "SKIP " << pluginName << ": " << found.getErrorMessage() << std::endl;
            return 8;
        }
    }
    return IsolatedPlugin::runInstalledIsolationSmoke (description);
}
