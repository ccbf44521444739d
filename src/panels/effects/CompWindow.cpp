#include "panels/effects/CompWindow.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
struct CompPreset
{
    const char* name;
    double values[5]; // threshold, ratio, attack, release, make-up gain
};

constexpr CompPreset compPresets[4] = {
    { "Vocal Glue", { -24.0, 3.0, 10.0, 120.0, 2.0 } },
    { "Drum Punch", { -18.0, 6.0, 5.0, 50.0, 3.0 } },
    { "Mix Bus Enhance", { -12.0, 2.0, 20.0, 150.0, 1.0 } },
    { "Parallel Crush", { -30.0, 10.0, 1.0, 30.0, 6.0 } },
};

struct CompRange
{
    double minimum, maximum, defaultValue;
};
constexpr CompRange compRanges[5] = { { -60.0, 0.0, -24.0 }, { 1.0, 20.0, 4.0 }, { 0.1, 200.0, 10.0 }, { 10.0, 2000.0, 100.0 }, { -12.0, 24.0, 0.0 } };

constexpr int compBoxTop = 54, compBoxHeight = 180, compBoxBottom = compBoxTop + compBoxHeight;
const juce::Colour compAccent { 0xff9a6fd8 };

std::array<float*, 5> compFields (CompressorSettings& s)
{
    return { &s.thresholdDb, &s.ratio, &s.attackMs, &s.releaseMs, &s.makeupGainDb };
}

juce::String compPowerText (bool on) { return on ? uiText ("Compressor On", "コンプレッサー オン") : uiText ("Compressor Off", "コンプレッサー オフ"); }
} // namespace

//==============================================================================
CompWindow::CompWindow (MainComponent& main, int trackIndex, bool addToDesktop)
    : juce::DocumentWindow ("PRO-COMP", juce::Colour (0xff141416), juce::DocumentWindow::closeButton, false)
{
    EffectEditorLook::setUpWindow (*this, new CompContent (main, trackIndex), 700, 450, addToDesktop);
}

CompWindow::~CompWindow() = default;

void CompWindow::closeButtonPressed() { setVisible (false); }

void CompWindow::refreshContent()
{
    if (auto* content = dynamic_cast<CompContent*> (getContentComponent()))
        content->refreshFromSettings();
}

//==============================================================================
CompWindow::CompContent::CompContent (MainComponent& main, int index) : EffectEditorContent (main, index)
{
    addAndMakeVisible (powerToggle);
    for (auto& slider : sliders)
        addAndMakeVisible (slider);
    for (auto& label : valueLabels)
        addAndMakeVisible (label);
    for (auto& button : presetButtons)
        addAndMakeVisible (button);
    addAndMakeVisible (applyButton);
    addAndMakeVisible (resetButton);

    resetButton.setButtonText (uiText ("RESET", "リセット"));
    applyButton.setButtonText (uiText ("APPLY", "適用"));
    for (int i = 0; i < 4; ++i)
    {
        auto& button = presetButtons[(size_t) i];
        button.setButtonText (uiText (compPresets[i].name, nullptr));
        EffectEditorLook::stylePresetButton (button);
        button.onClick = [this, i] { applyPreset (i); };
    }
    EffectEditorLook::styleApplyButton (applyButton, compAccent);
    EffectEditorLook::styleResetButton (resetButton);

    powerToggle.setButtonText (uiText ("COMP ON", "コンプ オン"));
    EffectEditorLook::stylePowerToggle (powerToggle);
    powerToggle.onClick = [this] { commitEdit(); };
    applyButton.onClick = [this] { commitEdit(); repaint(); };
    resetButton.onClick = [this] { resetToDefaults(); };

    for (size_t k = 0; k < sliders.size(); ++k)
    {
        auto& slider = sliders[k];
        EffectEditorLook::styleEffectSlider (slider, compRanges[k].minimum, compRanges[k].maximum, compRanges[k].defaultValue, compAccent);
        EffectEditorLook::styleEffectValueLabel (valueLabels[k]);
        slider.onValueChange = [this]
        {
            updateValueLabels();
            commitEdit();
            repaint();
        };
        tracker.groupGesturesOf (slider);
    }

    refreshFromSettings();
    startTimer (30);
    setSize (700, 450);
}

CompWindow::CompContent::~CompContent() { stopTimer(); }

void CompWindow::CompContent::refreshFromSettings()
{
    const auto& song = project();
    const CompressorSettings* record = nullptr;
    if (targetIndex < 0)
        record = &song.masterComp;
    else if (const int track = trackTarget(); track >= 0)
        record = &std::as_const (song.tracks)[(size_t) track].comp;
    if (record == nullptr)
        return;

    auto settings = *record;
    powerToggle.setToggleState (settings.enabled, juce::dontSendNotification);
    powerToggle.setButtonText (compPowerText (settings.enabled));
    const auto values = compFields (settings);
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k].setValue (*values[k], juce::dontSendNotification);
    updateValueLabels();
    repaint();
}

void CompWindow::CompContent::commitEdit()
{
    auto& song = project();
    const int track = trackTarget();
    if (targetIndex >= 0 && track < 0)
        return;

    const CompressorSettings before = track >= 0 ? std::as_const (song.tracks)[(size_t) track].comp : song.masterComp;
    auto after = before;
    after.enabled = powerToggle.getToggleState();
    powerToggle.setButtonText (compPowerText (after.enabled));
    const auto values = compFields (after);
    for (size_t k = 0; k < sliders.size(); ++k)
        *values[k] = (float) sliders[k].getValue();

    const bool changed = tracker.registerChange (song, before.toVar(), after.toVar(), "change compressor");

    if (track >= 0)
    {
        song.tracks[(size_t) track].comp = after;
        engine().modifyTrackProcessor (track, [&after] (TrackProcessor& processor) { processor.setCompressorSettings (after); });
    }
    else
    {
        song.masterComp = after;
        engine().setMasterCompressorLive (after);
    }

    if (changed)
        notifyEffectsChanged();
}

juce::String CompWindow::CompContent::decibelText (double value)
{
    return (value >= 0.0 ? "+" : "") + juce::String (value, 1) + uiText (" dB", " dB");
}

void CompWindow::CompContent::updateValueLabels()
{
    const juce::String texts[5] = {
        decibelText (sliders[threshold].getValue()),
        juce::String (sliders[ratio].getValue(), 1) + ":1",
        juce::String (sliders[attack].getValue(), 1) + uiText (" ms", " ms"),
        juce::String (sliders[release].getValue(), 1) + uiText (" ms", " ms"),
        decibelText (sliders[makeup].getValue()),
    };
    for (size_t k = 0; k < valueLabels.size(); ++k)
        valueLabels[k].setText (texts[k], juce::dontSendNotification);
}

void CompWindow::CompContent::resetToDefaults()
{
    auto& song = project();
    const int track = trackTarget();
    if (targetIndex >= 0 && track < 0)
        return;

    song.beginUndoableEdit ("reset masterComp");
    CompressorSettings defaults; // off, -24 dB, 4:1, 10 ms, 100 ms, 0 dB
    defaults.enabled = false;
    if (track >= 0)
        song.tracks[(size_t) track].comp = defaults;
    else
        song.masterComp = defaults;

    refreshFromSettings();
    commitEdit();
    notifyProjectChanged();
}

void CompWindow::CompContent::applyPreset (int presetIndex)
{
    if (! juce::isPositiveAndBelow (presetIndex, 4))
        return;
    for (size_t k = 0; k < sliders.size(); ++k)
        sliders[k].setValue (compPresets[presetIndex].values[k], juce::dontSendNotification);
    commitEdit();
    updateValueLabels();
    repaint();
}

//==============================================================================
float CompWindow::CompContent::readGainReductionDb() const
{
    if (targetIndex < 0)
        return engine().getMasterGainReductionDb();
    if (auto* processor = engine().getTrackProcessor (trackTarget()))
        return processor->gainReductionDb.load (std::memory_order_relaxed);
    return 0.0f;
}

bool CompWindow::CompContent::showGainReduction (float dB)
{
    if (! (std::abs (dB - shownGainReductionDb) > 0.05f))
        return false;
    shownGainReductionDb = dB;
    repaint();
    return true;
}

void CompWindow::CompContent::timerCallback() { showGainReduction (readGainReductionDb()); }

int CompWindow::CompContent::gainReductionBarHeight (float dB)
{
    const float v = dB / 35.0f;
    if (! (v >= 0.0f))
        return 0;
    return (int) (juce::jmin (v, 1.0f) * (float) compBoxHeight);
}

float CompWindow::CompContent::transferCurveY (int i, int cw, float thresholdDb, float ratio)
{
    const float input = (float) i / (float) cw * 60.0f - 60.0f;
    const float output = input <= thresholdDb ? input : thresholdDb + (input - thresholdDb) / ratio;
    return (float) compBoxBottom - (output + 60.0f) / 60.0f * (float) compBoxHeight;
}

//==============================================================================
CompWindow::CompContent::ParameterRow CompWindow::CompContent::parameterRow (int width, int k)
{
    // One row per parameter under the curve box, caption | slider | value, left of the side bar:
    // the five rows end at 406, inside the 424-high content of the 450-high window.
    juce::Rectangle<int> row (8, 250 + 34 * k, juce::jmax (0, width - EffectEditorLook::sideBarWidth - 16), 20);
    ParameterRow parts;
    parts.caption = row.removeFromLeft (100);
    parts.value = row.removeFromRight (92);
    row.removeFromRight (6);
    row.removeFromLeft (4);
    parts.slider = row;
    return parts;
}

void CompWindow::CompContent::resized()
{
    const int w = getWidth();
    powerToggle.setBounds (12, 8, juce::jmax (190, w - EffectEditorLook::sideBarWidth - 24), 30);
    std::array<juce::TextButton*, 4> presetPointers { &presetButtons[0], &presetButtons[1], &presetButtons[2], &presetButtons[3] };
    EffectEditorLook::layoutPresetButtons (presetPointers.data(), w, true);
    EffectEditorLook::layoutApplyAndReset (applyButton, resetButton, w);
    for (int k = 0; k < 5; ++k)
    {
        const auto row = parameterRow (w, k);
        sliders[(size_t) k].setBounds (row.slider);
        valueLabels[(size_t) k].setBounds (row.value);
    }
    updateValueLabels();
}

void CompWindow::CompContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto frame = juce::Colour (0xff2c2c34);
    const auto box = juce::Colour (0xff101014);
    const auto grid = juce::Colour (0xff1e1e28);
    const auto scaleText = juce::Colour (0xff8a8a90);
    const auto marker = juce::Colour (0xffff6644);

    EffectEditorLook::paintBackground (g, w, h);
    EffectEditorLook::paintHeaderStrip (g, w);
    EffectEditorLook::paintSideBar (g, w, h, uiText ("\xe2\x9a\x99 Kallo Presets", nullptr));

    // Gain-reduction meter.
    g.setColour (box);
    g.fillRect (8, compBoxTop, 60, compBoxHeight);
    g.setColour (frame);
    g.drawRect (8, compBoxTop, 60, compBoxHeight, 1);
    g.setFont (localizedUiFont (9.0f));
    for (int level = 0; level >= -35; level -= 5)
    {
        const int y = compBoxTop + (int) ((float) std::abs (level) / 35.0f * (float) compBoxHeight);
        g.setColour (scaleText);
        EffectEditorLook::drawCaption (g, juce::String (level), { 10, y - 6, 20, 12 }, juce::Justification::centredLeft);
        g.setColour (grid);
        g.drawHorizontalLine (y, 30.0f, 66.0f);
    }
    const int barHeight = gainReductionBarHeight (shownGainReductionDb);
    if (barHeight > 0)
    {
        g.setColour (marker);
        g.fillRect (32, compBoxBottom - barHeight, 14, barHeight);
    }

    // Transfer curve box.
    const int cw = w - 240;
    g.setColour (box);
    g.fillRect (70, compBoxTop, cw, compBoxHeight);
    g.setColour (frame);
    g.drawRect (70, compBoxTop, cw, compBoxHeight, 1);
    g.setColour (juce::Colour (0xff3c3c44));
    g.setFont (localizedUiFont (10.0f));
    EffectEditorLook::drawCaption (g, uiText ("COMPRESSION CURVE", "圧縮カーブ"), { 74, 58, cw - 8, 14 }, juce::Justification::centredLeft);

    g.setColour (grid);
    for (int k = 1; k <= 3; ++k)
        g.drawVerticalLine (70 + (k * cw) / 4, (float) compBoxTop, (float) compBoxBottom);
    for (const int y : { 99, 144, 189 })
        g.drawHorizontalLine (y, 70.0f, (float) (70 + cw));

    g.setColour (frame);
    g.drawLine (70.0f, (float) compBoxBottom, (float) (70 + cw), (float) compBoxTop, 1.0f);

    const auto thresholdDb = (float) sliders[threshold].getValue();
    const auto ratioValue = (float) sliders[ratio].getValue();
    if (cw > 0)
    {
        juce::Path curve;
        for (int i = 0; i < cw; ++i)
        {
            const juce::Point<float> point ((float) (70 + i), transferCurveY (i, cw, thresholdDb, ratioValue));
            if (i == 0)
                curve.startNewSubPath (point);
            else
                curve.lineTo (point);
        }
        auto area = curve;
        area.lineTo ((float) (70 + cw), (float) compBoxBottom);
        area.lineTo (70.0f, (float) compBoxBottom);
        area.closeSubPath();
        g.setColour (compAccent.withAlpha (0.08f));
        g.fillPath (area);
        g.setColour (compAccent);
        g.strokePath (curve, juce::PathStrokeType (2.0f));
    }

    const float markerX = (thresholdDb + 60.0f) / 60.0f * (float) cw + 70.0f;
    g.setColour (marker.withAlpha (0.4f));
    g.drawLine (markerX, (float) compBoxTop, markerX, (float) compBoxBottom);

    g.setColour (scaleText);
    g.setFont (localizedUiFont (9.0f));
    // The axis captions take the box's width: some languages need more than the English 60 and 30.
    EffectEditorLook::drawCaption (g, uiText ("INPUT (dB)", "入力 (dB)"), { 74, 220, cw - 8, 12 }, juce::Justification::centredLeft);
    EffectEditorLook::drawCaption (g, uiText ("OUT", "出力"), { 74, 70, cw - 8, 12 }, juce::Justification::centredLeft);

    g.setColour (juce::Colour (0xff585860));
    g.setFont (localizedUiFont (11.0f, juce::Font::bold));
    const juce::String captions[5] = { uiText ("THRESHOLD", "スレッショルド"), uiText ("RATIO", "レシオ"), uiText ("ATTACK", "アタック"),
                                       uiText ("RELEASE", "リリース"), uiText ("GAIN", "ゲイン") };
    for (int k = 0; k < 5; ++k)
        EffectEditorLook::drawCaption (g, captions[k], parameterRow (w, k).caption, juce::Justification::centredLeft);
}
