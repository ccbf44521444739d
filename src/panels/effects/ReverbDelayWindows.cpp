#include "panels/effects/ReverbDelayWindows.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
struct EffectSliderRange
{
    double minimum, maximum, defaultValue;
};

constexpr EffectSliderRange reverbRanges[4] = { { 0.0, 1.0, 0.5 }, { 0.0, 1.0, 0.5 }, { 0.0, 1.0, 1.0 }, { 0.0, 1.0, 0.3 } };
constexpr EffectSliderRange delayRanges[3] = { { 1.0, 2000.0, 250.0 }, { 0.0, 0.95, 0.35 }, { 0.0, 1.0, 0.3 } };

struct ReverbPreset
{
    const char* name;
    double values[4];
};
constexpr ReverbPreset reverbPresets[4] = {
    { "Room", { 0.3, 0.7, 0.6, 0.2 } },
    { "Hall", { 0.7, 0.4, 1.0, 0.3 } },
    { "Plate", { 0.5, 0.6, 0.8, 0.35 } },
    { "Cathedral", { 0.95, 0.2, 1.0, 0.45 } },
};

struct DelayPreset
{
    const char* name;
    double values[3];
};
constexpr DelayPreset delayPresets[4] = {
    { "Short", { 80.0, 0.2, 0.25 } },
    { "Medium", { 250.0, 0.35, 0.3 } },
    { "Long", { 500.0, 0.5, 0.35 } },
    { "Slapback", { 50.0, 0.1, 0.4 } },
};

const juce::Colour reverbColour { 0xff5a8fd8 };
const juce::Colour delayColour { 0xffc9c9cd };

std::array<float*, 4> reverbFields (ReverbSettings& s) { return { &s.roomSize, &s.damping, &s.width, &s.mix }; }
std::array<float*, 3> delayFields (DelaySettings& s) { return { &s.timeMs, &s.feedback, &s.mix }; }

juce::String effectPercentText (const juce::String& prefix, const juce::Slider& slider)
{
    return prefix + juce::String (EffectEditorLook::truncatedPercent (slider.getValue())) + "%";
}

// The captions over the sliders, one row at y = 50 across the width left of the side bar: each in
// an equal share of it, so that the longer captions of other languages stay whole.
void paintCaptionRow (juce::Graphics& g, int w, const juce::String* captions, int count)
{
    g.setColour (juce::Colour (0xff8a8a90));
    g.setFont (localizedUiFont (11.0f));
    const int share = (w - EffectEditorLook::sideBarWidth) / count;
    for (int i = 0; i < count; ++i)
        EffectEditorLook::drawCaption (g, captions[i], { i * share + 4, 50, share - 8, 14 }, juce::Justification::centred);
}

template <size_t N>
void layoutEffectControls (int w, juce::ToggleButton& power, int powerWidth, std::array<juce::Slider, N>& sliders, std::array<juce::Label, N>& labels,
                     std::array<juce::TextButton, 4>& presets, juce::TextButton& reset)
{
    // At least the English width; wider up to the side bar where the window is, for longer captions.
    power.setBounds (12, 8, juce::jmax (powerWidth, w - EffectEditorLook::sideBarWidth - 24), 30);
    std::array<juce::TextButton*, 4> pointers { &presets[0], &presets[1], &presets[2], &presets[3] };
    EffectEditorLook::layoutPresetButtons (pointers.data(), w, false);
    reset.setBounds (w - 152, 230, 144, 30);
    for (int k = 0; k < (int) N; ++k)
    {
        const int y = 86 + 44 * k;
        sliders[(size_t) k].setBounds (8, y - 20, w - 176, 20);
        labels[(size_t) k].setBounds (8, y, w - 176, 20);
    }
}

// What tells the reverb from the delay in the shared content.
template <typename Settings> struct TimeEffect;

template <> struct TimeEffect<ReverbSettings>
{
    static juce::String powerCaption() { return uiText ("REVERB ON", "リバーブ オン"); }
    static constexpr const char* changeStep = "change reverb";
    static constexpr const char* resetStep = "reset reverb";
    static constexpr const EffectSliderRange* ranges = reverbRanges;
    static constexpr const ReverbPreset* presets = reverbPresets;
    static juce::Colour colour() { return reverbColour; }
    static ReverbSettings Track::*record() { return &Track::reverb; }
    static std::array<float*, 4> fields (ReverbSettings& s) { return reverbFields (s); }
    static juce::String powerText (bool on) { return on ? uiText ("Reverb On", "リバーブ オン") : uiText ("Reverb Off", "リバーブ オフ"); }
    static void push (TrackProcessor& processor, const ReverbSettings& s) { processor.setReverbSettings (s); }
};

template <> struct TimeEffect<DelaySettings>
{
    static juce::String powerCaption() { return uiText ("DELAY ON", "ディレイ オン"); }
    static constexpr const char* changeStep = "change delay";
    static constexpr const char* resetStep = "reset delay";
    static constexpr const EffectSliderRange* ranges = delayRanges;
    static constexpr const DelayPreset* presets = delayPresets;
    static juce::Colour colour() { return delayColour; }
    static DelaySettings Track::*record() { return &Track::delay; }
    static std::array<float*, 3> fields (DelaySettings& s) { return delayFields (s); }
    static juce::String powerText (bool on) { return on ? uiText ("Delay On", "ディレイ オン") : uiText ("Delay Off", "ディレイ オフ"); }
    static void push (TrackProcessor& processor, const DelaySettings& s) { processor.setDelaySettings (s); }
};

} // namespace

//==============================================================================
ReverbWindow::ReverbWindow (MainComponent& main, int trackIndex, bool addToDesktop)
    : juce::DocumentWindow (uiText ("REVERB", "リバーブ"), juce::Colour (0xff141416), juce::DocumentWindow::closeButton, false)
{
    EffectEditorLook::setUpWindow (*this, new ReverbContent (main, trackIndex), 600, 350, addToDesktop);
}

ReverbWindow::~ReverbWindow() = default;

void ReverbWindow::closeButtonPressed() { setVisible (false); }

void ReverbWindow::refreshContent()
{
    if (auto* content = dynamic_cast<ReverbContent*> (getContentComponent()))
        content->refreshFromSettings();
}

DelayWindow::DelayWindow (MainComponent& main, int trackIndex, bool addToDesktop)
    : juce::DocumentWindow (uiText ("DELAY", "ディレイ"), juce::Colour (0xff141416), juce::DocumentWindow::closeButton, false)
{
    EffectEditorLook::setUpWindow (*this, new DelayContent (main, trackIndex), 550, 320, addToDesktop);
}

DelayWindow::~DelayWindow() = default;

void DelayWindow::closeButtonPressed() { setVisible (false); }

void DelayWindow::refreshContent()
{
    if (auto* content = dynamic_cast<DelayContent*> (getContentComponent()))
        content->refreshFromSettings();
}

//==============================================================================
template <typename Settings, size_t N>
TrackTimeEffectContent<Settings, N>::TrackTimeEffectContent (MainComponent& main, int index) : EffectEditorContent (main, index)
{
    using Effect = TimeEffect<Settings>;
    addAndMakeVisible (powerToggle);
    for (auto& slider : sliders)
        addAndMakeVisible (slider);
    for (auto& label : valueLabels)
        addAndMakeVisible (label);
    for (int i = 0; i < 4; ++i)
    {
        auto& button = presetButtons[(size_t) i];
        addAndMakeVisible (button);
        EffectEditorLook::stylePresetButton (button);
        button.setButtonText (uiText (Effect::presets[i].name, nullptr));
        button.onClick = [this, i] { applyPreset (i); };
    }
    addAndMakeVisible (resetButton);

    resetButton.setButtonText (uiText ("RESET", "リセット"));
    EffectEditorLook::styleResetButton (resetButton);
    powerToggle.setButtonText (Effect::powerCaption());
    EffectEditorLook::stylePowerToggle (powerToggle);
    for (size_t k = 0; k < N; ++k)
    {
        const auto& range = Effect::ranges[k];
        EffectEditorLook::styleEffectSlider (sliders[k], range.minimum, range.maximum, range.defaultValue, Effect::colour());
        EffectEditorLook::styleEffectValueLabel (valueLabels[k]);
    }

    powerToggle.onClick = [this] { commitEdit(); };
    resetButton.onClick = [this] { resetToDefaults(); };
    for (auto& slider : sliders)
    {
        slider.onValueChange = [this]
        {
            updateValueLabels();
            commitEdit();
            repaint();
        };
        tracker.groupGesturesOf (slider);
    }
}

template <typename Settings, size_t N>
void TrackTimeEffectContent<Settings, N>::refreshFromSettings()
{
    using Effect = TimeEffect<Settings>;
    const int track = trackTarget();
    if (track < 0)
        return;
    auto settings = std::as_const (project().tracks)[(size_t) track].*Effect::record();
    powerToggle.setToggleState (settings.enabled, juce::dontSendNotification);
    powerToggle.setButtonText (Effect::powerText (settings.enabled));
    const auto values = Effect::fields (settings);
    for (size_t k = 0; k < N; ++k)
        sliders[k].setValue (*values[k], juce::dontSendNotification);
    updateValueLabels();
    repaint();
}

template <typename Settings, size_t N>
void TrackTimeEffectContent<Settings, N>::commitEdit()
{
    using Effect = TimeEffect<Settings>;
    const int track = trackTarget();
    if (track < 0)
        return;
    auto& song = project();
    const auto before = std::as_const (song.tracks)[(size_t) track].*Effect::record();
    auto after = before; // keeps the preset text
    after.enabled = powerToggle.getToggleState();
    powerToggle.setButtonText (Effect::powerText (after.enabled));
    const auto values = Effect::fields (after);
    for (size_t k = 0; k < N; ++k)
        *values[k] = (float) sliders[k].getValue();

    const bool changed = tracker.registerChange (song, before.toVar(), after.toVar(), Effect::changeStep);
    song.tracks[(size_t) track].*Effect::record() = after;
    engine().modifyTrackProcessor (track, [&after] (TrackProcessor& processor) { Effect::push (processor, after); });
    if (changed)
        notifyEffectsChanged();
}

template <typename Settings, size_t N>
void TrackTimeEffectContent<Settings, N>::resetToDefaults()
{
    using Effect = TimeEffect<Settings>;
    const int track = trackTarget();
    if (track < 0)
        return;
    auto& song = project();
    song.beginUndoableEdit (Effect::resetStep);
    song.tracks[(size_t) track].*Effect::record() = Settings {}; // off, the defaults, no preset text
    refreshFromSettings();
    commitEdit();
    notifyProjectChanged();
}

template <typename Settings, size_t N>
void TrackTimeEffectContent<Settings, N>::applyPreset (int presetIndex)
{
    if (! juce::isPositiveAndBelow (presetIndex, 4))
        return;
    for (size_t k = 0; k < N; ++k)
        sliders[k].setValue (TimeEffect<Settings>::presets[presetIndex].values[k], juce::dontSendNotification);
    commitEdit();
    updateValueLabels();
    repaint();
}

template class TrackTimeEffectContent<ReverbSettings, 4>;
template class TrackTimeEffectContent<DelaySettings, 3>;

ReverbWindow::ReverbContent::ReverbContent (MainComponent& main, int index) : TrackTimeEffectContent (main, index)
{
    refreshFromSettings();
    setSize (600, 350);
}

ReverbWindow::ReverbContent::~ReverbContent() = default;

void ReverbWindow::ReverbContent::updateValueLabels()
{
    valueLabels[roomSize].setText (effectPercentText (uiText ("Room ", "ルーム "), sliders[roomSize]), juce::dontSendNotification);
    valueLabels[damping].setText (effectPercentText (uiText ("Damp ", "ダンプ "), sliders[damping]), juce::dontSendNotification);
    valueLabels[width].setText (effectPercentText (uiText ("Width ", "幅 "), sliders[width]), juce::dontSendNotification);
    valueLabels[mix].setText (effectPercentText (uiText ("Mix ", "ミックス "), sliders[mix]), juce::dontSendNotification);
}

void ReverbWindow::ReverbContent::resized()
{
    layoutEffectControls (getWidth(), powerToggle, 160, sliders, valueLabels, presetButtons, resetButton);
}

void ReverbWindow::ReverbContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    EffectEditorLook::paintBackground (g, w, h);
    EffectEditorLook::paintHeaderStrip (g, w);
    EffectEditorLook::paintSideBar (g, w, h, uiText ("\xe2\x9a\x99 Presets", nullptr));

    const juce::String captions[4] = { uiText ("Room Size", "ルームサイズ"), uiText ("Damping", "ダンピング"), uiText ("Width", "幅"),
                                       uiText ("Mix", "ミックス") };
    paintCaptionRow (g, w, captions, 4);
}

//==============================================================================
DelayWindow::DelayContent::DelayContent (MainComponent& main, int index) : TrackTimeEffectContent (main, index)
{
    refreshFromSettings();
    setSize (550, 320);
}

DelayWindow::DelayContent::~DelayContent() = default;

juce::String DelayWindow::DelayContent::timeText (double milliseconds)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::setprecision (6) << milliseconds;
    return juce::String (out.str()) + uiText (" ms", " ms");
}

void DelayWindow::DelayContent::updateValueLabels()
{
    valueLabels[time].setText (timeText (sliders[time].getValue()), juce::dontSendNotification);
    valueLabels[feedback].setText (effectPercentText (uiText ("FB ", nullptr), sliders[feedback]), juce::dontSendNotification);
    valueLabels[mix].setText (effectPercentText (uiText ("Mix ", "ミックス "), sliders[mix]), juce::dontSendNotification);
}

void DelayWindow::DelayContent::resized()
{
    layoutEffectControls (getWidth(), powerToggle, 150, sliders, valueLabels, presetButtons, resetButton);
}

void DelayWindow::DelayContent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    EffectEditorLook::paintBackground (g, w, h);
    EffectEditorLook::paintHeaderStrip (g, w);
    EffectEditorLook::paintSideBar (g, w, h, uiText ("\xe2\x9a\x99 Presets", nullptr));

    const juce::String captions[3] = { uiText ("Time", "タイム"), uiText ("Feedback", "フィードバック"), uiText ("Mix", "ミックス") };
    paintCaptionRow (g, w, captions, 3);
}
