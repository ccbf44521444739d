#pragma once

#include "audio/BlockReverb.h"
#include "audio/FeedbackDelay.h"
#include "audio/ThreeBandEq.h"
#include "model/MusicProject.h"

#include <juce_dsp/juce_dsp.h>

struct Track;

// The fixed built-in effect chain of a track: EQ, compressor, delay, reverb, in that order, each
// switched and set from the track's settings. Settings arrive on the message thread while the
// engine keeps the audio thread away from this processor; process runs on the audio thread.
class TrackEffects final
{
public:
    static constexpr int maxDelaySamples = FeedbackDelay::maxDelaySamples;
    // A delay or reverb whose input and tail have stayed below this level (-120 dBFS) for as long
    // as it remembers sleeps: its line is not run and only its dry part passes. Sound above the
    // level wakes it from cleared memory, so nothing above the level is lost. (The reverb's tail
    // also counts as below once its memories hold only their rounding residue, see runReverb.)
    static constexpr float tailFloor = 1.0e-6f;

    TrackEffects();

    // Prepares every stage for 2 channels and applies the current settings.
    void prepare (double sampleRate, int blockSize);
    // Clears filter, compressor, delay and reverb state; settings are kept, applied again at prepare.
    void reset() noexcept;
    // Not while processing: reset, and the reverb's and the delay's rings and the work buffer
    // given back; the effects pass blocks unchanged until the next prepare.
    void release() noexcept;
    bool isPrepared() const noexcept { return prepared; }

    // Message thread: copy the settings, and apply them at once while prepared.
    void setEqSettings (const EqSettings&);
    void setCompressorSettings (const CompressorSettings&);
    void setReverbSettings (const ReverbSettings&);
    void setDelaySettings (const DelaySettings&);

    // Every switch and float equal (exactly, so a NaN never matches); preset names not compared.
    bool matches (const Track& track) const noexcept;

    // Audio thread: EQ, compressor, delay, reverb, each when switched on. gainReductionDb is set to
    // the compressor reading, 0 when the compressor does not run.
    void process (juce::AudioBuffer<float>& buffer, float& gainReductionDb) noexcept;
    // Audio thread, ahead of process: starts loading the delay and reverb memory it will use.
    void prefetch (int numSamples) const noexcept;

    const EqSettings& getEqSettings() const noexcept { return eqSettings; }
    const CompressorSettings& getCompressorSettings() const noexcept { return compressorSettings; }
    const ReverbSettings& getReverbSettings() const noexcept { return reverbSettings; }
    const DelaySettings& getDelaySettings() const noexcept { return delaySettings; }
    const juce::Reverb::Parameters& getReverbParameters() const noexcept { return reverbParameters; }
    float getDelaySamples() const noexcept { return delaySamples; }
    float getDelayFeedback() const noexcept { return delayFeedback; }
    float getDelayMix() const noexcept { return delayMix; }
    float getCompressorRatio() const noexcept { return appliedRatio; }
    bool isDelaySleeping() const noexcept { return delayTail.sleeping; }
    bool isReverbSleeping() const noexcept { return reverbTail.sleeping; }

private:
    void applyEqSettings() noexcept;
    void applyCompressorSettings() noexcept;
    void applyReverbSettings() noexcept;
    void applyDelaySettings() noexcept;

    void runCompressor (juce::AudioBuffer<float>& buffer, int numSamples, float& gainReductionDb) noexcept;
    void runDelay (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void runReverb (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    // Samples of exact silence in and out after which a silent block cannot change the output
    // any more (every stage that is on has let its memory run out); -1 while a stage that is on
    // keeps a state its output does not show (a delay or reverb mixed at 0).
    int restAfterSamples() const noexcept;

    double sampleRate = 44100.0;
    bool prepared = false;

    BiquadBank eqLowBand, eqMidBand, eqHighBand;
    juce::dsp::Compressor<float> compressor;
    BlockReverb reverb;
    juce::Reverb::Parameters reverbParameters;
    juce::AudioBuffer<float> reverbBuffer;
    FeedbackDelay delayLine;

    // Samples in a row with the stage's input and its line below tailFloor; past `memory` of them
    // the stage sleeps.
    struct TailWatch
    {
        int quietSamples = 0;
        bool sleeping = false;

        // Counts the block; true when the stage may sleep from now on.
        bool update (float inputPeak, float tailPeak, int numSamples, int memory) noexcept;
        void wake() noexcept { quietSamples = 0; sleeping = false; }
    };
    TailWatch delayTail, reverbTail;
    float delayFeedback = 0.35f;
    float delayMix = 0.3f;
    float delaySamples = 0.0f;
    float appliedRatio = 4.0f;
    int quietSamples = 0;   // consecutive samples silent in and out
    bool resting = false;   // silent blocks are skipped

    EqSettings eqSettings;
    CompressorSettings compressorSettings;
    ReverbSettings reverbSettings;
    DelaySettings delaySettings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackEffects)
};
