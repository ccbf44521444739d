#pragma once

#include "panels/MixerDrawing.h"

#include <vector>

class MainComponent;

// The mixing console: one strip per shown track, an "Add Track" strip and the master strip, all
// drawn here, with one horizontal scroll bar. Reads the main window's song on every paint and
// event; a fader drag is live and becomes one "volume" undo step at mouse-up. Message thread only.
class MixerWorkspaceComponent final : public juce::Component, private juce::Timer, private juce::ScrollBar::Listener
{
public:
    explicit MixerWorkspaceComponent (MainComponent& owner);
    ~MixerWorkspaceComponent() override;

    struct MixerLayout
    {
        juce::Rectangle<int> stripsArea, masterArea;
        int stripPitch = 144;
        int slotCount = 1;
    };

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    // One meter tick (the 24 Hz timer's body).
    void timerCallback() override;

    MixerLayout getLayout() const;
    std::vector<int> getShownTrackIndices() const;
    // -1 master, a track index, or -2 (nothing, or the tab has no tracks).
    int hitTestStrip (juce::Point<int> p, juce::Rectangle<int>* stripBounds = nullptr) const;
    // Strip rectangle of a track (-1: the master); empty when the track is not shown.
    juce::Rectangle<int> getStripBounds (int strip) const;
    static juce::Rectangle<int> getMuteButtonBounds (juce::Rectangle<int> strip);
    static juce::Rectangle<int> getSoloButtonBounds (juce::Rectangle<int> strip);
    static juce::Rectangle<int> getFaderBounds (juce::Rectangle<int> strip);
    static juce::Rectangle<int> getFxPillBounds (juce::Rectangle<int> strip) { return { strip.getX() + 12, strip.getY() + 42, strip.getWidth() - 24, 23 }; }
    static juce::Rectangle<int> getOutputPillBounds (juce::Rectangle<int> strip);
    void updateScrollBar();
    // The areas a meter tick repaints: each track's fader column widened by 2 px (when the strips
    // are taller than 141 px, clipped to the strips area), then the master's.
    std::vector<juce::Rectangle<int>> getMeterRepaintAreas() const;

    MainComponent& main;
    int draggedStrip = -2;
    float dragStartVolume = 0.0f;
    int hoveredStrip = -2;
    int hoveredButton = 0;
    juce::ScrollBar scrollBar { false };
    int scrollX = 0;
    std::vector<MeterBallistics> trackMeters;
    MeterBallistics masterMeter;
    bool meterDemo = false;

private:
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void handleFaderMouse (const juce::MouseEvent& event, bool isMouseDown);
    void showOutputMenu (juce::Rectangle<int> pillArea, bool isMaster);
    void drawTrackStrip (juce::Graphics& g, juce::Rectangle<int> strip, int track);
    void drawMasterStrip (juce::Graphics& g, juce::Rectangle<int> strip);
    void drawAddTrackStrip (juce::Graphics& g, juce::Rectangle<int> strip);
    void drawVolumeText (juce::Graphics& g, juce::Rectangle<int> strip, float gain, bool master);
    int contentWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerWorkspaceComponent)
};
