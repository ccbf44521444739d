#pragma once

#include "model/ReferenceVariations.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MainComponent;

// One candidate in the generator's list: name, summary and description, with Preview and Import
// buttons that call onPreview and onImport. The generator recreates every row on each change, so
// a callback may delete the row that runs it.
class VariationCandidateRow final : public juce::Component
{
public:
    VariationCandidateRow();

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onPreview, onImport;
    juce::Label titleLabel, summaryLabel, descriptionLabel;
    juce::TextButton previewButton, importButton;
};

// The "MIDI Reference Generator" view: a reference MIDI file, its analysis, candidate variations
// in a scrolling list of rows, and a status line. A 4 Hz timer notices the end of a candidate
// preview by polling the main transport. Message thread only; the file chooser is modal.
class MidiReferenceGeneratorComponent final : public juce::Component, private juce::Timer
{
public:
    explicit MidiReferenceGeneratorComponent (MainComponent& main);
    ~MidiReferenceGeneratorComponent() override;

    static constexpr int rowHeight = 78, rowPitch = 86, minimumRowWidth = 320;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Asks for a file (the main window's chooseImportFile answerer when set) and loads it.
    void importReferenceMidi();
    // Loads file as the reference; on failure shows the error and keeps the current state.
    void loadReference (const juce::File& file);
    // Four new candidates, replacing the list unless append.
    void generateCandidates (bool append);
    void toggleCandidatePreview (int index);
    // Adds candidate index to the song in a new tab, once.
    void importCandidate (int index);
    void rebuildCandidateRows();
    // Stacks the rows in rowsContainer and sizes it (at least the viewport's height).
    void layoutCandidateRows();

    MainComponent& main;
    juce::Label titleLabel, referenceLabel;
    juce::TextButton importButton;
    juce::TextButton generateButton;
    juce::TextButton generateMoreButton;
    juce::TextEditor analysisEditor;
    juce::Label statusLabel;
    juce::Viewport viewport;
    juce::Component rowsContainer;
    juce::String referencePath;
    std::unique_ptr<MusicProject> reference;
    std::vector<VariationCandidate> candidates;
    std::vector<std::unique_ptr<VariationCandidateRow>> rows;
    juce::String previewingId;
    int variationCounter = 0;
};

// The window around the generator view (owned). The close button hides it and posts onClose, so
// the owner deletes it after the handler has returned; deleting it deletes the view.
class MidiReferenceGeneratorWindow final : public juce::DocumentWindow
{
public:
    explicit MidiReferenceGeneratorWindow (const juce::String& title);
    void closeButtonPressed() override;

    std::function<void()> onClose;
};
