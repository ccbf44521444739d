#pragma once

#include "editors/pianoroll/PianoRollTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// Three icon buttons above the piano roll that choose the note tool, with hover feedback and
// a tooltip per tool. The grid's keys 1 to 3 update it through setTool.
class NoteToolStripComponent final : public juce::Component,
                                     public juce::TooltipClient
{
public:
    explicit NoteToolStripComponent (MainComponent& owner);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    // Chooses the tool, repaints and runs onToolChanged, also when the tool was chosen already.
    void setTool (NoteEditTool tool);
    // Index of the button under the point, -1 between or outside the buttons.
    int buttonAt (juce::Point<int> point) const;
    static juce::String toolHint (NoteEditTool tool);
    juce::Rectangle<int> buttonBounds (int index) const;

    std::function<void (NoteEditTool)> onToolChanged;
    [[maybe_unused]] MainComponent& owner;
    NoteEditTool selectedTool = NoteEditTool::Select;
    int hoveredButton = -1;

private:
    void drawToolIcon (juce::Graphics& g, NoteEditTool tool, juce::Rectangle<float> area, bool chosen) const;
};
