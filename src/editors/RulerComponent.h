#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The 22-pixel bar above the clip area: the "Tracks" corner over the header column, bar numbers
// and beat ticks, the loop range with its handles, the active tab's markers and the playhead.
// Scrubs the playhead, draws and moves the loop range (no undo step), pans, and adds, renames and
// deletes markers. Message thread only; the transport's flags are atomics.
class RulerComponent final : public juce::Component,
                             private juce::Timer
{
public:
    explicit RulerComponent (MainComponent& owner);
    ~RulerComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // First marker of the active tab within 6 pixels of x; -1 for none.
    int markerAt (int x) const;
    // 2 start handle, 3 end handle, 0 none.
    int loopHandleAt (int x) const;
    void scrubTo (int x, bool unsnapped);
    void dragLoopTo (int x);
    int snapTick (int tick) const;
    // Blocks in the rename dialog (or asks the main window's answerer).
    void renameMarker (int index);
    // The marker menu's action: 1 rename, 2 delete, 3 add at x. Rename and delete act only while
    // index still holds the marker with that tick and name.
    void applyMarkerMenuResult (int result, int index, int x, int markerTick, const juce::String& markerName);

    int xOfTick (int tick) const;
    int tickAtX (int x) const;
    int getDragMode() const noexcept { return dragMode; }
    bool isAutoscrolling() const { return isTimerRunning(); }

    // Written by the timeline; the ruler never writes it back.
    int scrollX = 0;

private:
    friend struct PlaybackLoadSmokeAccess; // its self-test ticks the edge-scroll timer by hand

    void timerCallback() override;
    int ticksPerBar() const;

    MainComponent& owner;
    bool panning = false;
    juce::Point<int> lastMousePosition;
    bool rightPressPending = false, rightPressMoved = false;
    bool replayingRightClick = false;
    int dragMode = 0;
    int loopAnchorTick = 0;
    int autoscrollX = 0;
    bool autoscrollUnsnapped = false;
    juce::Point<int> rightPressPosition;
};
