#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;
class PluginListComponent;

// The folder list's text: the full path names joined with "\n".
juce::String joinFolderLines (const juce::FileSearchPath& folders);
// The folders of a text: one per line (LF, CR LF or CR), trimmed, empty lines dropped.
juce::FileSearchPath parseFolderLines (const juce::String& text);

// The settings window's "Plugins" tab: the VST3 scan folders (stored in plugins.vstFolders),
// the background scan with its state and the saved-list status, and the detected plug-ins
// (PluginListComponent). Follows the host's and the known list's change messages. Message thread.
class PluginSettingsPage final : public juce::Component, public juce::ChangeListener
{
public:
    explicit PluginSettingsPage (MainComponent& owner);
    ~PluginSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    void loadFolders();
    void saveFolders();
    juce::FileSearchPath getRecommendedFolders() const;
    void startScan();
    void updateStatusLabel();
    void updateScanState();

    // The "Recommended Folders" and "Edit"/"Save" buttons' actions.
    void useRecommendedFolders();
    void toggleEditing();

    juce::TextEditor& getFolderEditor() noexcept { return folderEditor; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }
    juce::TextButton& getEditButton() noexcept { return editButton; }
    juce::TextButton& getRecommendedButton() noexcept { return recommendedButton; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    PluginListComponent& getPluginList() noexcept { return *pluginList; }

private:
    MainComponent& owner;
    juce::WeakReference<MainComponent> ownerAlive { &owner };
    juce::Label titleLabel, foldersHeading, statusLabel;
    juce::TextEditor folderEditor;
    juce::TextButton recommendedButton, editButton, scanButton;
    std::unique_ptr<PluginListComponent> pluginList;
    juce::Rectangle<int> folderCardBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSettingsPage)
};
