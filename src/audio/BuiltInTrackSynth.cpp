#include "audio/BuiltInTrackSynth.h"

#include "audio/VectorLoops.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The turn by n steps of (stepCos, stepSin), by squaring.
void turnPower (double stepCos, double stepSin, int n, double& outCos, double& outSin) noexcept
{
    double rc = 1.0, rs = 0.0;
    double bc = stepCos, bs = stepSin;
    for (int e = n; e > 0; e >>= 1)
    {
        if ((e & 1) != 0)
        {
            const auto c = rc * bc - rs * bs;
            rs = rs * bc + rc * bs;
            rc = c;
        }
        const auto c = bc * bc - bs * bs;
        bs = 2.0 * bc * bs;
        bc = c;
    }
    outCos = rc;
    outSin = rs;
}

// The 8-float vectors never cross a call boundary outside this file, so the note that their
// passing convention differs without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Eight floats, for the compiler's own vector arithmetic: one register in the AVX2 version, two
// in the baseline one.
typedef float Float8 __attribute__ ((vector_size (32)));
typedef float UnalignedFloat8 __attribute__ ((vector_size (32), aligned (4), may_alias));

// Processors with AVX2 run a version with 8-float registers, the others the baseline one; both
// do the same operations in the same order per sample, so they give the same samples (fused
// multiply-adds, which would round differently, are not enabled for either).
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
 #define VELMORA_SYNTH_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define VELMORA_SYNTH_CLONES
#endif

// One chunk of a tonal voice. Lane k of the weights is partial k's amplitude times its phasor's
// sine and cosine at the start of the chunk; turned by the partials' group turns j times, they
// give the weights of group j, and sample 8j + i is the sum over the partials, in partial order,
// of sinWeight x groupCos[k][i] + cosWeight x groupSin[k][i], times gains[8j + i]. Whole chunks
// (samples past the chunk's length have a gain of 0); four groups are summed in registers over
// all partials.
VELMORA_SYNTH_CLONES
void sumPartials (float* __restrict values, const float* __restrict gains, const float* startSinWeights, const float* startCosWeights,
                  const float* groupTurnCos, const float* groupTurnSin, const std::array<float, BuiltInTrackSynthVoice::groupSize>* groupCos,
                  const std::array<float, BuiltInTrackSynthVoice::groupSize>* groupSin, size_t count) noexcept
{
    constexpr size_t lanes = (size_t) BuiltInTrackSynthVoice::groupSize;
    constexpr size_t groups = (size_t) BuiltInTrackSynthVoice::chunkSize / lanes;
    static_assert (lanes == 8 && groups % 4 == 0);

    // Loads and stores as expressions, not calls: a helper function of its own would not share this
    // function's instruction set, and clang refuses 8-float values passed between the two.
#define VELMORA_LOAD8(p) Float8 (*reinterpret_cast<const UnalignedFloat8*> (p))
#define VELMORA_STORE8(p, v) (*reinterpret_cast<UnalignedFloat8*> (p) = (v))

    alignas (32) float sinWeights[groups][lanes], cosWeights[groups][lanes];
    {
        auto ws = VELMORA_LOAD8 (startSinWeights), wc = VELMORA_LOAD8 (startCosWeights);
        const auto tc = VELMORA_LOAD8 (groupTurnCos), ts = VELMORA_LOAD8 (groupTurnSin);
        for (size_t j = 0; j < groups; ++j)
        {
            VELMORA_STORE8 (sinWeights[j], ws);
            VELMORA_STORE8 (cosWeights[j], wc);
            const auto next = wc * tc - ws * ts;
            ws = ws * tc + wc * ts;
            wc = next;
        }
    }

    for (size_t j = 0; j < groups; j += 4)
    {
        Float8 s0 {}, s1 {}, s2 {}, s3 {};
        for (size_t k = 0; k < count; ++k)
        {
            const auto c = VELMORA_LOAD8 (groupCos[k].data());
            const auto s = VELMORA_LOAD8 (groupSin[k].data());
            s0 += sinWeights[j][k] * c + cosWeights[j][k] * s;
            s1 += sinWeights[j + 1][k] * c + cosWeights[j + 1][k] * s;
            s2 += sinWeights[j + 2][k] * c + cosWeights[j + 2][k] * s;
            s3 += sinWeights[j + 3][k] * c + cosWeights[j + 3][k] * s;
        }

        const auto start = j * lanes;
        VELMORA_STORE8 (values + start, s0 * VELMORA_LOAD8 (gains + start));
        VELMORA_STORE8 (values + start + lanes, s1 * VELMORA_LOAD8 (gains + start + lanes));
        VELMORA_STORE8 (values + start + 2 * lanes, s2 * VELMORA_LOAD8 (gains + start + 2 * lanes));
        VELMORA_STORE8 (values + start + 3 * lanes, s3 * VELMORA_LOAD8 (gains + start + 3 * lanes));
    }
}
#undef VELMORA_LOAD8
#undef VELMORA_STORE8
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
    buildEnvelopePowers();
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
    buildEnvelopePowers();
}

void BuiltInTrackSynthVoice::setIncrement (size_t partial, double increment) noexcept
{
    phaseIncrements[partial] = increment;
    const auto c = std::cos (increment);
    const auto s = std::sin (increment);
    stepCos[partial] = c;
    stepSin[partial] = s;
    turnPower (c, s, chunkSize, chunkTurnCos[partial], chunkTurnSin[partial]);
    double turnCos = 1.0, turnSin = 0.0;
    turnPower (c, s, groupSize, turnCos, turnSin);
    groupTurnCos[partial] = (float) turnCos;
    groupTurnSin[partial] = (float) turnSin;

    // Turning by i increments, for i = 0..groupSize - 1, built by repeated turning in double.
    auto& rc = groupCos[partial];
    auto& rs = groupSin[partial];
    double x = 1.0, y = 0.0;
    for (size_t i = 0; i < (size_t) groupSize; ++i)
    {
        rc[i] = (float) x;
        rs[i] = (float) y;
        const auto nx = x * c - y * s;
        y = y * c + x * s;
        x = nx;
    }
}

void BuiltInTrackSynthVoice::buildEnvelopePowers() noexcept
{
    const auto decayFactor = 1.0 - decayCoefficient;
    const auto releaseFactor = 1.0 - releaseCoefficient;
    decayPowers[0] = releasePowers[0] = 1.0;
    for (size_t i = 1; i < decayPowers.size(); ++i)
    {
        decayPowers[i] = decayPowers[i - 1] * decayFactor;
        releasePowers[i] = releasePowers[i - 1] * releaseFactor;
    }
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

// Each segment is a closed form of the per-sample recurrence (attack: level + i x step; decay:
// sustain + (level - sustain) x (1 - coefficient)^i; release: level x (1 - coefficient)^i), so a
// chunk that stays inside its segment fills its gains without a branch per sample. Only the chunk
// in which a segment ends looks for the sample where it does.
VELMORA_VECTOR_LOOPS
int BuiltInTrackSynthVoice::envelopeChunk (float* gains, int n, double noteGain, bool& ended) noexcept
{
    ended = false;
    int done = 0;

    while (done < n)
    {
        const int m = n - done;
        float* g = gains + done;

        switch (envelopeState)
        {
            case attack:
            {
                // The tolerance absorbs rounding, so the attack lasts exactly rate x attack samples.
                constexpr double full = 1.0 - 1.0e-9;
                const auto start = level;
                const auto step = attackStep;
                if (! (start + (double) m * step >= full))
                {
                    for (int i = 0; i < m; ++i)
                        g[i] = (float) ((start + (double) (i + 1) * step) * noteGain);
                    level = start + (double) m * step;
                    return n;
                }

                // The first j in 1..m at which the level is full.
                int j = 1;
                if (step > 0.0)
                    j = juce::jlimit (1, m, (int) std::ceil ((full - start) / step));
                while (j > 1 && start + (double) (j - 1) * step >= full)
                    --j;
                while (j < m && start + (double) j * step < full)
                    ++j;

                for (int i = 0; i < j - 1; ++i)
                    g[i] = (float) ((start + (double) (i + 1) * step) * noteGain);
                level = 1.0;
                envelopeState = decay;
                g[j - 1] = (float) noteGain;
                done += j;
                break;
            }

            case decay:
            {
                const auto target = sustainLevel;
                const auto distance = level - target;
                const auto limit = target + 0.001;
                if (target + distance * decayPowers[(size_t) m] > limit)
                {
                    for (int i = 0; i < m; ++i)
                        g[i] = (float) ((target + distance * decayPowers[(size_t) i + 1]) * noteGain);
                    level = target + distance * decayPowers[(size_t) m];
                    return n;
                }

                int j = 1;
                while (j < m && target + distance * decayPowers[(size_t) j] > limit)
                    ++j;
                for (int i = 0; i < j - 1; ++i)
                    g[i] = (float) ((target + distance * decayPowers[(size_t) i + 1]) * noteGain);
                level = target;
                envelopeState = target > 0.01 ? sustain : release;
                g[j - 1] = (float) (target * noteGain);
                done += j;
                break;
            }

            case sustain:
            {
                const auto value = (float) (level * noteGain);
                for (int i = 0; i < m; ++i)
                    g[i] = value;
                return n;
            }

            case release:
            {
                const auto start = level;
                if (start * releasePowers[(size_t) m] >= 0.001)
                {
                    for (int i = 0; i < m; ++i)
                        g[i] = (float) (start * releasePowers[(size_t) i + 1] * noteGain);
                    level = start * releasePowers[(size_t) m];
                    return n;
                }

                // The voice ends at the first sample below the floor, without playing it.
                int j = 1;
                while (j < m && start * releasePowers[(size_t) j] >= 0.001)
                    ++j;
                for (int i = 0; i < j - 1; ++i)
                    g[i] = (float) (start * releasePowers[(size_t) i + 1] * noteGain);
                ended = true;
                return done + j - 1;
            }

            default:
                ended = true;
                return done;
        }
    }

    return done;
}

void BuiltInTrackSynthVoice::renderTonalChunk (float* __restrict values, const float* __restrict gains) noexcept
{
    alignas (32) std::array<float, 8> sinWeights {}, cosWeights {};
    const auto count = (size_t) partialCount;
    for (size_t k = 0; k < count; ++k)
    {
        sinWeights[k] = (float) (partialAmplitudes[k] * phaseSin[k]);
        cosWeights[k] = (float) (partialAmplitudes[k] * phaseCos[k]);
    }
    sumPartials (values, gains, sinWeights.data(), cosWeights.data(), groupTurnCos.data(), groupTurnSin.data(), groupCos.data(),
                 groupSin.data(), count);
}

void BuiltInTrackSynthVoice::advancePhasors (int n) noexcept
{
    for (size_t k = 0; k < (size_t) partialCount; ++k)
    {
        double rc = chunkTurnCos[k], rs = chunkTurnSin[k];
        if (n != chunkSize)
            turnPower (stepCos[k], stepSin[k], n, rc, rs);

        const auto c = phaseCos[k] * rc - phaseSin[k] * rs;
        phaseSin[k] = phaseSin[k] * rc + phaseCos[k] * rs;
        phaseCos[k] = c;
    }
}

// sin (x) for x in [0, 2 pi]: folded to [-pi/2, pi/2] and summed as its Taylor series up to x^13
// (error below 1e-9, far under the float the sample is stored in). Branch-free, so the loop over
// a chunk vectorises.
static double chunkSine (double x) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr double halfPi = juce::MathConstants<double>::halfPi;
    auto t = pi - x; // sin (x) = sin (pi - x), t in [-pi, pi]
    t = t > halfPi ? pi - t : t;
    t = t < -halfPi ? -pi - t : t;
    const auto t2 = t * t;
    constexpr double c3 = -1.0 / 6.0, c5 = 1.0 / 120.0, c7 = -1.0 / 5040.0, c9 = 1.0 / 362880.0,
                     c11 = -1.0 / 39916800.0, c13 = 1.0 / 6227020800.0;
    return t + t * t2 * (c3 + t2 * (c5 + t2 * (c7 + t2 * (c9 + t2 * (c11 + t2 * c13)))));
}

VELMORA_VECTOR_LOOPS
void BuiltInTrackSynthVoice::renderDrumChunk (float* values, const float* gains, int n, double rate) noexcept
{
    // The phase and noise recurrences run sample by sample; the sines of the whole chunk follow
    // in one loop.
    alignas (16) std::array<double, chunkSize> phases;
    alignas (16) std::array<double, chunkSize> noise;
    const auto phaseStepPerHz = twoPi / rate;
    for (int i = 0; i < n; ++i)
    {
        noiseState = noiseState * 1664525u + 1013904223u + (std::uint32_t) note;
        const auto w = (double) (noiseState >> 8) * (1.0 / 8388608.0) - 1.0;
        noise[(size_t) i] = w - lastNoise * 0.62;
        lastNoise = w;
        phases[(size_t) i] = drumPhase;
        drumPhase += drumFrequency * phaseStepPerHz;
        while (drumPhase > twoPi) // more than once only for a pitch above the sample rate
            drumPhase -= twoPi;
        drumFrequency = juce::jmax (28.0, drumFrequency * drumPitchDecay);
    }

    const auto tone = toneAmount;
    const auto noiseLevel = noiseAmount;
    for (int i = 0; i < n; ++i)
    {
        const auto s = chunkSine (phases[(size_t) i]) * tone + noise[(size_t) i] * noiseLevel;
        values[i] = (float) (s * (double) gains[i]);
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

    // Per chunk: the envelope's gains, then the sound, then one add per channel.
    // Aligned for the vector loads and stores of renderTonalChunk.
    alignas (32) std::array<float, chunkSize> gains;
    alignas (32) std::array<float, chunkSize> values;

    for (int position = startSample; position < end;)
    {
        const auto todo = juce::jmin (chunkSize, end - position);
        bool ended = false;
        const auto rendered = envelopeChunk (gains.data(), todo, noteGain, ended);

        if (rendered > 0)
        {
            std::fill (gains.begin() + rendered, gains.end(), 0.0f);
            if (drumMode)
            {
                renderDrumChunk (values.data(), gains.data(), rendered, rate);
            }
            else
            {
                renderTonalChunk (values.data(), gains.data());
                advancePhasors (rendered);
            }

            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::add (data[ch] + position, values.data(), rendered);
        }

        position += rendered;
        if (ended)
        {
            stopAndClear();
            break;
        }
    }

    renormalisePhasors();
}

void BuiltInTrackSynthVoice::renormalisePhasors() noexcept
{
    // Rounding makes the phasors drift off the unit circle very slowly; once per block is plenty.
    // Partials not in use do not move.
    // The drift is tiny, so one Newton step towards 1 / length (no root, no division) restores the
    // length to within rounding.
    for (size_t k = 0; k < (size_t) partialCount; ++k)
    {
        const auto squared = phaseCos[k] * phaseCos[k] + phaseSin[k] * phaseSin[k];
        if (squared > 0.5 && squared < 2.0)
        {
            const auto factor = 1.5 - 0.5 * squared;
            phaseCos[k] *= factor;
            phaseSin[k] *= factor;
        }
        else
        {
            const auto length = std::sqrt (squared);
            phaseCos[k] = length > 0.0 ? phaseCos[k] / length : 1.0;
            phaseSin[k] = length > 0.0 ? phaseSin[k] / length : 0.0;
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

