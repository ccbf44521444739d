#include "panels/effects/EQWindow.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
struct EqPreset
{
    const char* name;
    double gains[3];
    double frequencies[3];
};

constexpr EqPreset eqPresets[4] = {
    { "Vocal Clarity", { -2.0, 3.0, 2.0 }, { 200.0, 3000.0, 8000.0 } },
    { "Bass Punch", { 4.0, -1.0, 0.0 }, { 80.0, 400.0, 8000.0 } },
    { "Vocal Enhance", { -1.0, 2.0, 3.0 }, { 150.0, 2500.0, 10000.0 } },
    { "Bright Mix", { -3.0, 1.5, 3.5 }, { 250.0, 2000.0, 10000.0 } },
};

struct EqBandRange
{
    double minimum, maximum, defaultValue;
};
constexpr EqBandRange eqFrequencyRanges[3] = { { 20.0, 800.0, 100.0 }, { 200.0, 8000.0, 1000.0 }, { 2000.0, 20000.0, 8000.0 } };

constexpr int eqPlotTop = 46, eqPlotHeight = 230, eqPlotBottom = eqPlotTop + eqPlotHeight;

float eqLevelY (float dB)
{
    return (float) eqPlotTop + 0.5f * (float) eqPlotHeight - dB / 18.0f * (0.44f * (float) eqPlotHeight);
}

const float eqLogLow = std::log10 (20.0f), eqLogHigh = std::log10 (22000.0f);

float eqFrequencyX (float f, int plotW)
{
    return (std::log10 (f) - eqLogLow) / (eqLogHigh - eqLogLow) * (float) plotW;
}

float eqColumnFrequency (int i, int plotW)
{
    return std::pow (10.0f, eqLogLow + (float) i / (float) plotW * (eqLogHigh - eqLogLow));
}

// The band fields of the record, in LOW, MID, HIGH order.
struct EqBandFields
{
    bool* enabled;
    float* frequency;
    float* gain;
    float* q;
};

std::array<EqBandFields, 3> eqBandFields (EqSettings& s)
{
    return { { { &s.lowEnabled, &s.lowFreq, &s.lowGainDb, &s.lowQ },
               { &s.midEnabled, &s.midFreq, &s.midGainDb, &s.midQ },
               { &s.highEnabled, &s.highFreq, &s.highGainDb, &s.highQ } } };
}

juce::String eqPowerText (bool on) { return on ? uiText ("EQ On", "EQ オン") : uiText ("EQ Off", "EQ オフ"); }

juce::String eqBandName (int band)
{
    switch (band)
    {
        case 0: return uiText ("LOW", "ロー");
        case 1: return uiText ("MID", "ミッド");
        default: return uiText ("HIGH", "ハイ");
    }
}

juce::String eqRowCaption (int row)
{
    switch (row)
    {
        case 0: return uiText ("GAIN", "ゲイン");
        case 1: return uiText ("FREQ", "周波数");
        default: return uiText ("Q", "Q");
    }
}

juce::Font eqRowCaptionFont() { return localizedUiFont (12.0f, juce::Font::bold); }

// Width of the row captions' column: the widest caption of the language, at least the 40 px of
// the English layout and at most half the band column.
int eqCaptionWidth (int columnWidth)
{
    float widest = 0.0f;
    const auto font = eqRowCaptionFont();
    for (int r = 0; r < 3; ++r)
        widest = juce::jmax (widest, font.getStringWidthFloat (eqRowCaption (r)));
    return juce::jlimit (40, juce::jmax (40, columnWidth / 2), (int) std::ceil (widest) + 2);
}
} // namespace

float eqBandResponseDb (int band, float f0, float f, float gainDb, float q)
{
    constexpr float fs = 44100.0f;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    const float A = std::pow (10.0f, gainDb / 40.0f);
    const float w0 = twoPi * f0 / fs;
    const float cosW0 = std::cos (w0);
    const float alpha = std::sin (w0) / (2.0f * q);
    const float shelf = 2.0f * std::sqrt (A) * alpha;

    float b0, b1, b2, a0, a1, a2;
    if (band == 0)
    {
        b0 = A * ((A + 1.0f) - (A - 1.0f) * cosW0 + shelf);
        b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cosW0);
        b2 = A * ((A + 1.0f) - (A - 1.0f) * cosW0 - shelf);
        a0 = (A + 1.0f) + (A - 1.0f) * cosW0 + shelf;
        a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cosW0);
        a2 = (A + 1.0f) + (A - 1.0f) * cosW0 - shelf;
    }
    else if (band == 1)
    {
        b0 = 1.0f + alpha * A;
        b1 = -2.0f * cosW0;
        b2 = 1.0f - alpha * A;
        a0 = 1.0f + alpha / A;
        a1 = -2.0f * cosW0;
        a2 = 1.0f - alpha / A;
    }
    else
    {
        b0 = A * ((A + 1.0f) + (A - 1.0f) * cosW0 + shelf);
        b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cosW0);
        b2 = A * ((A + 1.0f) + (A - 1.0f) * cosW0 - shelf);
        a0 = (A + 1.0f) - (A - 1.0f) * cosW0 + shelf;
        a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cosW0);
        a2 = (A + 1.0f) - (A - 1.0f) * cosW0 - shelf;
    }

    const float w = twoPi * f / fs;
    const float c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2.0f * w), s2 = std::sin (2.0f * w);
    const float nRe = b0 + b1 * c1 + b2 * c2, nIm = -(b1 * s1 + b2 * s2);
    const float dRe = a0 + a1 * c1 + a2 * c2, dIm = -(a1 * s1 + a2 * s2);
    const float n = nRe * nRe + nIm * nIm;
    const float d = dRe * dRe + dIm * dIm;
    if (d < 1.0e-12f)
        return 0.0f;
    return 10.0f * std::log10 (n / d);
}

//==============================================================================
EQWindow::EQWindow (MainComponent& main, int trackIndex, bool addToDesktop)
    : juce::DocumentWindow (uiText ("EQ", "EQ"), juce::Colour (0xff141416), juce::DocumentWindow::closeButton, false)
{
    setResizeLimits (700, 500, 1100, 820);
    EffectEditorLook::setUpWindow (*this, new EQContent (main, trackIndex), 720, 500, addToDesktop);
}

EQWindow::~EQWindow() = default;

void EQWindow::closeButtonPressed() { setVisible (false); }

void EQWindow::refreshContent()
{
    if (auto* content = dynamic_cast<EQContent*> (getContentComponent()))
        content->refreshFromSettings();
}

//==============================================================================
EQWindow::EQContent::EQContent (MainComponent& main, int index) : EffectEditorContent (main, index)
{
    addAndMakeVisible (powerButton);
    addAndMakeVisible (resetButton);
    for (auto& button : presetButtons)
        addAndMakeVisible (button);
    addAndMakeVisible (applyButton);

    resetButton.setButtonText (uiText ("RESET", "リセット"));
    applyButton.setButtonText (uiText ("APPLY", "適用"));
    for (int i = 0; i < 4; ++i)
    {
        presetButtons[(size_t) i].setButtonText (uiText (eqPresets[i].name, nullptr));
        EffectEditorLook::stylePresetButton (presetButtons[(size_t) i]);
        presetButtons[(size_t) i].onClick = [this, i] { applyPreset (i); };
    }
    EffectEditorLook::styleApplyButton (applyButton, juce::Colour (0xff4a90d9));
    EffectEditorLook::styleResetButton (resetButton);

    powerButton.setButtonText (eqPowerText (false));
    powerButton.setClickingTogglesState (true);
    powerButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff27272b));
    powerButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe6e6e9));
    powerButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffa87c46));
    powerButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    powerButton.onClick = [this] { commitEdit(); };
    applyButton.onClick = [this] { commitEdit(); repaint(); };
    resetButton.onClick = [this] { resetToDefaults(); };

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        const auto colour = bandColours[b];
        for (auto* child : std::initializer_list<juce::Component*> { &band.enableToggle, &band.gainSlider, &band.frequencySlider,
                                                                     &band.qSlider, &band.gainLabel, &band.frequencyLabel, &band.qLabel })
            addAndMakeVisible (child);

        EffectEditorLook::styleEffectSlider (band.gainSlider, -18.0, 18.0, 0.0, colour);
        const auto& range = eqFrequencyRanges[b];
        EffectEditorLook::styleEffectSlider (band.frequencySlider, range.minimum, range.maximum, range.defaultValue, colour);
        band.frequencySlider.setSkewFactorFromMidPoint (range.defaultValue);
        band.frequencySlider.setValue (range.defaultValue, juce::dontSendNotification);
        EffectEditorLook::styleEffectSlider (band.qSlider, 0.1, 10.0, 0.707, colour);
        band.qSlider.setSkewFactorFromMidPoint (1.0);
        band.qSlider.setValue (0.707, juce::dontSendNotification);
        for (auto* label : { &band.gainLabel, &band.frequencyLabel, &band.qLabel })
            EffectEditorLook::styleEffectValueLabel (*label);

        band.enableToggle.setColour (juce::ToggleButton::tickColourId, colour);
        band.enableToggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xffaaaaac));
        band.enableToggle.setToggleState (true, juce::dontSendNotification);
        band.enableToggle.onClick = [this] { commitEdit(); repaint(); };

        for (auto* slider : { &band.gainSlider, &band.frequencySlider, &band.qSlider })
        {
            slider->onValueChange = [this] { sliderChanged(); };
            tracker.groupGesturesOf (*slider);
        }
    }

    refreshFromSettings();
    setSize (720, 500);
}

EQWindow::EQContent::~EQContent() = default;

void EQWindow::EQContent::sliderChanged()
{
    commitEdit();
    updateValueLabels();
    repaint();
}

void EQWindow::EQContent::refreshFromSettings()
{
    const auto& song = project();
    const EqSettings* record = nullptr;
    if (targetIndex < 0)
        record = &song.masterEq;
    else if (const int track = trackTarget(); track >= 0)
        record = &std::as_const (song.tracks)[(size_t) track].eq;
    if (record == nullptr)
        return;

    auto settings = *record;
    powerButton.setToggleState (settings.eqEnabled, juce::dontSendNotification);
    powerButton.setButtonText (eqPowerText (settings.eqEnabled));
    const auto fields = eqBandFields (settings);
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].enableToggle.setToggleState (*fields[b].enabled, juce::dontSendNotification);
        bands[b].gainSlider.setValue (*fields[b].gain, juce::dontSendNotification);
        bands[b].frequencySlider.setValue (*fields[b].frequency, juce::dontSendNotification);
        bands[b].qSlider.setValue (*fields[b].q, juce::dontSendNotification);
    }
    updateValueLabels();
    repaint();
}

void EQWindow::EQContent::commitEdit()
{
    auto& song = project();
    const int track = trackTarget();
    if (targetIndex >= 0 && track < 0)
        return;

    const EqSettings before = track >= 0 ? std::as_const (song.tracks)[(size_t) track].eq : song.masterEq;
    auto after = before;
    after.eqEnabled = powerButton.getToggleState();
    powerButton.setButtonText (eqPowerText (after.eqEnabled));
    const auto fields = eqBandFields (after);
    for (size_t b = 0; b < bands.size(); ++b)
    {
        *fields[b].enabled = bands[b].enableToggle.getToggleState();
        *fields[b].gain = (float) bands[b].gainSlider.getValue();
        *fields[b].frequency = (float) bands[b].frequencySlider.getValue();
        *fields[b].q = (float) bands[b].qSlider.getValue();
    }

    const bool changed = tracker.registerChange (song, before.toVar(), after.toVar(), "change EQ");

    if (track >= 0)
    {
        song.tracks[(size_t) track].eq = after;
        engine().modifyTrackProcessor (track, [&after] (TrackProcessor& processor) { processor.setEqSettings (after); });
    }
    else
    {
        song.masterEq = after;
        engine().setMasterEqLive (after);
    }

    if (changed)
        notifyEffectsChanged();
}

void EQWindow::EQContent::updateValueLabels()
{
    for (auto& band : bands)
    {
        band.gainLabel.setText (gainText (band.gainSlider.getValue()), juce::dontSendNotification);
        band.frequencyLabel.setText (frequencyText (band.frequencySlider.getValue()), juce::dontSendNotification);
        band.qLabel.setText (qText (band.qSlider.getValue()), juce::dontSendNotification);
    }
}

void EQWindow::EQContent::resetToDefaults()
{
    auto& song = project();
    const int track = trackTarget();
    if (targetIndex >= 0 && track < 0)
        return;

    song.beginUndoableEdit ("reset masterEq");
    EqSettings defaults; // every band on at 100, 1000 and 8000 Hz, 0 dB, Q 0.707; the EQ off
    defaults.eqEnabled = false;
    if (track >= 0)
        song.tracks[(size_t) track].eq = defaults;
    else
        song.masterEq = defaults;

    refreshFromSettings();
    commitEdit();
    notifyProjectChanged();
}

void EQWindow::EQContent::applyPreset (int presetIndex)
{
    if (! juce::isPositiveAndBelow (presetIndex, 4))
        return;
    const auto& preset = eqPresets[presetIndex];
    for (size_t b = 0; b < bands.size(); ++b)
    {
        bands[b].gainSlider.setValue (preset.gains[b], juce::dontSendNotification);
        bands[b].frequencySlider.setValue (preset.frequencies[b], juce::dontSendNotification);
    }
    commitEdit();
    updateValueLabels();
    repaint();
}

juce::String EQWindow::EQContent::gainText (double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
}

juce::String EQWindow::EQContent::frequencyText (double value)
{
    if (value >= 1000.0)
        return juce::String (value / 1000.0, 1) + "k";
    return juce::String ((int) value);
}

juce::String EQWindow::EQContent::qText (double value)
{
    return juce::String (value, 2);
}

//==============================================================================
void EQWindow::EQContent::resized()
{
    const int w = getWidth();
    const int colW = (w - EffectEditorLook::sideBarWidth) / 3;
    powerButton.setBounds (12, 8, 116, 30);
    std::array<juce::TextButton*, 4> presetPointers { &presetButtons[0], &presetButtons[1], &presetButtons[2], &presetButtons[3] };
    EffectEditorLook::layoutPresetButtons (presetPointers.data(), w, true);
    EffectEditorLook::layoutApplyAndReset (applyButton, resetButton, w);

    const int captionWidth = eqCaptionWidth (colW);
    for (int b = 0; b < 3; ++b)
    {
        auto& band = bands[(size_t) b];
        const int colX = b * colW;
        band.enableToggle.setBounds (colX + 4, 280, 22, 22);
        juce::Slider* sliders[3] = { &band.gainSlider, &band.frequencySlider, &band.qSlider };
        juce::Label* labels[3] = { &band.gainLabel, &band.frequencyLabel, &band.qLabel };
        for (int r = 0; r < 3; ++r)
        {
            const int y = 318 + 47 * r;
            sliders[r]->setBounds (colX + captionWidth + 8, y, colW - captionWidth - 16, 18);
            labels[r]->setBounds (colX + captionWidth + 8, y + 18, colW - captionWidth - 16, 22);
        }
    }
}

void EQWindow::EQContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int plotW = w - EffectEditorLook::sideBarWidth;
    const int colW = plotW / 3;
    const auto gridColour = juce::Colour (0xff1e1e28);
    const auto axisText = juce::Colour (0xff8a8a90);

    EffectEditorLook::paintBackground (g, w, h);
    EffectEditorLook::paintSideBar (g, w, h, uiText ("\xe2\x9a\x99 Kallo Presets", nullptr));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff101014), 0.0f, (float) eqPlotTop, juce::Colour (0xff161618), 0.0f,
                                             (float) eqPlotBottom, false));
    g.fillRect (0, eqPlotTop, plotW, eqPlotHeight);

    g.setColour (juce::Colour (0xff3c3c44));
    g.setFont (localizedUiFont (10.0f));
    EffectEditorLook::drawCaption (g, uiText ("FREQUENCY RESPONSE", "周波数特性"), { 6, 50, plotW - 12, 14 }, juce::Justification::centredLeft);

    g.setFont (localizedUiFont (11.0f));
    for (const int level : { -12, -6, 0, 6, 12 })
    {
        const int y = (int) eqLevelY ((float) level);
        g.setColour (level == 0 ? juce::Colour (0xff2d3a4e) : gridColour);
        g.drawHorizontalLine (y, 2.0f, (float) (plotW - 2));
        g.setColour (axisText);
        EffectEditorLook::drawCaption (g, juce::String (level) + uiText (" dB", " dB"), { 4, y - 9, 46, 16 }, juce::Justification::centredLeft);
    }

    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const int x = (int) eqFrequencyX ((float) f, plotW);
        g.setColour (gridColour);
        g.drawVerticalLine (x, (float) eqPlotTop, (float) eqPlotBottom);
        g.setColour (axisText);
        EffectEditorLook::drawCaption (g, f < 1000 ? juce::String (f) : juce::String (f / 1000) + "k", { x - 14, 260, 28, 14 }, juce::Justification::centred);
    }

    // Curves follow the band toggles and sliders; the power button does not hide them.
    std::vector<float> total ((size_t) juce::jmax (0, plotW), 0.0f);
    for (int b = 0; b < 3; ++b)
    {
        const auto& band = bands[(size_t) b];
        if (! band.enableToggle.getToggleState())
            continue;
        const auto f0 = (float) band.frequencySlider.getValue();
        const auto gain = (float) band.gainSlider.getValue();
        const auto q = (float) band.qSlider.getValue();
        juce::Path curve;
        for (int i = 0; i < plotW; ++i)
        {
            const auto dB = eqBandResponseDb (b, f0, eqColumnFrequency (i, plotW), gain, q);
            total[(size_t) i] += dB;
            const juce::Point<float> point ((float) i, eqLevelY (dB));
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        g.setColour (bandColours[(size_t) b].withAlpha (0.5f));
        g.strokePath (curve, juce::PathStrokeType (1.2f));
    }

    if (plotW > 0)
    {
        juce::Path combined;
        for (int i = 0; i < plotW; ++i)
        {
            const juce::Point<float> point ((float) i, eqLevelY (total[(size_t) i]));
            if (i == 0)
                combined.startNewSubPath (point);
            else
                combined.lineTo (point);
        }
        auto area = combined;
        area.lineTo ((float) (plotW - 1), (float) eqPlotBottom);
        area.lineTo (0.0f, (float) eqPlotBottom);
        area.closeSubPath();
        g.setColour (juce::Colour (0xff4a90d9).withAlpha (0.1f));
        g.fillPath (area);
        g.setColour (juce::Colour (0xff6ab4f0));
        g.strokePath (combined, juce::PathStrokeType (2.2f));
    }

    g.setColour (juce::Colour (0xff2c2c34));
    g.drawRect (0, eqPlotTop, plotW, eqPlotHeight, 1);

    g.setColour (juce::Colour (0xff222228));
    g.drawVerticalLine (colW, (float) eqPlotBottom, (float) h);
    g.drawVerticalLine (2 * colW, (float) eqPlotBottom, (float) h);

    const int captionWidth = eqCaptionWidth (colW);
    for (int b = 0; b < 3; ++b)
    {
        const int colX = b * colW;
        const auto colour = bandColours[(size_t) b];
        g.setColour (juce::Colour (0xff121216));
        g.fillRect (colX, eqPlotBottom, colW, 30);
        g.setColour (colour.withAlpha (0.15f));
        g.fillRect (colX, eqPlotBottom, colW, 30);
        g.setColour (colour);
        g.setFont (localizedUiFont (13.0f, juce::Font::bold));
        EffectEditorLook::drawCaption (g, eqBandName (b), { colX, eqPlotBottom, colW, 30 }, juce::Justification::centred);

        g.setColour (juce::Colour (0xff7a7a82));
        g.setFont (eqRowCaptionFont());
        for (int r = 0; r < 3; ++r)
            EffectEditorLook::drawCaption (g, eqRowCaption (r), { colX + 8, 318 + 47 * r, captionWidth, 40 }, juce::Justification::centredLeft);
    }
}
