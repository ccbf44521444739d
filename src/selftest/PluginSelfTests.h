#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

class PluginHost;

// "--plugin-scan-smoke": scans the plug-in folders of the (isolated) application data with a host
// that writes its plug-in list, then reports what it found. It outlives start-up: its timer ends
// the process about 300 ms after the scan has finished. Message thread.
class PluginScanSmoke final : public juce::Timer
{
public:
    // Called once with the exit code: 0 when the last load or save of the plug-in list succeeded
    // and the scan found at least one instrument, else 1.
    using Finish = std::function<void (int exitCode)>;

    explicit PluginScanSmoke (Finish finish);
    ~PluginScanSmoke() override;

    // Loads the host's list, starts a scan (files recorded as failed are not retried) and the
    // 100 ms timer.
    void start();

    void timerCallback() override;

    PluginHost& getHost() noexcept { return *host; }

private:
    std::unique_ptr<PluginHost> host;
    const double startMs;
    int idleTicks = 0;
    Finish finish;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScanSmoke)
};

// A started scan test that sets the application's exit code and quits it.
std::unique_ptr<PluginScanSmoke> makePluginScanSmoke();

// The application's one running scan test: starting replaces (and deletes) an earlier one;
// deleting stops its timer and destroys its host. Message thread.
void startPluginScanSmoke();
void deletePluginScanSmoke();

// "--loopcloud-isolation-smoke" and "--sampletank-isolation-smoke": finds the named instrument in
// the known plug-in list (which is read, never written) and runs the installed-plug-in isolation
// test on it: 0 pass, 1 load failure, 2-4 later failures; 8 when the name finds no instrument.
int runNamedPluginIsolationSmoke (const juce::String& pluginName);
