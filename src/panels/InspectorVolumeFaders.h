#pragma once

#include "panels/InspectorComponent.h"
#include "panels/MixerDrawing.h"

// The inspector's master and selected-track faders with their meters. A drag or click is heard
// live; the undo step "volume" is made once, at mouseUp (or by a double-click reset to 0 dB).
class InspectorComponent::VolumeFadersComponent final : public juce::Component, private juce::Timer
{
public:
    VolumeFadersComponent (InspectorComponent& inspector, MainComponent& main);
    ~VolumeFadersComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // 0 master, 1 track (only with a valid selected track), -1 elsewhere.
    int hitTestFader (juce::Point<int> point) const;
    void setGainFromMouse (const juce::MouseEvent& event);
    void setFaderGain (int faderIndex, float gain);

    juce::Rectangle<int> getFaderArea (int faderIndex) const;

    // One meter tick (the 24 Hz timer's body).
    void timerCallback() override;

    InspectorComponent& ownerInspector;
    MainComponent& mainComponent;
    int dragIndex = -1;
    float dragStartGain = 0.0f;
    int hoverIndex = -1;
    MeterBallistics trackMeter, masterMeter;
    bool meterDemo = false;

private:
    void paintFader (juce::Graphics& g, juce::Rectangle<int> area, float gain, float level, bool hot, float peak,
                     const juce::String& name, bool highlighted, bool dragging);
    int selectedValidTrack() const;
    float currentGain (int faderIndex) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeFadersComponent)
};
