#include "editors/pianoroll/QuantizeSettingsPanel.h"

#include "core/Localisation.h"
#include "editors/pianoroll/QuantizeGrid.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

namespace
{
const juce::Colour quantizeAccent (0xffe2a55e);
const juce::Colour quantizeFieldText (0xfff2f2f3);
const juce::Colour quantizeFieldBackground (0xff1b1b1e);
const juce::Colour quantizeFieldOutline (0xff2b2b2f);

bool isQuantizePrimary (const juce::Button& button) { return (bool) button.getProperties().getWithDefault ("quantizePrimary", false); }

class QuantizeControlLookAndFeel final : public Theme::LookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down) override
    {
        const bool primary = isQuantizePrimary (button);
        auto base = juce::Colour (primary ? 0xff27272b : 0xff1b1d20);
        if (down)
            base = base.darker (0.18f);
        else if (highlighted)
            base = base.brighter (0.08f);
        const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                        juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
        g.setColour (base);
        g.fillRoundedRectangle (r, 4.0f);
        juce::Colour outline;
        if (primary)
            outline = quantizeAccent.withAlpha (highlighted ? 0.92f : 0.66f);
        else
            outline = juce::Colours::white.withAlpha (highlighted ? 0.16f : 0.09f);
        g.setColour (outline);
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }

    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        g.setColour (isQuantizePrimary (button) ? quantizeFieldText : button.findColour (juce::TextButton::textColourOffId));
        g.setFont (uiFontExactHeight (12.0f, juce::Font::bold));
        g.drawFittedText (button.getButtonText(), 7, 0, juce::jmax (0, button.getWidth() - 14),
                          juce::jmax (0, button.getHeight()), juce::Justification::centred, 1);
    }

    void drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float, float, float,
                           juce::Slider::SliderStyle, juce::Slider& slider) override
    {
        const double range = slider.getMaximum() - slider.getMinimum();
        const double p = range > 0.0 ? (slider.getValue() - slider.getMinimum()) / range : 0.0;
        const float cy = (float) y + (float) h / 2.0f;
        const float t = (float) x + (float) w * (float) juce::jlimit (0.0, 1.0, p);
        const bool down = slider.isMouseButtonDown();

        g.setColour (juce::Colour (0xff34363a));
        g.fillRoundedRectangle ((float) x, cy - 2.0f, (float) w, 4.0f, 2.0f);
        const float left = juce::jmin ((float) x, t);
        if (t - left > 0.0f)
        {
            g.setColour (quantizeAccent.withAlpha (down ? 1.0f : 0.96f));
            g.fillRoundedRectangle (left, cy - 2.0f, t - left, 4.0f, 2.0f);
        }
        if (slider.isMouseOverOrDragging())
        {
            const float r = down ? 2.5f : 1.5f;
            const float d = 11.0f + 2.0f * r;
            g.setColour (quantizeAccent.withAlpha (down ? 0.3f : 0.18f));
            g.fillEllipse (t - d / 2.0f, cy - d / 2.0f, d, d);
        }
        g.setColour (juce::Colour (0xffbfc0c3));
        g.fillEllipse (t - 5.5f, cy - 5.5f, 11.0f, 11.0f);
        g.setColour (quantizeAccent.withAlpha (0.95f));
        g.drawEllipse (t - 5.0f, cy - 5.0f, 10.0f, 10.0f, 1.5f);
        g.setColour (juce::Colour (0xff4b4c50));
        g.fillEllipse (t - 2.5f, cy - 2.5f, 5.0f, 5.0f);
    }
};

void styleQuantizeBox (juce::ComboBox& box)
{
    box.setColour (juce::ComboBox::backgroundColourId, quantizeFieldBackground);
    box.setColour (juce::ComboBox::outlineColourId, quantizeFieldOutline);
    box.setColour (juce::ComboBox::textColourId, quantizeFieldText);
}
} // namespace

juce::LookAndFeel& quantizeControlLookAndFeel()
{
    static QuantizeControlLookAndFeel instance;
    return instance;
}

//==============================================================================
QuantizeSettingsPanel::QuantizeSettingsPanel (int gridId, int amount, bool lengthsToo, bool hasSelection, ResultHandler handler)
    : onResult (std::move (handler))
{
    setName ("QuantizeSettingsPanel");
    setWantsKeyboardFocus (true);

    titleLabel.setText (uiText ("Quantize", "クオンタイズ"), juce::dontSendNotification);
    titleLabel.setFont (uiFontExactHeight (19.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    descriptionLabel.setText (hasSelection ? uiText ("Align selected notes to the grid.", "選択ノートをグリッドに揃えます。")
                                           : uiText ("Align notes in the current clip to the grid.",
                                                     "表示中のクリップ内のノートをグリッドに揃えます。"),
                              juce::dontSendNotification);
    descriptionLabel.setFont (uiFontExactHeight (13.0f));
    descriptionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    gridLabel.setText (uiText ("Grid", "グリッド"), juce::dontSendNotification);
    amountLabel.setText (uiText ("Amount", "適用量"), juce::dontSendNotification);
    targetLabel.setText (uiText ("Target", "対象"), juce::dontSendNotification);
    for (auto* label : { &gridLabel, &amountLabel, &targetLabel })
    {
        label->setFont (uiFontExactHeight (13.5f));
        label->setColour (juce::Label::textColourId, quantizeFieldText);
    }

    fillQuantizeGridChoices (gridBox);
    gridBox.setSelectedId (gridId < 1 ? 3 : gridId, juce::dontSendNotification);
    if (gridBox.getSelectedId() == 0)
        gridBox.setSelectedId (3, juce::dontSendNotification); // an unknown id above 7
    gridBox.setTooltip (uiText ("Choose the note spacing. A 1/16 triplet fits three equal notes in the time of one eighth note.",
                                "ノートの間隔を選びます。「16分3連」は、8分音符1つ分の長さに3音を均等に入れるリズムです。"));
    styleQuantizeBox (gridBox);

    amountSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    amountSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 24);
    amountSlider.setRange (0.0, 100.0, 1.0);
    amountSlider.setTextValueSuffix ("%");
    amountSlider.setValue (juce::jlimit (0, 100, amount), juce::dontSendNotification);
    amountSlider.setColour (juce::Slider::textBoxTextColourId, quantizeFieldText);
    amountSlider.setColour (juce::Slider::textBoxBackgroundColourId, quantizeFieldBackground);
    amountSlider.setColour (juce::Slider::textBoxOutlineColourId, quantizeFieldOutline);
    amountSlider.setLookAndFeel (&quantizeControlLookAndFeel());

    targetBox.addItem (uiText ("Starts only", "開始位置のみ"), 1);
    targetBox.addItem (uiText ("Starts and lengths", "開始位置と長さ"), 2);
    targetBox.setSelectedId (lengthsToo ? 2 : 1, juce::dontSendNotification);
    styleQuantizeBox (targetBox);

    cancelButton.setButtonText (uiText ("Cancel", "キャンセル"));
    cancelButton.setColour (juce::TextButton::textColourOffId, quantizeFieldText);
    applyButton.setButtonText (uiText ("Apply", "適用"));
    applyButton.getProperties().set ("quantizePrimary", true);
    for (auto* button : { &cancelButton, &applyButton })
        button->setLookAndFeel (&quantizeControlLookAndFeel());
    cancelButton.onClick = [this] { finish (false); };
    applyButton.onClick = [this] { finish (true); };

    for (juce::Component* child : std::initializer_list<juce::Component*> { &titleLabel, &descriptionLabel, &gridLabel,
                                                                             &amountLabel, &targetLabel, &gridBox,
                                                                             &amountSlider, &targetBox, &cancelButton,
                                                                             &applyButton })
        addAndMakeVisible (child);
}

QuantizeSettingsPanel::~QuantizeSettingsPanel()
{
    amountSlider.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    applyButton.setLookAndFeel (nullptr);
}

juce::Rectangle<int> QuantizeSettingsPanel::cardBounds() const
{
    const int cw = juce::jlimit (360, 440, getWidth() - 32);
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    return { cx - cw / 2, cy - 144, cw, 288 };
}

void QuantizeSettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! cardBounds().contains (e.getPosition()))
        finish (false);
}

void QuantizeSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.58f));
    const auto card = cardBounds().toFloat();
    g.setColour (juce::Colour (0xff1a1a1c));
    g.fillRoundedRectangle (card, 9.0f);
    g.setColour (juce::Colour (0xff3a3a3e));
    g.drawRoundedRectangle (card.getX() + 0.5f, card.getY() + 0.5f, juce::jmax (card.getWidth() - 1.0f, 0.0f), 287.0f, 9.0f, 1.0f);
    g.setColour (quantizeAccent);
    g.fillRoundedRectangle (card.getX() + 24.0f, card.getY() + 53.0f, 42.0f, 2.0f, 1.0f);
}

bool QuantizeSettingsPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        finish (false);
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        finish (true);
        return true;
    }
    return false;
}

void QuantizeSettingsPanel::resized()
{
    const auto card = cardBounds();
    const int cy = getHeight() / 2;
    const int X = card.getX() + 24;
    const int w = juce::jmax (card.getWidth() - 48, 0);
    const int lw = juce::jmin (w, 90);
    titleLabel.setBounds (X, cy - 124, w, 28);
    descriptionLabel.setBounds (X, cy - 96, w, 30);
    gridLabel.setBounds (X, cy - 54, lw, 38);
    gridBox.setBounds (X + lw, cy - 54, w - lw, 38);
    amountLabel.setBounds (X, cy - 8, lw, 38);
    amountSlider.setBounds (X + lw, cy - 8, w - lw, 38);
    targetLabel.setBounds (X, cy + 38, lw, 38);
    targetBox.setBounds (X + lw, cy + 38, w - lw, 38);
    const int a = juce::jmin (w, 124);
    applyButton.setBounds (X + w - a, cy + 88, a, 36);
    const int gap = juce::jmin (w - a, 10);
    const int c = juce::jmin (w - a - gap, 124);
    cancelButton.setBounds (X + w - a - gap - c, cy + 88, c, 36);
}

void QuantizeSettingsPanel::finish (bool apply)
{
    if (finished)
        return;
    finished = true;
    cancelButton.setEnabled (false);
    applyButton.setEnabled (false);
    if (onResult)
        onResult (apply, gridBox.getSelectedId(), (int) amountSlider.getValue(), targetBox.getSelectedId() == 2);
}
