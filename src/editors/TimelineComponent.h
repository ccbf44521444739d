#pragma once

#include "editors/ArrangementComponent.h"
#include "editors/TimelineChrome.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;
class MusicProject;

// Zoom shared by the timeline container, the ruler and the clip area: one value each for the whole
// program, kept across projects and tabs. Only TimelineComponent writes them.
inline float timelinePixelsPerTick = 0.03f; // 0.005 .. 1.0
inline int timelineTrackHeight = 64;        // 56 .. 160 pixels

// Width of the track header column at the left of the ruler and the clip area.
inline constexpr int timelineHeaderWidth = 172;

// int(tick x timelinePixelsPerTick), the product taken in float like the zoom itself, truncated.
// The ruler, the clip area and the container all place ticks with it.
int timelinePixelOfTick (int tick);

// max(numerator x ppq x 4 / denominator, 1); a denominator below 2 counts as 1.
int timelineTicksPerBar (const MusicProject& project);

// The arrangement view: song tab bar, tool strip, ruler and clip area stacked top to bottom, with
// the scroll bars and zoom sliders around the clip area. It owns the view state they share
// (scroll offsets, playhead tick, playhead following); the song data stays in the main window.
// Message thread only; the transport is read with atomic loads.
class TimelineComponent final : public juce::Component,
                                public juce::ScrollBar::Listener
{
public:
    explicit TimelineComponent (MainComponent& owner);
    ~TimelineComponent() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    // Called by the main window.
    void refreshFromProject();
    void updatePlayhead();
    void scrollBy (int dx, int dy);
    void handleWheel (const juce::MouseEvent&, const juce::MouseWheelDetails&);
    void updateToolCursor();

    // Used by the timeline's parts.
    int trackIndexAtRow (int row) const;
    int rowOfTrack (int trackIndex) const;
    int playheadX() const;
    void followPlayhead();
    void updateContentLimits();
    void updateScrollState();

    int getScrollX() const noexcept { return scrollX; }
    int getScrollY() const noexcept { return scrollY; }
    int getMaxScrollX() const noexcept { return maxScrollX; }
    int getMaxScrollY() const noexcept { return maxScrollY; }
    int getPlayheadTick() const noexcept { return playheadTick; }
    bool isFollowSuspended() const noexcept { return followSuspended; }

    ArrangementComponent& getArrangement() noexcept { return clipArea; }
    RulerComponent& getRuler() noexcept { return ruler; }
    TimelineTabBarComponent& getTabBar() noexcept { return tabBar; }
    ToolStripComponent& getToolStrip() noexcept { return toolStrip; }
    juce::ScrollBar& getHorizontalScrollBar() noexcept { return horizontalBar; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return verticalBar; }
    juce::Slider& getHorizontalZoomSlider() noexcept { return horizontalZoom; }
    juce::Slider& getVerticalZoomSlider() noexcept { return verticalZoom; }

    // Slider position <-> zoom value.
    static float pixelsPerTickForSlider (double position);
    static double sliderForPixelsPerTick (float pixelsPerTick);
    static int trackHeightForSlider (double position);
    static double sliderForTrackHeight (int height);

private:
    bool isPlaying() const;
    int visibleWidth() const;
    void horizontalZoomChanged();
    void verticalZoomChanged();

    MainComponent& owner;
    TimelineTabBarComponent tabBar;
    ToolStripComponent toolStrip;
    RulerComponent ruler;
    ArrangementComponent clipArea;
    juce::ScrollBar horizontalBar { false };
    juce::ScrollBar verticalBar { true };
    juce::Slider horizontalZoom { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Slider verticalZoom { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    int scrollX = 0;
    int scrollY = 0;
    bool updatingScrollBars = false;
    int maxScrollX = 0, maxScrollY = 0;
    bool followSuspended = false;
    bool wasPlaying = false;
    int playheadTick = 0;
    int lastFollowTick = -1;
};
