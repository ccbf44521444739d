#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;
class NoteGridComponent;
class NoteToolStripComponent;
class PianoKeyboardComponent;

// Stand-in until its own issue lands: hosts the note tool strip, the keyboard and the note grid
// with a fixed layout, and keeps the members the main window calls.
class PianoRollComponent final : public juce::Component
{
public:
    explicit PianoRollComponent (MainComponent& owner);
    ~PianoRollComponent() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshFromProject();
    void scrollToClipTick (int) {}
    void followPlayhead();
    void showQuantizePanel() {}
    // Follows the main window's step-input switch (the grid draws the step band).
    void refreshStepInputState();

    // Scrolls the grid and the keyboard by pixels (panning from the grid).
    void scrollBy (int dx, int dy);
    void cycleControllerLane (int direction);
    // The grid's snap length (no grid choice box in this build: sets the grid directly).
    void setGridTicks (int ticks);

    NoteGridComponent* getNoteGrid() const noexcept { return grid.get(); }
    NoteToolStripComponent* getToolStrip() const noexcept { return toolStrip.get(); }
    PianoKeyboardComponent* getKeyboard() const noexcept { return keyboard.get(); }

private:
    MainComponent& owner;
    int lastPlayheadTick = -1;
    std::unique_ptr<NoteToolStripComponent> toolStrip;
    std::unique_ptr<PianoKeyboardComponent> keyboard;
    std::unique_ptr<NoteGridComponent> grid;
};
