#pragma once

#include "editors/pianoroll/PianoRollTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

class MainComponent;
class NoteGridComponent;
struct MidiClipEvent;

// The strip under the note grid: velocities of the selected track's notes (lane -1) or one
// controller of that track (0..127 control change, 128 pitch bend). Edits the live project of
// its MainComponent; each press opens one undo step and each release announces the change.
// A controller stroke rebuilds the track's clips from the copy taken at the press at every step,
// so the lane never keeps events of its own. Message thread only.
class VelocityLaneComponent final : public juce::Component
{
public:
    VelocityLaneComponent (MainComponent& owner, NoteGridComponent* noteGrid);
    ~VelocityLaneComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setLane (int newLane);

    std::vector<NoteRef> notesAtX (int x) const;
    int velocityFromY (int y) const;
    int controllerValueFromY (int y) const;
    void beginControllerStroke (const juce::MouseEvent& e);
    void applyControllerStroke();
    void paintControllerLane (juce::Graphics& g);
    // The label shown while a stroke draws: lane name and the value (or "Erase").
    juce::String strokeLabelText() const;

    int baselineY() const;
    int usableHeight() const;

    MainComponent& owner;
    NoteGridComponent* noteGrid = nullptr;
    int scrollX = 0;
    float pixelsPerTick = 0.08f;
    bool velocityDragging = false;
    bool velocityChanged = false;
    int shownVelocity = -1;
    std::vector<NoteRef> draggedNotes;
    int lane = -1;
    bool drawing = false;
    bool erasing = false;
    bool snapToGrid = true;
    bool onOffBlocks = false;
    std::vector<std::pair<int, int>> strokePoints;
    std::vector<std::vector<MidiClipEvent>> eventsAtPress;
    int strokeTrackIndex = -1;
    int shownValue = -1;

private:
    juce::Colour trackColour() const;
    int tickAtX (int x) const;
    void setDraggedVelocity (int velocity);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityLaneComponent)
};
