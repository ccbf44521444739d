#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Serialises every write of plugin-list.xml across threads (saves may come from worker threads).
extern std::mutex pluginListMutex;

// True for a plug-in format name of the VST2 family: the trimmed, lower-cased name contains
// "vst2", or contains "vst" but not "vst3". Such descriptions are dropped from the known list.
bool isVst2FormatName (const juce::String& formatName);

// Writes an XML file through a temporary file beside it (default XML text format, with the
// declaration), creating the parent folder first. False when the write or the move failed; the
// previous file is then untouched.
bool writeXmlAtomically (const juce::XmlElement& xml, const juce::File& file);

// The one owner of plug-in formats (VST3 only), the known-plugin list and its file, and the
// background discovery run. Message thread unless a method says otherwise.
class PluginHost : public juce::ChangeBroadcaster, public juce::Timer
{
public:
    class BackgroundScan;

    // One plug-in file examined by discovery, with every description found in it.
    struct Finding
    {
        juce::String file;
        juce::Array<juce::PluginDescription> descriptions;
    };

    explicit PluginHost (bool persistKnownList);
    ~PluginHost() override;

    // --- Search folders -------------------------------------------------------------------------
    // The default VST3 folders that exist (~/.vst3, /usr/lib/vst3, /usr/local/lib/vst3), then the
    // configured folders; repeated and nested entries removed.
    juce::FileSearchPath getVst3SearchPath() const;
    juce::FileSearchPath getVst2SearchPath() const { return {}; }
    // plugins.vstFolders (one folder per line), or plugins.vst3Folders when that is empty.
    static juce::FileSearchPath getConfiguredScanPath();
    // Appends an existing folder to plugins.vstFolders and starts a discovery run.
    void addScanFolder (const juce::File& folder);

    bool isVstFormatAvailable() const;
    bool isVst3FormatAvailable() const;

    // --- Discovery ------------------------------------------------------------------------------
    void startBackgroundScan (bool retryUnavailable);
    void stopBackgroundScan();
    bool isScanning() const;
    void timerCallback() override;
    const juce::String& getScanStatusText() const noexcept { return scanStatusText; }

    // Replaces the known descriptions of each finding's file (paths compared with '/' separators,
    // ignoring case) by the finding's descriptions. True when there was at least one finding; the
    // list is then writable and saved.
    bool mergeFindings (const std::vector<Finding>& findings);

    // --- The known-plugin list file -------------------------------------------------------------
    // Any thread (serialised by pluginListMutex).
    bool savePluginList();
    void loadPluginList();
    static juce::File getPluginListFile();

    bool isKnownListWritable() const noexcept { return knownListWritable; }
    bool isKnownListHealthy() const noexcept { return knownListHealthy.load(); }

    // Owned by the host; other plug-in operations count, read and add descriptions through them.
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

    // When false, look-ups never resolve an unknown file (headless commands clear it).
    bool resolveUnknownFiles = true;

private:
    std::unique_ptr<BackgroundScan> backgroundScan;
    juce::String scanStatusText;
    const bool persistKnownList;
    bool knownListWritable = false;
    std::atomic<bool> knownListHealthy { true };
    // Editor windows of loaded plug-ins (PluginEditorWindow instances) and the plug-in manager dialog.
    juce::OwnedArray<juce::DocumentWindow> editorWindows;
    juce::Component::SafePointer<juce::DialogWindow> pluginManagerWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
