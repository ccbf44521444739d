#pragma once

#include "plugins/PluginHost.h"

// The discovery thread ("Plugin discovery") of one run. It works on a snapshot of the known
// descriptions and never touches the host's list: findings and the status text are handed over
// under its lock and merged by PluginHost::timerCallback on the message thread.
class PluginHost::BackgroundScan final : public juce::Thread
{
public:
    BackgroundScan (juce::FileSearchPath vst3Path,
                    juce::FileSearchPath vst2Path,
                    juce::Array<juce::PluginDescription> knownSnapshot,
                    bool retryUnavailable,
                    juce::StringArray onlyFiles = {},
                    bool knownUnchangedOnly = false);
    ~BackgroundScan() override;

    // Message thread: takes every waiting finding (leaving none) and the current status text.
    std::vector<Finding> takeFindings (juce::String& statusText);
    juce::String getStatusText() const;

    // Discovery side (any thread).
    void addFinding (Finding finding);
    void setStatusText (const juce::String& text);

    void run() override;

    const juce::FileSearchPath vst3Path, vst2Path;
    const juce::Array<juce::PluginDescription> knownSnapshot;
    const bool retryUnavailable;
    // When not empty: the VST3 files examined, in place of the search paths' contents.
    const juce::StringArray onlyFiles;
    // Examines only files that are known and unchanged since their last examination (retrying the
    // failed ones); new and replaced files are left for a scan the user confirmed.
    const bool knownUnchangedOnly;

private:
    mutable juce::CriticalSection lock;
    std::vector<Finding> findings;
    juce::String statusText;

    JUCE_DECLARE_NON_COPYABLE (BackgroundScan)
};
