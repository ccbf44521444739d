#include "audio/BuiltInTrackSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// One row per General MIDI family of 8 programs; the last row serves 120 and above.
const std::array<BuiltInSynthPreset, 16> presetTable { {
    { 6, { 1, 2, 3, 4, 5, 6 },             { 0.5, 0.22, 0.1, 0.06, 0.03, 0.015 },   0.005, 0.8,  0.0,  0.3,  0.55 }, // piano
    { 4, { 1, 2.76, 4.07, 5.4, 0, 0 },     { 0.5, 0.3, 0.18, 0.08, 0, 0 },          0.002, 1.2,  0.0,  0.4,  0.45 }, // chromatic percussion
    { 6, { 1, 2, 3, 4, 6, 8 },             { 0.4, 0.3, 0.2, 0.12, 0.06, 0.03 },     0.01,  0.05, 0.7,  0.08, 0.5 },  // organ
    { 5, { 1, 2, 3, 4, 5, 0 },             { 0.45, 0.28, 0.15, 0.08, 0.04, 0 },     0.003, 0.5,  0.05, 0.2,  0.55 }, // guitar
    { 4, { 1, 2, 3, 0.5, 0, 0 },           { 0.6, 0.2, 0.08, 0.15, 0, 0 },          0.008, 0.3,  0.25, 0.15, 0.6 },  // bass
    { 5, { 1, 2, 3, 4, 5, 0 },             { 0.45, 0.25, 0.12, 0.06, 0.02, 0 },     0.06,  0.1,  0.6,  0.15, 0.5 },  // strings
    { 4, { 1, 2, 3, 4, 0, 0 },             { 0.4, 0.28, 0.15, 0.07, 0, 0 },         0.08,  0.12, 0.55, 0.2,  0.5 },  // ensemble
    { 6, { 1, 2, 3, 4, 5, 6 },             { 0.35, 0.25, 0.2, 0.12, 0.06, 0.03 },   0.03,  0.15, 0.5,  0.12, 0.55 }, // brass
    { 5, { 1, 3, 5, 7, 2, 0 },             { 0.4, 0.22, 0.12, 0.05, 0.15, 0 },      0.025, 0.1,  0.55, 0.1,  0.5 },  // reed
    { 3, { 1, 2, 3, 0, 0, 0 },             { 0.55, 0.15, 0.05, 0, 0, 0 },           0.04,  0.08, 0.6,  0.1,  0.5 },  // pipe
    { 6, { 1, 2, 3, 4, 5, 6 },             { 0.4, 0.2, 0.133, 0.1, 0.08, 0.067 },   0.005, 0.08, 0.6,  0.1,  0.5 },  // synth lead
    { 4, { 1, 2, 3, 4, 0, 0 },             { 0.45, 0.25, 0.1, 0.05, 0, 0 },         0.12,  0.15, 0.65, 0.3,  0.45 }, // synth pad
    { 5, { 1, 1.414, 2, 2.828, 4, 0 },     { 0.35, 0.25, 0.18, 0.12, 0.06, 0 },     0.01,  0.6,  0.1,  0.4,  0.45 }, // synth effects
    { 5, { 1, 2, 3, 4, 5, 0 },             { 0.4, 0.22, 0.15, 0.1, 0.05, 0 },       0.003, 0.6,  0.08, 0.25, 0.5 },  // ethnic
    { 4, { 1, 2.3, 3.5, 4.7, 0, 0 },       { 0.45, 0.25, 0.15, 0.08, 0, 0 },        0.001, 0.3,  0.0,  0.15, 0.5 },  // percussive
    { 5, { 1, 1.5, 2.33, 3.17, 4.5, 0 },   { 0.3, 0.25, 0.2, 0.12, 0.06, 0 },       0.01,  0.5,  0.15, 0.3,  0.4 },  // sound effects
} };

struct DrumSound
{
    double frequency, pitchDecay, tone, noise, gain, decay, release;
};

DrumSound drumSoundFor (int note) noexcept
{
    switch (note)
    {
        case 35: case 36:                   return { 95.0,   0.99925, 1.25, 0.1,  0.95, 0.18,  0.05 }; // kick
        case 37: case 38: case 39: case 40: return { 185.0,  0.99985, 0.36, 0.92, 0.55, 0.13,  0.04 }; // snare, clap
        case 42: case 44:                   return { 7600.0, 0.99998, 0.05, 0.78, 0.34, 0.045, 0.02 }; // closed hats
        case 45: case 47:                   return { 125.0,  0.99955, 1.0,  0.14, 0.62, 0.16,  0.05 }; // low toms
        case 46: case 49: case 51:          return { 6200.0, 0.99999, 0.07, 0.72, 0.32, 0.24,  0.06 }; // open hat, cymbals
        case 48: case 50:                   return { 185.0,  0.99955, 1.0,  0.14, 0.62, 0.16,  0.05 }; // high toms
        default: break;
    }
    return { 440.0 * std::pow (2.0, (note - 69) / 12.0), 0.9998, 0.36, 0.55, 0.45, 0.1, 0.04 };
}
} // namespace

const BuiltInSynthPreset& builtInSynthPreset (int program) noexcept
{
    const auto row = juce::jlimit (0, (int) presetTable.size() - 1, juce::jmax (0, program) / 8);
    return presetTable[(size_t) row];
}

bool BuiltInTrackSynthVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<BuiltInTrackSynthSound*> (sound) != nullptr;
}

void BuiltInTrackSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int)
{
    note = midiNoteNumber;
    velocityGain = velocity;

    if (drumMode)
    {
        startDrumNote (midiNoteNumber);
        return;
    }

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto frequency = 440.0 * std::pow (2.0, (midiNoteNumber - 69) / 12.0);
    const auto& preset = builtInSynthPreset (program);

    // Phases continue from where they were; level is kept so a stolen voice rises from its level.
    for (int k = 0; k < 6; ++k)
    {
        const auto used = k < preset.count;
        partialAmplitudes[(size_t) k] = used ? preset.amplitudes[(size_t) k] : 0.0;
        setIncrement ((size_t) k, used ? twoPi * preset.ratios[(size_t) k] * frequency / rate : 0.0);
    }

    outputGain = preset.gain;
    partialCount = preset.count;
    envelopeState = attack;
    attackStep = 1.0 / (rate * preset.attack);
    releaseCoefficient = 1.0 / (rate * preset.release);
    sustainLevel = preset.sustain;
    decayCoefficient = juce::jlimit (0.5, 2.0, 1.0 + (midiNoteNumber - 60) * 0.008) / (rate * preset.decay);
}

void BuiltInTrackSynthVoice::startDrumNote (int midiNote) noexcept
{
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;

    drumPhase = 0.0;
    lastNoise = 0.0;
    noiseState ^= (std::uint32_t) midiNote * 747796405u - 1403630843u;
    envelopeState = decay;
    level = 1.0;
    attackStep = 1.0;
    sustainLevel = 0.0;

    const auto sound = drumSoundFor (midiNote);
    drumFrequency = sound.frequency;
    drumPitchDecay = sound.pitchDecay;
    toneAmount = sound.tone;
    noiseAmount = sound.noise;
    outputGain = sound.gain;
    decayCoefficient = 1.0 / (rate * sound.decay);
    releaseCoefficient = 1.0 / (rate * sound.release);
}

void BuiltInTrackSynthVoice::setIncrement (size_t partial, double increment) noexcept
{
    phaseIncrements[partial] = increment;
    stepCos[partial] = std::cos (increment);
    stepSin[partial] = std::sin (increment);
}

void BuiltInTrackSynthVoice::stopAndClear() noexcept
{
    envelopeState = idle;
    level = 0.0;
    for (size_t k = 0; k < 6; ++k)
        setIncrement (k, 0.0);
    clearCurrentNote();
}

void BuiltInTrackSynthVoice::stopNote (float, bool allowTailOff)
{
    if (allowTailOff)
        envelopeState = release;
    else
        stopAndClear();
}

bool BuiltInTrackSynthVoice::advanceEnvelope() noexcept
{
    switch (envelopeState)
    {
        case attack:
            level += attackStep;
            // The tolerance absorbs the rounding of summing attackStep, so the attack lasts
            // exactly rate x attack samples.
            if (level >= 1.0 - 1.0e-9)
            {
                level = 1.0;
                envelopeState = decay;
            }
            return true;

        case decay:
            level -= (level - sustainLevel) * decayCoefficient;
            if (level <= sustainLevel + 0.001)
            {
                level = sustainLevel;
                envelopeState = sustainLevel > 0.01 ? sustain : release;
            }
            return true;

        case release:
            level -= level * releaseCoefficient;
            return level >= 0.001;

        case sustain:
            return true;

        default:
            return false;
    }
}

void BuiltInTrackSynthVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    if (envelopeState == idle)
        return;

    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const auto channels = outputBuffer.getNumChannels();
    const auto end = juce::jmin (startSample + numSamples, outputBuffer.getNumSamples());
    auto* const* data = outputBuffer.getArrayOfWritePointers();
    const auto noteGain = velocityGain * outputGain;

    // Chunks: the envelope first (sequential), then the sound, then one add per channel. Keeping
    // the phasors in locals lets the partial loop stay in registers.
    constexpr int chunk = 64;
    std::array<double, chunk> gains;
    std::array<float, chunk> values;

    for (int position = startSample; position < end;)
    {
        const auto todo = juce::jmin (chunk, end - position);
        int rendered = 0;
        bool ended = false;
        for (; rendered < todo; ++rendered)
        {
            if (! advanceEnvelope())
            {
                ended = true; // the voice stops without writing this sample
                break;
            }
            gains[(size_t) rendered] = level * noteGain;
        }

        if (drumMode)
        {
            for (int i = 0; i < rendered; ++i)
            {
                noiseState = noiseState * 1664525u + 1013904223u + (std::uint32_t) note;
                const auto w = (double) (noiseState >> 8) * (1.0 / 8388608.0) - 1.0;
                const auto n = w - lastNoise * 0.62;
                lastNoise = w;
                const auto s = std::sin (drumPhase) * toneAmount + n * noiseAmount;
                drumPhase += twoPi * drumFrequency / rate;
                if (drumPhase > twoPi)
                    drumPhase -= twoPi;
                drumFrequency = juce::jmax (28.0, drumFrequency * drumPitchDecay);
                values[(size_t) i] = (float) (s * gains[(size_t) i]);
            }
        }
        else
        {
            // Silent partials have amplitude 0 and an identity step, so all six run unbranched.
            auto pc = phaseCos;
            auto ps = phaseSin;
            const auto amplitudes = partialAmplitudes;
            const auto sc = stepCos;
            const auto ss = stepSin;
            for (int i = 0; i < rendered; ++i)
            {
                double s = 0.0;
                for (size_t k = 0; k < 6; ++k)
                {
                    s += amplitudes[k] * ps[k];
                    const auto c = pc[k] * sc[k] - ps[k] * ss[k];
                    ps[k] = ps[k] * sc[k] + pc[k] * ss[k];
                    pc[k] = c;
                }
                values[(size_t) i] = (float) (s * gains[(size_t) i]);
            }
            phaseCos = pc;
            phaseSin = ps;
        }

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::add (data[ch] + position, values.data(), rendered);

        position += rendered;
        if (ended)
        {
            level = 0.0;
            stopAndClear();
            break;
        }
    }

    renormalisePhasors();
}

void BuiltInTrackSynthVoice::renormalisePhasors() noexcept
{
    // Rounding makes the phasors drift off the unit circle very slowly; once per block is plenty.
    for (size_t k = 0; k < 6; ++k)
    {
        const auto length = std::sqrt (phaseCos[k] * phaseCos[k] + phaseSin[k] * phaseSin[k]);
        if (length > 0.0)
        {
            phaseCos[k] /= length;
            phaseSin[k] /= length;
        }
        else
        {
            phaseCos[k] = 1.0;
            phaseSin[k] = 0.0;
        }
    }
}

juce::SynthesiserVoice* BuiltInTrackSynthesiser::findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int, int midiNoteNumber) const
{
    std::array<juce::SynthesiserVoice*, maxVoices> candidates {};
    size_t count = 0;
    for (auto* voice : voices)
        if (count < candidates.size() && voice->canPlaySound (soundToPlay))
            candidates[count++] = voice;

    if (count == 0)
        return nullptr;

    std::sort (candidates.begin(), candidates.begin() + (std::ptrdiff_t) count,
               [] (const juce::SynthesiserVoice* a, const juce::SynthesiserVoice* b) { return a->wasStartedBefore (*b); });

    // The lowest and highest notes still held (by key or pedal) are protected.
    juce::SynthesiserVoice* low = nullptr;
    juce::SynthesiserVoice* top = nullptr;
    for (size_t i = 0; i < count; ++i)
    {
        auto* voice = candidates[i];
        if (voice->isPlayingButReleased())
            continue;
        const auto note = voice->getCurrentlyPlayingNote();
        if (low == nullptr || note < low->getCurrentlyPlayingNote())
            low = voice;
        if (top == nullptr || note > top->getCurrentlyPlayingNote())
            top = voice;
    }
    if (top == low)
        top = nullptr;

    const auto unprotected = [&] (juce::SynthesiserVoice* v) { return v != low && v != top; };

    for (size_t i = 0; i < count; ++i)
        if (candidates[i]->getCurrentlyPlayingNote() == midiNoteNumber)
            return candidates[i];
    for (size_t i = 0; i < count; ++i)
        if (unprotected (candidates[i]) && candidates[i]->isPlayingButReleased())
            return candidates[i];
    for (size_t i = 0; i < count; ++i)
        if (unprotected (candidates[i]) && ! candidates[i]->isKeyDown())
            return candidates[i];
    for (size_t i = 0; i < count; ++i)
        if (unprotected (candidates[i]))
            return candidates[i];

    return top != nullptr ? top : low;
}

