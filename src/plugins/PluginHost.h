#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugins/HostedPlugin.h"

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
struct InstrumentCandidate;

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
    // configured folders; repeated and nested entries removed. The folder of AI-installed
    // plug-ins is never among them (each of its bundles is scanned only when the user applies it).
    juce::FileSearchPath getVst3SearchPath() const;
    // <app data>/ai-cli-workspace/agent-vst3.
    static juce::File agentPluginFolder();
    juce::FileSearchPath getVst2SearchPath() const { return {}; }
    // plugins.vstFolders (one folder per line), or plugins.vst3Folders when that is empty.
    static juce::FileSearchPath getConfiguredScanPath();
    // The names the settings pages use for the two above.
    juce::FileSearchPath getRecommendedScanFolders() const { return getVst3SearchPath(); }
    static juce::FileSearchPath readScanFolders() { return getConfiguredScanPath(); }
    // Appends an existing folder to plugins.vstFolders and starts a discovery run.
    void addScanFolder (const juce::File& folder);

    bool isVstFormatAvailable() const;
    bool isVst3FormatAvailable() const;

    // --- Discovery ------------------------------------------------------------------------------
    // knownUnchangedOnly: new and replaced files are not examined (a scan an agent asked for; the
    // user confirms those files first).
    void startBackgroundScan (bool retryUnavailable, bool knownUnchangedOnly = false);
    // A discovery run of exactly these VST3 files (bundles or files), wherever they lie; while
    // another run is busy it starts when that one ends.
    void startScanOf (const juce::StringArray& files);
    // The plug-in files of the search folders and the files of the known instruments, each path once
    // (compared in lower case), sorted; defined with listInstrumentCandidates (PluginInspection.cpp).
    std::vector<InstrumentCandidate> listPluginFiles() const;
    // The VST3 files in the search folders that the known list does not hold, and known ones
    // replaced in place since their last examination: what a scan would examine (and run) anew.
    juce::StringArray findUnknownPluginFiles() const;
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
    bool isPluginListSaved() const noexcept { return isKnownListHealthy(); }

    // Owned by the host; other plug-in operations count, read and add descriptions through them.
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;

    // When false, look-ups never resolve an unknown file (headless commands clear it).
    bool resolveUnknownFiles = true;

    // ==== Loading, state, sounds and editor windows ============================================
    // (plugins/PluginLoading.cpp, plugins/SoundSelection.cpp; the editor members are defined in
    // plugins/ui/PluginEditorWindows.cpp, which is part of velmora_ui.)

    // Creates an instance: in the isolated worker when the isolation rule picks the plug-in, else
    // in process under a fault guard. Null with errorMessage filled on failure; a fault is
    // contained and logged. Only plug-ins whose file is in the known list or inside a plug-in
    // search folder are loaded (isLoadablePluginFile). Each creation is bracketed by "create
    // begin: " / "create end: " lines in plugin-activity.log. Any thread; off the message thread
    // the in-process creation runs on the message thread, as JUCE's VST3 hosting requires.
    HostedPlugin loadPlugin (const juce::PluginDescription& description, double sampleRate, int blockSize,
                             juce::String& errorMessage);

    // True when the file is the file of a known description or lies inside a folder of
    // getVst3SearchPath() (symbolic links resolved). Any thread.
    bool isLoadablePluginFile (const juce::String& fileOrIdentifier) const;

    // The error text of a plug-in that loadPlugin refused because its file is neither known nor in
    // a plug-in folder; callers show their "not installed / scan" status for it.
    static const char* const notInstalledError;
    // The error text of a plug-in whose file (a VST3 bundle, or the module inside it) is gone: the
    // missing path follows the text.
    static const char* const missingFileError;
    // The error text of a plug-in that faulted or threw while it was being made; callers keep it
    // out for the rest of the run.
    static const char* const crashedWhileLoadingError;
    // The file of a VST3 description that is not there (the bundle, or its module inside a bundle
    // that stands); empty when it stands or the description names no VST3 file. Any thread.
    static juce::String findMissingPluginFile (const juce::PluginDescription& description);
    // An error of loadPlugin as the user reads it: the host's own texts in the interface language,
    // a missing file named by its path; a plug-in's or the toolkit's own text as it came. The log
    // keeps the English. Any thread.
    static juce::String describeLoadError (const juce::String& error);

    // State restore and sound (program) selection behind fault guards. Caller's thread.
    static bool restorePluginStateSafely (juce::AudioProcessor& processor, const juce::MemoryBlock& state);
    // The same; when the restore was refused (an earlier session ended inside it), refusal gets the
    // log line that says so.
    static bool restorePluginStateSafely (juce::AudioProcessor& processor, const juce::MemoryBlock& state, juce::String* refusal);
    // The same with the answer kept apart: applied, refused (the instance unharmed: release and
    // destroy it as usual) or faulted here (marked faulted: keep it, never call it again).
    static HostedPlugin::Restore restorePluginState (juce::AudioProcessor& processor, const juce::MemoryBlock& state,
                                                     juce::String* refusal = nullptr);
    // Whether restores were refused in this run, and the user's "try the saved settings again": lifts
    // those refusals, so that the next restore of each tries it again (in a copy first). Any thread.
    static bool hasRefusedStatesToRetry();
    static int allowRefusedStatesAgain();
    // Before several restores (a song's load): tries the states in forked copies, all in one copy
    // while they pass, so that restorePluginStateSafely finds each verdict instead of forking once
    // per state. Entries without processor or state are skipped. Caller's thread.
    struct StateRestore
    {
        juce::AudioProcessor* processor = nullptr; // a processor of the caller's own
        const juce::MemoryBlock* state = nullptr;
        HostedPlugin* plugin = nullptr; // or a hosted plug-in (a faulted one is skipped)
    };
    static void tryPluginStatesFirst (const std::vector<StateRestore>& restores);
    static void getCurrentSound (juce::AudioProcessor& processor, int& index, juce::String& name);
    static bool applyProgramSelectionSafely (juce::AudioProcessor& processor, int requestedIndex,
                                             const juce::String& requestedName, int& selectedIndex,
                                             juce::String& selectedName, juce::String& error,
                                             bool* faulted = nullptr);
    static bool resolveProgramSelection (juce::AudioProcessor& processor, int requestedIndex,
                                         const juce::String& requestedName, int& selectedIndex,
                                         juce::String& selectedName, juce::String& error);

    // Editor windows: at most one in-process editor window at a time. Message thread.
    class PluginEditorWindow;
    bool showPluginEditor (juce::AudioProcessor* processor, const juce::String& title,
                           juce::Rectangle<int> anchorBounds, const juce::String& thumbnailName);
    // The editor of a hosted plug-in; false (nothing shown) when it faulted.
    bool showPluginEditor (HostedPlugin& plugin, const juce::String& title, juce::Rectangle<int> anchorBounds,
                           const juce::String& thumbnailName)
    {
        return ! plugin.isFaulted() && showPluginEditor (plugin.processorForTrials(), title, anchorBounds, thumbnailName);
    }
    void closeAllEditors();
    bool isAnyEditorOpen() const;
    // The plug-in whose editor is open (an isolated worker's window first), or none.
    PluginIdentity getPluginWithOpenEditor() const;
    // Keys pressed in an in-process editor window that its editor left unused (the song's undo and
    // redo): true when taken. Message thread.
    std::function<bool (const juce::KeyPress&)> editorWindowKeys;
    // The window that in-process editor windows stay above (through its top-level window), if any.
    juce::Component::SafePointer<juce::Component> editorWindowOwner;
    // ============================================================================================

private:
    std::unique_ptr<BackgroundScan> backgroundScan;
    juce::StringArray pendingScanFiles;  // startScanOf while busy
    juce::String scanStatusText;
    const bool persistKnownList;
    bool knownListWritable = false;
    std::atomic<bool> knownListHealthy { true };
    // Editor windows of loaded plug-ins (PluginEditorWindow instances) and the plug-in manager dialog.
    juce::OwnedArray<juce::DocumentWindow> editorWindows;
    // Closes every editor window but keep (the editors' destructors under the fault guard).
    void closeEditorWindows (juce::DocumentWindow* keep = nullptr);
    juce::Component::SafePointer<juce::DialogWindow> pluginManagerWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginHost)
};
