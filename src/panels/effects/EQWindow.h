#pragma once

#include "panels/effects/EffectEditorCommon.h"

#include <array>

// The three-band EQ editor of a track's `eq` or, for a negative index, the song's `masterEq`.
class EQWindow final : public juce::DocumentWindow
{
public:
    class EQContent;

    EQWindow (MainComponent& main, int trackIndex, bool addToDesktop);
    ~EQWindow() override;

    void closeButtonPressed() override;
    void refreshContent();
};

// Band response of the drawn curve, in dB: band 0 low shelf, 1 peaking, 2 high shelf, with the
// cookbook biquad at 44100 Hz (coefficients not normalised), evaluated at frequency f.
float eqBandResponseDb (int band, float f0, float f, float gainDb, float q);

class EQWindow::EQContent final : public EffectEditorContent
{
public:
    EQContent (MainComponent& main, int index);
    ~EQContent() override;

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

    // Value label texts.
    static juce::String gainText (double value);
    static juce::String frequencyText (double value);
    static juce::String qText (double value);

    struct BandControls
    {
        juce::ToggleButton enableToggle;
        juce::Slider gainSlider, frequencySlider, qSlider;
        juce::Label gainLabel, frequencyLabel, qLabel;
    };

    juce::TextButton powerButton;
    juce::TextButton resetButton;
    std::array<juce::TextButton, 4> presetButtons;
    juce::TextButton applyButton;
    std::array<BandControls, 3> bands;
    const std::array<juce::Colour, 3> bandColours { juce::Colour (0xff4aa8d8), juce::Colour (0xff73c46a), juce::Colour (0xffdb9240) };

private:
    void sliderChanged();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EQContent)
};
