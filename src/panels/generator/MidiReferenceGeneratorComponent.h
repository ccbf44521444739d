#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MainComponent;
class MusicProject;

// The "MIDI Reference Generator" view: a reference MIDI file, its analysis, candidate variations
// in a scrolling list of rows, and a status line. A 4 Hz timer notices the end of a candidate
// preview by polling the main transport. The generator's operations (import, generation,
// preview, import of a candidate) arrive with the generator's own work; until then the import
// button says so and the list stays empty. Message thread only.
class MidiReferenceGeneratorComponent final : public juce::Component, private juce::Timer
{
public:
    explicit MidiReferenceGeneratorComponent (MainComponent& main);
    ~MidiReferenceGeneratorComponent() override;

    static constexpr int rowHeight = 78, rowPitch = 86, minimumRowWidth = 320;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void importReferenceMidi();
    void rebuildCandidateRows();
    // Stacks the rows in rowsContainer and sizes it (at least the viewport's height).
    void layoutCandidateRows();

    MainComponent& main;
    juce::Label titleLabel, referenceLabel;
    juce::TextButton importButton { "Import Reference MIDI" };
    juce::TextButton generateButton { "Generate 4 Variations" };
    juce::TextButton generateMoreButton { "Generate More" };
    juce::TextEditor analysisEditor;
    juce::Label statusLabel;
    juce::Viewport viewport;
    juce::Component rowsContainer;
    juce::String referencePath;
    std::unique_ptr<MusicProject> reference;
    std::vector<std::unique_ptr<juce::Component>> rows;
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
