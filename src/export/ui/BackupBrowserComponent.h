#pragma once

#include "export/ProjectBackupManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// "Backup History": lists the open project's backups, describes the selected one, reveals the
// folder, and restores a backup after the owner's unsaved-changes check and a confirmation.
// Message thread only.
class BackupBrowserComponent final : public juce::Component, public juce::ListBoxModel
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        // Asked before a restore; false cancels it.
        virtual bool confirmReplaceProject() = 0;
    };

    // What the browser needs of the main editor.
    struct Owner
    {
        virtual ~Owner() = default;
        virtual ProjectBackupManager& getBackupManager() = 0;
        virtual Listener& getBackupBrowserListener() = 0;
        virtual bool restoreBackup (const juce::File& backupFile) = 0;
        // The automatic backup's interval in minutes, as General sets it; 0 when it is off.
        virtual int getAutosaveMinutes() const = 0;
    };

    explicit BackupBrowserComponent (Owner& owner);
    ~BackupBrowserComponent() override;

    void show();
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRow) override;

    // Questions and the file browser; tests replace them. Defaults: a modal OK/Cancel alert, an
    // asynchronous warning, juce::File::revealToUser.
    std::function<bool (const juce::String& title, const juce::String& message)> askToRestore;
    std::function<void (const juce::String& title, const juce::String& message)> showRestoreFailure;
    std::function<void (const juce::File& folder)> revealFolder;

    const juce::Array<BackupListItem>& getItems() const noexcept { return items; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getFolderText() const { return folderLabel.getText(); }
    juce::String getPreviewText() const { return previewEditor.getText(); }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getOpenFolderButton() noexcept { return openFolderButton; }
    juce::TextButton& getRestoreButton() noexcept { return restoreButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    void updatePreview();
    void restoreSelected();
    void openFolder();
    int selectedItem() const;

    Owner& owner;
    juce::Array<BackupListItem> items;
    juce::Label titleLabel, folderLabel, statusLabel;
    juce::ListBox listBox;
    juce::TextEditor previewEditor;
    juce::TextButton refreshButton, openFolderButton, restoreButton, closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackupBrowserComponent)
};
