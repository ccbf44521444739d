#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Look of the quantize panel's buttons and slider and of the piano roll's Quantize button.
juce::LookAndFeel& quantizeControlLookAndFeel();

// Asks for a quantize grid, an amount in percent and whether lengths follow, over a scrim that
// covers its owner. Reports once through onResult (apply false for every kind of cancel) and then
// waits, buttons disabled, for the owner to delete it; it never touches the song itself.
// Message thread only.
class QuantizeSettingsPanel final : public juce::Component
{
public:
    using ResultHandler = std::function<void (bool apply, int gridId, int amount, bool lengthsToo)>;

    QuantizeSettingsPanel (int gridId, int amount, bool lengthsToo, bool hasSelection, ResultHandler onResult);
    ~QuantizeSettingsPanel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void finish (bool apply);
    // The card in local coordinates: clamp(width - 32, 360, 440) x 288 around the centre.
    juce::Rectangle<int> cardBounds() const;

    juce::Label titleLabel, descriptionLabel, gridLabel, amountLabel, targetLabel;
    juce::ComboBox gridBox;
    juce::Slider amountSlider;
    juce::ComboBox targetBox;
    juce::TextButton cancelButton, applyButton;
    ResultHandler onResult;
    bool finished = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuantizeSettingsPanel)
};
