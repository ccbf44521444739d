#include "panels/InspectorVolumeFaders.h"

#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <cmath>

using Fader = InspectorComponent::VolumeFadersComponent;

Fader::VolumeFadersComponent (InspectorComponent& inspector, MainComponent& main)
    : ownerInspector (inspector), mainComponent (main), meterDemo (commandLineWantsMeterDemo())
{
    setName ("VolumeFaders");
    startTimerHz (24);
}

Fader::~VolumeFadersComponent() { stopTimer(); }

int Fader::selectedValidTrack() const
{
    const auto index = mainComponent.getSelectedTrack();
    return index >= 0 && index < (int) mainComponent.getProject().tracks.size() ? index : -1;
}

float Fader::currentGain (int faderIndex) const
{
    const auto& song = std::as_const (mainComponent.getProject());
    if (faderIndex == 0)
        return song.masterVolume;
    const auto track = selectedValidTrack();
    return track >= 0 ? song.tracks[(size_t) track].volume : 0.0f;
}

juce::Rectangle<int> Fader::getFaderArea (int faderIndex) const
{
    const auto b = getLocalBounds();
    const auto ix = b.getX() + 4, iy = b.getY() + 2;
    const auto iw = std::max (b.getWidth() - 8, 0), ih = std::max (b.getHeight() - 4, 0);
    const auto m = std::min ((iw - 8) / 2, iw);
    if (faderIndex == 0)
        return { ix, iy, m, ih };
    const auto gap = std::min (iw - m, 8);
    return { ix + m + gap, iy, iw - m - gap, ih };
}

int Fader::hitTestFader (juce::Point<int> p) const
{
    const auto master = getFaderArea (0), track = getFaderArea (1);
    if (p.y < master.getY() || p.y >= master.getBottom())
        return -1;
    if (p.x >= master.getX() && p.x < master.getRight())
        return 0;
    if (p.x >= track.getX() && p.x < track.getRight())
        return selectedValidTrack() >= 0 ? 1 : -1;
    return -1;
}

void Fader::setGainFromMouse (const juce::MouseEvent& event)
{
    if (dragIndex < 0)
        return;
    const auto area = getFaderArea (dragIndex);
    const auto lane = std::max (area.getHeight() - 54, 40);
    const auto p = 1.0f - (event.position.y - (float) area.getY() - 6.0f) / (float) std::max (lane, 1);
    setFaderGain (dragIndex, faderPositionToGain (p));
}

void Fader::setFaderGain (int faderIndex, float gain)
{
    gain = juce::jlimit (0.0f, 2.0f, gain);
    if (faderIndex == 1)
    {
        if (const auto track = selectedValidTrack(); track >= 0)
            applyTrackVolumeLive (mainComponent, track, gain);
    }
    else if (faderIndex == 0)
    {
        applyMasterVolumeLive (mainComponent, gain);
    }
    repaint();
}

void Fader::mouseMove (const juce::MouseEvent& event)
{
    const auto hit = hitTestFader (event.getPosition());
    if (hit != hoverIndex)
    {
        hoverIndex = hit;
        repaint();
    }
    setMouseCursor (hit >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Fader::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex >= 0)
        repaint();
    hoverIndex = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Fader::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown() || ! event.mods.isLeftButtonDown())
        return;
    const auto hit = hitTestFader (event.getPosition());
    if (hit < 0)
        return;
    dragStartGain = currentGain (hit);
    dragIndex = hit;
    setGainFromMouse (event);
}

void Fader::mouseDrag (const juce::MouseEvent& event)
{
    if (dragIndex >= 0)
        setGainFromMouse (event);
}

void Fader::mouseUp (const juce::MouseEvent&)
{
    if (dragIndex < 0)
        return;

    const auto index = dragIndex;
    const auto track = selectedValidTrack();
    const auto finalGain = index == 0 ? currentGain (0) : (track >= 0 ? currentGain (1) : dragStartGain);
    dragIndex = -1;

    mainComponent.getProject().performTrackVolumeChange (index == 0 ? -1 : track, dragStartGain, finalGain);
    mainComponent.trackMixChanged();
    ownerInspector.refreshFromSelection();
    repaint();
}

void Fader::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto hit = hitTestFader (event.getPosition());
    if (hit < 0)
        return;
    const auto track = selectedValidTrack();
    const auto old = currentGain (hit);
    setFaderGain (hit, 1.0f);
    mainComponent.getProject().performTrackVolumeChange (hit == 0 ? -1 : track, old, 1.0f);
    mainComponent.trackMixChanged();
    ownerInspector.refreshFromSelection();
    repaint();
}

void Fader::timerCallback()
{
    if (! isShowing() && ! meterDemo)
        return;

    auto& engine = mainComponent.getAudioEngine();
    const auto& transport = mainComponent.getTransport();
    const bool playing = transport.playState.load() == 1 || transport.recording.load();
    const auto threshold = std::as_const (mainComponent.getProject()).masterLimiter.targetLufs;

    const auto before = std::make_tuple (trackMeter.level, trackMeter.peak, trackMeter.hot, masterMeter.level,
                                         masterMeter.peak, masterMeter.hot);

    if (const auto track = selectedValidTrack(); track >= 0)
    {
        const auto target = meterDemo ? 0.96f : (playing ? gainToMeterFraction (engine.getTrackRmsLevel (track)) : 0.0f);
        trackMeter.step (target);
        trackMeter.hot = meterDemo || (playing && threshold <= engine.getTrackLoudnessLufs (track));
    }
    else
    {
        trackMeter.step (0.0f);
        trackMeter.peak = 0.0f;
        trackMeter.peakHold = 0;
        trackMeter.hot = false;
    }

    const auto masterTarget = meterDemo ? 0.72f : (playing ? gainToMeterFraction (engine.getMasterLevel()) : 0.0f);
    masterMeter.step (masterTarget);
    masterMeter.hot = ! meterDemo && playing && threshold <= engine.getMasterLoudnessLufs();

    const auto moved = [] (float a, float b) { return std::abs (a - b) > 0.0001f; };
    if (moved (std::get<0> (before), trackMeter.level) || moved (std::get<1> (before), trackMeter.peak)
        || std::get<2> (before) != trackMeter.hot || moved (std::get<3> (before), masterMeter.level)
        || moved (std::get<4> (before), masterMeter.peak) || std::get<5> (before) != masterMeter.hot)
        repaint();
}

void Fader::paint (juce::Graphics& g)
{
    const auto& song = std::as_const (mainComponent.getProject());
    paintFader (g, getFaderArea (0), song.masterVolume, masterMeter.level, masterMeter.hot, masterMeter.peak,
                uiText ("Master", "マスター"), hoverIndex == 0 || dragIndex == 0, dragIndex == 0);

    if (const auto track = selectedValidTrack(); track >= 0)
        paintFader (g, getFaderArea (1), song.tracks[(size_t) track].volume, trackMeter.level, trackMeter.hot,
                    trackMeter.peak, song.tracks[(size_t) track].name, hoverIndex == 1 || dragIndex == 1,
                    dragIndex == 1);
    else
        paintFader (g, getFaderArea (1), 0.0f, trackMeter.level, trackMeter.hot, trackMeter.peak,
                    uiText ("No track", "トラックなし"), false, false);
}

void Fader::paintFader (juce::Graphics& g, juce::Rectangle<int> area, float gain, float level, bool hot, float peak,
                        const juce::String& name, bool highlighted, bool dragging)
{
    static const char* const labels[] = { "+6", "0", "-6", "-12", "-18", "-24", "-\xe2\x88\x9e" };
    const auto lane = std::max (area.getHeight() - 54, 40);
    const auto top = area.getY() + 6;
    const auto cx = area.getX() + area.getWidth() / 2;
    const juce::Rectangle<int> groove (cx - 4, top, 8, lane);

    g.setFont (uiFontExactHeight (11.0f));
    for (int i = 0; i <= 6; ++i)
    {
        const auto y = top + lane * i / 6;
        const bool zero = i == 1;
        g.setColour (juce::Colour (0xff6d7075).withAlpha (zero ? 0.72f : 0.48f));
        g.fillRect (cx - 34, y, zero ? 15 : 11, 1);
        g.setColour (juce::Colour (0xffcfcfd5).withAlpha (zero ? 0.92f : 0.74f));
        g.drawText (juce::String (juce::CharPointer_UTF8 (labels[i])), cx + 18, y - 7, 34, 14,
                    juce::Justification::centredLeft, false);
    }

    drawFaderAndMeter (g, groove, gainToFaderPosition (gain), highlighted, dragging, level, hot, peak);

    const bool lit = highlighted || dragging;
    g.setFont (localizedUiFont (12.0f, lit ? juce::Font::bold : juce::Font::plain));
    g.setColour (lit ? juce::Colours::white : juce::Colour (0xffe4e4e7));
    g.drawText (gainToDecibelText (gain), area.getX(), top + lane + 3, area.getWidth(), 15,
                juce::Justification::centred, false);

    g.setFont (localizedUiFont (12.0f));
    g.setColour (lit ? juce::Colours::white : juce::Colour (0xffdbdbdf));
    g.drawText (name, area.getX() + 2, getHeight() - 19, area.getWidth() - 4, 16, juce::Justification::centred, true);
}
