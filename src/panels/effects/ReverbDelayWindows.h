#pragma once

#include "panels/effects/EffectEditorCommon.h"

#include <array>

// The reverb and delay editors of a track's `reverb` and `delay` records. They serve tracks
// only: with a negative index every operation does nothing.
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

struct ReverbSettings;
struct DelaySettings;

// What the reverb and delay contents share: a track's `Settings` record edited through N sliders,
// the power toggle, four presets and RESET (member definitions and the two instances in the .cpp).
template <typename Settings, size_t N>
class TrackTimeEffectContent : public EffectEditorContent
{
public:
    void refreshFromSettings();
    // The power button from the edited settings, after an undo, redo or other change made
    // elsewhere. The other controls follow too, so that the next edit starts from the settings.
    void refreshPowerButton() { refreshFromSettings(); }
    void commitEdit();
    // The inspector's self-test entry point.
    void applyControls() { commitEdit(); }
    virtual void updateValueLabels() = 0;
    void resetToDefaults();
    void applyPreset (int presetIndex);

    juce::ToggleButton powerToggle;
    std::array<juce::Slider, N> sliders;
    std::array<juce::Label, N> valueLabels;
    std::array<juce::TextButton, 4> presetButtons;
    juce::TextButton resetButton;

protected:
    TrackTimeEffectContent (MainComponent& main, int index);
};

class ReverbWindow::ReverbContent final : public TrackTimeEffectContent<ReverbSettings, 4>
{
public:
    ReverbContent (MainComponent& main, int index);
    ~ReverbContent() override;

    void updateValueLabels() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    enum SliderIndex { roomSize, damping, width, mix };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbContent)
};

class DelayWindow::DelayContent final : public TrackTimeEffectContent<DelaySettings, 3>
{
public:
    DelayContent (MainComponent& main, int index);
    ~DelayContent() override;

    void updateValueLabels() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The time label: up to six significant digits, no fixed decimals ("250 ms", "437.283 ms").
    static juce::String timeText (double milliseconds);

    enum SliderIndex { time, feedback, mix };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayContent)
};
