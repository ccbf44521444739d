#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MainComponent;
class MusicProject;
class NoteGridComponent;
class NoteToolStripComponent;
class PianoKeyboardComponent;
class QuantizeSettingsPanel;
class VelocityLaneComponent;

// The piano roll as the user sees it: note tool strip, a header row of controls, a bar/beat ruler,
// the keyboard beside the note grid, the velocity/controller lane with its label strip and two
// thin scroll bars. Owns the view state the children share (scroll, horizontal zoom) and keeps
// them in step; edits nothing itself (grid and lane edit through the owner). Hosts the quantize
// panel as an overlay, follows the playhead while the transport plays and scrubs from its ruler.
//
// Message thread only. The transport is read with atomic loads; the scrubbing flag is set with
// atomic stores and the position changes only through TransportState::setPositionTicks.
class PianoRollComponent final : public juce::Component,
                                 public juce::ScrollBar::Listener
{
public:
    explicit PianoRollComponent (MainComponent& owner);
    ~PianoRollComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    //==============================================================================
    // Scrolls to the main window's selection when it changed, refills the track selector and
    // copies the step-input flag and the grid length in.
    void refreshFromProject();
    // The refresh after an edit: a clip the edit made or chose on the same track becomes the open
    // one without moving the view, so a note just drawn stays where it was drawn. Another track
    // (a new song, a deleted or added track) still scrolls to its clip.
    void refreshAfterEdit();
    // Keeps the playhead in view while playing, unless the user scrolled during this playback.
    void followPlayhead();
    // Forces a refresh that scrolls to the selected clip, then to the offset inside it (< 0: none).
    void revealClipTick (int tickOffset);
    void scrollToClipTick (int tickOffset) { revealClipTick (tickOffset); }
    // Panning from the grid; a horizontal move while playing stops following.
    void scrollBy (int dx, int dy);
    // Selects the matching quantize grid choice, else sets the grid's snap length directly.
    void setGridTicks (int ticks);
    // Next (+1) or previous (-1) lane of the fixed lane cycle.
    void cycleControllerLane (int direction);
    void refreshStepInputState();
    // Opens the quantize panel, or brings the open one to the front.
    void toggleQuantizePanel();
    void showQuantizePanel() { toggleQuantizePanel(); }
    void showLaneMenu();

    void applyScroll();
    // Moves both bars to the view; their (asynchronous) echoes are told apart by lastProgramScrollX.
    void updateScrollBars();
    void seekFromRulerX (int x);

    // The lane pop-up menu (ids: 999 velocity, lane + 1000 otherwise) and its result.
    juce::PopupMenu buildLaneMenu() const;
    void handleLaneMenuResult (int id);
    // The clip the view opens on: the selected one, else the selected track's earliest clip (the
    // state after a song is opened); -1 when the track has none.
    int viewedClipIndex() const;
    // Start tick of that clip (0 without one), the scroll that brings its first notes into view and
    // the scroll that centres its notes.
    int selectedClipStartTick() const;
    int clipViewScrollX() const;
    int clipCentredScrollY() const;
    int contentWidth() const;
    int contentHeight() const;
    // The lane label strip in local coordinates.
    juce::Rectangle<int> laneLabelBounds() const;
    // Short lane label: "VEL", "SUS", "PB", "CC5", ...
    static juce::String laneShortName (int lane);

    NoteGridComponent* getNoteGrid() const noexcept { return noteGrid.get(); }
    NoteToolStripComponent* getToolStrip() const noexcept { return toolStrip.get(); }
    PianoKeyboardComponent* getKeyboard() const noexcept { return keyboard.get(); }
    VelocityLaneComponent* getLane() const noexcept { return lane.get(); }
    QuantizeSettingsPanel* getQuantizePanel() const noexcept { return quantizePanel.get(); }

    //==============================================================================
    // Children and view state, in construction order (children die in reverse).
    MainComponent& owner;
    std::unique_ptr<NoteToolStripComponent> toolStrip;
    std::unique_ptr<PianoKeyboardComponent> keyboard;
    std::unique_ptr<NoteGridComponent> noteGrid;
    std::unique_ptr<VelocityLaneComponent> lane;
    juce::ComboBox trackSelector;
    juce::StringArray trackSelectorNames; // the names trackSelector lists, in its order
    juce::TextButton verticalButton;
    juce::TextButton otherTracksToggle;
    juce::TextButton stepInputToggle;
    juce::ComboBox quantizeGridBox;
    juce::TextButton quantizeButton;
    juce::ScrollBar horizontalBar { false };
    juce::ScrollBar verticalBar { true };
    int scrollX = 0;
    int scrollY = 0;
    int lastTrackIndex = -999, lastClipIndex = -999;
    juce::String lastTrackId; // the same index may hold another track after a load or a removal
    bool updatingScrollBars = false;
    bool scrubbing = false;
    bool userScrolledWhilePlaying = false;
    int lastProgramScrollX = -1;
    bool followingPlayback = false;
    float pixelsPerTick = 0.08f;
    int quantizeAmount = 100;
    bool quantizeLengthsToo = false;
    std::unique_ptr<QuantizeSettingsPanel> quantizePanel;

private:
    const MusicProject& project() const;
    int rulerLeft() const;
    int rulerWidth() const;
    void applyQuantizeGridChoice();
    void finishQuantize (bool apply, int gridId, int amount, bool lengthsToo);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};
