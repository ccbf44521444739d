#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// Gain maths, meter ballistics and painters shared by the mixer strips and the inspector faders.
// Gains are linear 0..2 (1 = 0 dB). Message thread only.

// 20·log10(gain) with one decimal, floored at -100.0; "-∞" for gain <= 0. No unit.
juce::String gainToDecibelText (float gain);
// Meter position 0..1 on the -60..0 dB scale; 0 for gain <= 0.
float gainToMeterFraction (float gain);

// Fader scale: linear in dB from -30 (position 0) to +6.02 dB (gain 2.0, position 1).
float gainToFaderPosition (float gain);
// Inverse of the fader scale; positions at or below 0.015 are silence (gain 0).
float faderPositionToGain (float position);

// One meter's smoothed level and held peak, advanced once per 24 Hz tick towards a target.
struct MeterBallistics
{
    float level = 0.0f;
    float peak = 0.0f;
    int peakHold = 0;
    bool hot = false;

    static constexpr int holdTicks = 24;
    void step (float target) noexcept;
    void reset() noexcept { *this = {}; }
};

void drawMixerPill (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text, bool active,
                    bool showChevron);
void drawMuteSoloButton (juce::Graphics& g, juce::Rectangle<int> area, bool on, juce::Colour colour, bool isSolo,
                         bool hovered);
// The lane, the meter (level, hot top segment, peak line) and the thumb at a fader position,
// in an 8 px wide fader column.
void drawFaderAndMeter (juce::Graphics& g, juce::Rectangle<int> column, float position, bool highlighted,
                        bool dragging, float level, bool hot, float peak);
// The mixer's dB scale beside the column, then drawFaderAndMeter at the gain's position.
void drawFaderWithScale (juce::Graphics& g, juce::Rectangle<int> column, float gain, bool highlighted,
                         bool dragging, float level, bool hot, float peak);

// A fader move heard at once, without an undo step: the song's value, the live processor, the
// engine, and the main window's edit marks. Nothing for an invalid track index.
void applyTrackVolumeLive (MainComponent& main, int trackIndex, float gain);
// The song's masterVolume and the engine's live master gain.
void applyMasterVolumeLive (MainComponent& main, float gain);

// True when the process command line holds "--meter-demo" (any case).
bool commandLineWantsMeterDemo();
