#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "model/MusicProject.h"

#include <functional>
#include <utility>

class MainComponent;
struct Track;

// Grid editor of one track's drum pattern (rows of drum sounds by sixteenth-note steps). The
// pattern owns the track's first MIDI clip: every edit re-renders it as one "drum pattern" undo
// step. A track without a pattern shows its first clip read as steps when its notes fit the grid,
// else an empty pattern; opening and looking never change the song. The first edit of those notes,
// or the first step set on the empty pattern (which then gets a clip of its own after the track's
// clips), makes the pattern the track's. The component follows its track by id; once that track is
// gone it edits nothing. Message thread only; the 24 Hz timer reads the transport's atomics.
class DrumSequencerComponent : public juce::Component,
                               private juce::Timer
{
public:
    DrumSequencerComponent (MainComponent& owner, int trackIndex);
    ~DrumSequencerComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Repaints after a project change (an undo may have removed the pattern: the first clip's
    // notes or an empty pattern show again).
    void refreshFromProject();
    // Renders the shown pattern into the track's first clip with the current swing (one undo
    // step); an empty pattern not yet in the song stays out of it.
    void commitPattern();

    int stepWidth() const;
    juce::Rectangle<int> cellBounds (int row, int step) const;
    juce::Rectangle<int> rowLabelBounds (int row) const;
    // (row, step) of the cell under the point, or (-1, -1).
    std::pair<int, int> cellAt (juce::Point<int> point) const;

    void toggleStep (int row, int step);
    void setStepVelocity (int row, int step, int velocity);
    void setStepCount (int n);
    void clearSteps();
    void fillRandom();

    // The track's current index (-1 once it is gone).
    int getTrackIndex() const;
    int getPlayStep() const noexcept { return playStep; }
    juce::ComboBox& getStepsBox() noexcept { return stepsBox; }
    juce::Slider& getSwingSlider() noexcept { return swingSlider; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getFillButton() noexcept { return fillButton; }

    // Runs the play-step update the timer runs.
    void timerCallback() override;

private:
    Track* track() const;
    const DrumPattern* pattern() const;
    // Snapshot, change, render, report: the one road of every edit. `change` returns false
    // when it changed nothing.
    void edit (const std::function<bool (DrumPattern&)>& change);
    void render (Track& t);
    // Reads the shown pattern of a track without one (see the class comment).
    void updateDraft() const;
    // Makes the shown pattern the track's, with a clip of its own when it has none.
    void adoptDraft (Track& t);
    void syncStepsBox();
    bool isEditableStep (int row, int step) const;

    MainComponent& owner;
    int trackIndex;
    juce::String trackId;
    int hoverRow = -1, hoverStep = -1;
    int playStep = -1;
    // The pattern shown while the track has none, and whether it is the first clip read as steps.
    mutable DrumPattern draft;
    mutable bool draftFromFirstClip = false;

    juce::ComboBox stepsBox;
    juce::Slider swingSlider;
    juce::Label swingLabel;
    juce::TextButton clearButton, fillButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumSequencerComponent)
};
