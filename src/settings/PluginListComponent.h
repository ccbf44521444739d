#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>
#include <vector>

class MainComponent;

// "vst3" when the trimmed format name is "VST3" (any case), else empty: the kind a track's
// instrument takes for a plug-in of that format.
juce::String instrumentKindForFormat (const juce::String& formatName);

// The detected VST3 plug-ins of the plug-ins settings page: filter, search and assignment of an
// instrument (or the built-in synth) to the main window's selected track. Assignments are counted
// in plugin-usage.xml; the counts order the list. Not JUCE's class of the same name. Message thread.
class PluginListComponent final : public juce::Component,
                                  public juce::ListBoxModel,
                                  public juce::TextEditor::Listener
{
public:
    explicit PluginListComponent (MainComponent& owner);
    ~PluginListComponent() override;

    void refreshList();
    void applyFilter();
    void updateSelectionLabel();
    void updateButtonStates();
    void updateFilterButtons();
    void assignSelectedToTrack();
    void useBuiltInSynth();
    void loadPluginUsage();
    void savePluginUsage();
    // True when a goes before b: instruments first, then the higher usage count, then by
    // "maker name" lower-cased.
    bool comparePlugins (const juce::PluginDescription& a, const juce::PluginDescription& b) const;

    static juce::File getUsageFile();

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void textEditorTextChanged (juce::TextEditor&) override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // 1 All, 2 Instruments, 3 Effects.
    void setFilterMode (int mode);

    // Read access for the page's owner and tests.
    const juce::Array<juce::PluginDescription>& getAllPlugins() const noexcept { return allPlugins; }
    const std::vector<int>& getVisibleRows() const noexcept { return visibleRows; }
    const std::unordered_map<juce::String, int>& getUsageCounts() const noexcept { return usageCounts; }
    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::TextEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::Label& getCountLabel() noexcept { return countLabel; }
    juce::Label& getSelectionLabel() noexcept { return selectionLabel; }
    juce::TextButton& getAssignButton() noexcept { return assignButton; }
    juce::TextButton& getBuiltInButton() noexcept { return builtInButton; }
    // The text painted over an empty list ("" while rows are shown).
    juce::String getEmptyListMessage() const;

private:
    void alert (const juce::String& title, const juce::String& message);
    bool hasValidSelectedTrack() const;

    MainComponent& owner;
    juce::Label headingLabel, countLabel, selectionLabel;
    juce::TextEditor searchEditor;
    juce::TextButton allButton, instrumentsButton, effectsButton, refreshButton, assignButton, builtInButton;
    juce::ListBox listBox;
    juce::Array<juce::PluginDescription> allPlugins;
    std::vector<int> visibleRows;
    int filterMode = 1;
    std::unordered_map<juce::String, int> usageCounts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginListComponent)
};
