#include "panels/MixerDrawing.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

namespace
{
const float faderTopDb = 20.0f * std::log10 (2.0f);
constexpr float faderBottomDb = -30.0f;
constexpr float silenceFraction = 0.015f;
} // namespace

juce::String gainToDecibelText (float gain)
{
    if (! (gain > 0.0f))
        return juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));

    auto db = std::round (std::max (20.0f * std::log10 (gain), -100.0f) * 10.0f) / 10.0f;
    if (db == 0.0f)
        db = 0.0f; // no "-0.0"
    return juce::String (db, 1);
}

float gainToMeterFraction (float gain)
{
    if (! (gain > 0.0f))
        return 0.0f;
    return (juce::jlimit (-60.0f, 0.0f, 20.0f * std::log10 (gain)) + 60.0f) / 60.0f;
}

float gainToFaderPosition (float gain)
{
    if (! (gain > 0.0f))
        return 0.0f;
    const auto db = juce::jlimit (faderBottomDb, faderTopDb, 20.0f * std::log10 (gain));
    return (db - faderBottomDb) / (faderTopDb - faderBottomDb);
}

float faderPositionToGain (float position)
{
    const auto p = juce::jlimit (0.0f, 1.0f, position);
    if (p <= silenceFraction)
        return 0.0f;
    const auto db = faderBottomDb + (faderTopDb - faderBottomDb) * p;
    return juce::jlimit (0.0f, 2.0f, std::pow (10.0f, db / 20.0f));
}

void MeterBallistics::step (float target) noexcept
{
    level += (target - level) * (target > level ? 0.72f : 0.11f);
    if (level < 0.001f)
        level = 0.0f;

    if (target >= peak)
    {
        peak = target;
        peakHold = holdTicks;
    }
    else if (peakHold >= 1)
    {
        --peakHold;
    }
    else
    {
        peak = std::max (peak - 0.012f, target);
        if (peak < 0.001f)
            peak = 0.0f;
    }
}

void drawMixerPill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool active,
                    bool showChevron)
{
    const auto r = area.toFloat();
    g.setColour (juce::Colour (active ? 0xff1d2023 : 0xff0f1012));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (active ? 0.16f : 0.045f));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);

    auto textArea = area.reduced (8, 0);
    if (showChevron)
    {
        const auto chevron = textArea.removeFromRight (16);
        drawSymbolGlyph (g, chevron.toFloat(), 0xE76C, 11.0f, juce::Colour (0xffe4e4e7));
    }
    g.setColour (active ? juce::Colours::white : juce::Colour (0xffe4e4e7));
    g.setFont (themeFont (12.0f));
    // Smaller rather than squeezed where a language's word is long ("Périphérique de sortie").
    Theme::drawWholeText (g, text, textArea, showChevron ? juce::Justification::centredLeft : juce::Justification::centred, 1);
}

void drawMuteSoloButton (juce::Graphics& g, juce::Rectangle<int> area, bool on, juce::Colour colour, bool isSolo,
                         bool hovered)
{
    const auto r = area.toFloat();
    if (hovered)
    {
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.drawRoundedRectangle (r.expanded (1.0f), 5.0f, 1.0f);
    }

    juce::Colour letter;
    if (on)
    {
        g.setColour (hovered ? colour.brighter (0.1f) : colour);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (colour.brighter (hovered ? 0.6f : 0.35f));
        g.drawRoundedRectangle (r.reduced (0.675f), 4.0f, 1.35f);
        letter = juce::Colours::black.withAlpha (hovered ? 0.95f : 0.85f);
    }
    else
    {
        const juce::Colour off (0xff242427);
        g.setColour (hovered ? off.brighter (0.1f) : off);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (hovered ? 0.19f : 0.1f));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        letter = juce::Colour (0xffe4e4e7).withAlpha (hovered ? 0.92f : 0.78f);
    }

    g.setColour (letter);
    g.setFont (juce::Font (juce::jlimit (11.0f, 14.5f, 0.72f * r.getHeight()), juce::Font::bold));
    g.drawText (isSolo ? "S" : "M", area, juce::Justification::centred, false);
}

void drawFaderAndMeter (juce::Graphics& g, juce::Rectangle<int> column, float position, bool highlighted,
                        bool dragging, float level, bool hot, float peak)
{
    const auto fh = (float) column.getHeight();
    const auto centre = (float) column.getX() + (float) column.getWidth() * 0.5f;
    const auto bottom = (float) column.getBottom();

    g.setColour (juce::Colour (0xff252529));
    g.fillRoundedRectangle ({ centre - 2.0f, (float) column.getY(), 4.0f, fh }, 2.0f);

    const auto barHeight = fh * juce::jlimit (0.0f, 1.0f, level);
    if (barHeight > 0.0f)
    {
        g.setColour (juce::Colour (0xffff9138));
        g.fillRect (juce::Rectangle<float> (centre - 2.0f, bottom - barHeight, 4.0f, barHeight));
        if (hot)
        {
            const auto hotHeight = std::min (juce::jlimit (8.0f, 24.0f, 0.2f * barHeight), barHeight);
            g.setColour (juce::Colour (0xffef4444));
            g.fillRect (juce::Rectangle<float> (centre - 2.0f, bottom - barHeight, 4.0f, hotHeight));
        }
    }

    if (peak > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.92f));
        g.fillRect (juce::Rectangle<float> (centre - 5.0f, bottom - fh * std::min (peak, 1.0f) - 0.75f, 10.0f, 1.5f));
    }

    const auto thumbY = bottom - fh * juce::jlimit (0.0f, 1.0f, position);
    const juce::Rectangle<float> thumb (centre - 8.0f, thumbY - 3.0f, 16.0f, 6.0f);
    if (dragging)
    {
        g.setColour (juce::Colour (0xffe2a55e).withAlpha (0.3f));
        g.fillRoundedRectangle (thumb.expanded (3.0f), 3.0f);
    }
    else if (highlighted)
    {
        g.setColour (juce::Colour (0xffe2a55e).withAlpha (0.18f));
        g.fillRoundedRectangle (thumb.expanded (2.0f), 3.0f);
    }
    g.setColour (juce::Colour (dragging ? 0xfff4f4f5 : 0xffdedee0));
    g.fillRoundedRectangle (thumb, 1.5f);
    g.setColour (juce::Colour (0xff77787c));
    g.drawRoundedRectangle (thumb.reduced (0.5f), 1.5f, 1.0f);
}

void drawFaderWithScale (juce::Graphics& g, juce::Rectangle<int> column, float gain, bool highlighted,
                         bool dragging, float level, bool hot, float peak)
{
    static const char* const labels[] = { "+6", "0", "-6", "-12", "-18", "-24", "-\xe2\x88\x9e" };
    const auto centre = column.getX() + column.getWidth() / 2;
    const auto fh = column.getHeight();
    g.setFont (themeFont (12.0f));

    for (int i = 0; i <= 6; ++i)
    {
        const auto y = column.getY() + fh * i / 6;
        const bool zero = i == 1;
        g.setColour (juce::Colour (0xff6d7075).withAlpha (zero ? 0.72f : 0.48f));
        g.fillRect (centre - 34, y, zero ? 15 : 11, 1);
        if (fh >= 70)
        {
            g.setColour (juce::Colour (0xffcfcfd5).withAlpha (zero ? 0.92f : 0.74f));
            g.drawText (juce::String (juce::CharPointer_UTF8 (labels[i])), centre + 18, y - 7, 34, 14,
                        juce::Justification::centredLeft, false);
        }
    }

    drawFaderAndMeter (g, column, gainToFaderPosition (gain), highlighted, dragging, level, hot, peak);
}

void applyTrackVolumeLive (MainComponent& main, int trackIndex, float gain)
{
    auto& song = main.getProject();
    if (trackIndex < 0 || trackIndex >= (int) song.tracks.size())
        return;

    gain = juce::jlimit (0.0f, 2.0f, gain);
    song.tracks[(size_t) trackIndex].volume = gain;
    auto& engine = main.getAudioEngine();
    if (auto* processor = engine.getTrackProcessor (trackIndex))
        processor->volume = gain;
    engine.setTrackVolumeLive (trackIndex, gain);
    ++main.projectGeneration;
    if (main.crashRecoveryEnabled)
        main.lastEditTimeMs = juce::Time::getMillisecondCounterHiRes();
}

void applyMasterVolumeLive (MainComponent& main, float gain)
{
    gain = juce::jlimit (0.0f, 2.0f, gain);
    main.getProject().masterVolume = gain;
    main.getAudioEngine().setMasterVolumeLive (gain);
}

bool commandLineWantsMeterDemo()
{
    return juce::JUCEApplicationBase::getCommandLineParameters().containsIgnoreCase ("--meter-demo");
}
