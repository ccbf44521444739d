#pragma once

#include "ui/ThemeLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class PluginHost;

// Content of the "Plugin Manager" dialog: the known plug-ins (instruments first) filtered by kind
// and search text, the discovery status, and Rescan / Stop / Retry unavailable / Add folder.
// Keeps itself current from the host's and the known list's change messages. Message thread.
class PluginManagerComponent final : public juce::Component,
                                     public juce::ChangeListener,
                                     public juce::ListBoxModel
{
public:
    class LookAndFeel final : public Theme::LookAndFeel
    {
    public:
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool highlighted,
                                   bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
        void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    explicit PluginManagerComponent (PluginHost& host);
    ~PluginManagerComponent() override;

    void refresh();
    void applyFilter();
    void chooseScanFolder();

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // For tests and the owner: the rows shown, the filter and the search box.
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    const juce::Array<juce::PluginDescription>& getDescriptions() const noexcept { return descriptions; }
    void setFilterMode (int mode);
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getRescanButton() noexcept { return rescanButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getFilterButton (int index) noexcept { return filterButtons[(size_t) juce::jlimit (0, 2, index)]; }

private:
    LookAndFeel lookAndFeel;
    PluginHost& host;
    juce::ListBox pluginList { "Plugins" };
    juce::TextEditor searchBox;
    juce::TextButton rescanButton, stopButton, retryButton, addFolderButton;
    std::array<juce::TextButton, 3> filterButtons;
    juce::Label statusLabel;
    juce::Array<juce::PluginDescription> descriptions;
    std::vector<int> visibleRows;
    int filterMode = 0;
    std::unique_ptr<juce::FileChooser> folderChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginManagerComponent)
};

// Starts a discovery run and shows the non-blocking "Plugin Manager" dialog (one per host; a
// second call brings the open one to the front). The dialog must be closed before the host dies.
void showPluginManager (PluginHost& host, juce::Component* centreAround);

// Closes the host's Plugin Manager dialog (with its folder chooser), if one is open: its owner
// calls this before the host goes. Left open, the toolkit's shutdown would delete it after the host.
void closePluginManager (const PluginHost& host);
