#pragma once

#include "panels/effects/EffectEditorCommon.h"

#include <array>

// The reverb and delay editors of a track's `reverb` and `delay` records. They serve tracks
// only: with a negative index every operation does nothing. Their sliders have no drag
// grouping, so every distinct value a drag passes through is an undo step of its own.
class ReverbWindow final : public juce::DocumentWindow
{
public:
    class ReverbContent;

    ReverbWindow (MainComponent& main, int trackIndex, bool addToDesktop);
    ~ReverbWindow() override;

    void closeButtonPressed() override;
    void refreshContent();
};

class DelayWindow final : public juce::DocumentWindow
{
public:
    class DelayContent;

    DelayWindow (MainComponent& main, int trackIndex, bool addToDesktop);
    ~DelayWindow() override;

    void closeButtonPressed() override;
    void refreshContent();
};

class ReverbWindow::ReverbContent final : public EffectEditorContent
{
public:
    ReverbContent (MainComponent& main, int index);
    ~ReverbContent() override;

    void refreshFromSettings();
    void commitEdit();
    // The inspector's self-test entry point.
    void applyControls() { commitEdit(); }
    void updateValueLabels();
    void resetToDefaults();
    void applyPreset (int presetIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

    enum SliderIndex { roomSize, damping, width, mix };

    juce::ToggleButton powerToggle;
    std::array<juce::Slider, 4> sliders;
    std::array<juce::Label, 4> valueLabels;
    std::array<juce::TextButton, 4> presetButtons;
    juce::TextButton resetButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbContent)
};

class DelayWindow::DelayContent final : public EffectEditorContent
{
public:
    DelayContent (MainComponent& main, int index);
    ~DelayContent() override;

    void refreshFromSettings();
    void commitEdit();
    // The inspector's self-test entry point.
    void applyControls() { commitEdit(); }
    void updateValueLabels();
    void resetToDefaults();
    void applyPreset (int presetIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The time label: up to six significant digits, no fixed decimals ("250 ms", "437.283 ms").
    static juce::String timeText (double milliseconds);

    enum SliderIndex { time, feedback, mix };

    juce::ToggleButton powerToggle;
    std::array<juce::Slider, 3> sliders;
    std::array<juce::Label, 3> valueLabels;
    std::array<juce::TextButton, 4> presetButtons;
    juce::TextButton resetButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayContent)
};
