#pragma once

#include "panels/effects/EffectEditorCommon.h"

#include <array>

// The compressor editor of a track's `comp` or, for a negative index, the song's `masterComp`.
class CompWindow final : public juce::DocumentWindow
{
public:
    class CompContent;

    CompWindow (MainComponent& main, int trackIndex, bool addToDesktop);
    ~CompWindow() override;

    void closeButtonPressed() override;
    void refreshContent();
};

class CompWindow::CompContent final : public EffectEditorContent, private juce::Timer
{
public:
    CompContent (MainComponent& main, int index);
    ~CompContent() override;

    void refreshFromSettings();
    // The power button from the edited settings, after an undo, redo or other change made
    // elsewhere. The other controls follow too, so that the next edit starts from the settings.
    void refreshPowerButton() { refreshFromSettings(); }
    void commitEdit();
    // The inspector's self-test entry point.
    void applyControls() { commitEdit(); }
    void updateValueLabels();
    void resetToDefaults();
    void applyPreset (int presetIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The engine's current reading: the master bus compressor, or the target track's
    // processor (0 when it has none).
    float readGainReductionDb() const;
    // Takes a reading; true (and a repaint) when it differs from the shown one by more than 0.05 dB.
    bool showGainReduction (float dB);
    float getShownGainReduction() const noexcept { return shownGainReductionDb; }

    // Drawing geometry: the meter bar's height for a reduction, and the transfer curve's y for
    // column i of a curve box cw wide.
    static int gainReductionBarHeight (float dB);
    static float transferCurveY (int i, int cw, float thresholdDb, float ratio);

    static juce::String decibelText (double value);

    // Parameter row k (0 threshold .. 4 make-up gain) of a content `width` wide: its caption,
    // slider and value label.
    struct ParameterRow
    {
        juce::Rectangle<int> caption, slider, value;
    };
    static ParameterRow parameterRow (int width, int k);

    enum SliderIndex { threshold, ratio, attack, release, makeup };

    juce::ToggleButton powerToggle;
    std::array<juce::Slider, 5> sliders;
    std::array<juce::Label, 5> valueLabels;
    std::array<juce::TextButton, 4> presetButtons;
    juce::TextButton applyButton;
    juce::TextButton resetButton;

private:
    void timerCallback() override;

    float shownGainReductionDb = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompContent)
};
