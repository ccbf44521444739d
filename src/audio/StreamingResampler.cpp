#include "audio/StreamingResampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VELMORA_RESAMPLER_SSE 1
#endif

namespace
{
constexpr int zeroCrossings = 16;
constexpr int maxPhases = 4096;
constexpr int outBlockFrames = 4096;

float dot (const float* a, const float* b, int n) noexcept
{
#if VELMORA_RESAMPLER_SSE
    __m128 s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps();
    for (int i = 0; i < n; i += 8)
    {
        s0 = _mm_add_ps (s0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
        s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_loadu_ps (a + i + 4), _mm_loadu_ps (b + i + 4)));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, _mm_add_ps (s0, s1));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float s[8] {};
    for (int i = 0; i < n; i += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[i + k] * b[i + k];
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
#endif
}
} // namespace

StreamingResampler::StreamingResampler (int numChannels, double sourceRate, double targetRate)
    : channels (std::max (1, numChannels)), ratio (sourceRate / targetRate)
{
    if (std::floor (sourceRate) == sourceRate && std::floor (targetRate) == targetRate && sourceRate < 1.0e9 && targetRate < 1.0e9)
    {
        const auto s = (juce::int64) sourceRate, t = (juce::int64) targetRate;
        const auto g = std::gcd (s, t);
        if (g > 0 && t / g <= maxPhases)
        {
            exact = true;
            stepNum = s / g;
            stepDen = t / g;
        }
    }
    phases = exact ? (int) stepDen : maxPhases;

    const auto cutoff = ratio <= 1.0 ? 1.0 : 0.94 / ratio;
    halfTaps = (int) std::ceil (zeroCrossings / cutoff);
    taps = (2 * halfTaps + 7) / 8 * 8; // padded with zero weights to whole vectors
    bank.assign ((size_t) phases * (size_t) taps, 0.0f);
    for (int p = 0; p < phases; ++p)
    {
        const auto fraction = (double) p / phases;
        auto* w = bank.data() + (size_t) p * (size_t) taps;
        double sum = 0.0;
        for (int t = 0; t < 2 * halfTaps; ++t)
        {
            const auto d = (t - halfTaps + 1) - fraction; // tap position relative to the output position
            const auto x = d * cutoff;
            if (std::abs (x) >= zeroCrossings)
                continue;
            double v = 0.0;
            if (x == 0.0)
                v = 1.0;
            else if (cutoff == 1.0 && fraction == 0.0)
                v = 0.0; // whole positions: the sinc's zeros, exactly
            else
            {
                const auto a = juce::MathConstants<double>::pi * x;
                const auto window = 0.42 + 0.5 * std::cos (a / zeroCrossings) + 0.08 * std::cos (2.0 * a / zeroCrossings);
                v = std::sin (a) / a * window;
            }
            w[t] = (float) v;
            sum += v;
        }
        if (sum != 0.0)
            for (int t = 0; t < 2 * halfTaps; ++t)
                w[t] = (float) (w[t] / sum);
    }

    history.resize ((size_t) channels);
    outBlock.setSize (channels, outBlockFrames);
}

juce::int64 StreamingResampler::outputLength (juce::int64 inputFrames, double sourceRate, double targetRate)
{
    if (sourceRate == targetRate || sourceRate <= 0.0 || targetRate <= 0.0)
        return inputFrames;
    return std::max<juce::int64> (0, (juce::int64) std::ceil ((double) inputFrames / (sourceRate / targetRate) - 1.0e-9));
}

void StreamingResampler::push (const float* const* input, int numFrames, const Sink& sink)
{
    if (numFrames <= 0)
        return;
    if (! started)
    {
        // Positions before the first sample repeat it.
        started = true;
        historyStart = -halfTaps;
        for (int ch = 0; ch < channels; ++ch)
            history[(size_t) ch].assign ((size_t) halfTaps, input[ch][0]);
    }
    for (int ch = 0; ch < channels; ++ch)
        history[(size_t) ch].insert (history[(size_t) ch].end(), input[ch], input[ch] + numFrames);
    inputFrames += numFrames;
    produce (inputFrames, false, sink);
}

void StreamingResampler::finish (const Sink& sink)
{
    if (! started)
        return;
    // Positions after the last sample repeat it.
    for (auto& h : history)
        h.insert (h.end(), (size_t) (taps + 1), h.back());
    produce (inputFrames, true, sink);
}

void StreamingResampler::produce (juce::int64 available, bool ending, const Sink& sink)
{
    const auto total = ending ? (juce::int64) std::ceil ((double) available / ratio - 1.0e-9) : std::numeric_limits<juce::int64>::max();
    const auto reach = taps - halfTaps; // frames read after an output's base position
    const float* channelsOut[64] {};
    int filled = 0;
    const auto flush = [&]
    {
        if (filled == 0)
            return;
        for (int ch = 0; ch < channels && ch < 64; ++ch)
            channelsOut[ch] = outBlock.getReadPointer (ch);
        sink (channelsOut, filled);
        filled = 0;
    };

    juce::int64 base = 0;
    int phase = 0;
    while (outputFrames < total)
    {
        if (exact)
        {
            const auto position = outputFrames * stepNum;
            base = position / stepDen;
            phase = (int) (position % stepDen);
        }
        else
        {
            const auto position = (double) outputFrames * ratio;
            base = (juce::int64) std::floor (position);
            phase = (int) std::lround ((position - (double) base) * maxPhases);
            if (phase >= maxPhases)
            {
                ++base;
                phase = 0;
            }
        }
        if (! ending && base + reach >= available)
            break;

        const auto* w = bank.data() + (size_t) phase * (size_t) taps;
        const auto offset = (size_t) (base - halfTaps + 1 - historyStart);
        for (int ch = 0; ch < channels; ++ch)
            outBlock.getWritePointer (ch)[filled] = dot (history[(size_t) ch].data() + offset, w, taps);
        ++outputFrames;
        if (++filled == outBlockFrames)
            flush();
    }
    flush();

    // Input no later output reaches is dropped.
    const auto keepFrom = base - halfTaps + 1;
    if (! ending && keepFrom > historyStart)
    {
        const auto drop = (size_t) (keepFrom - historyStart);
        for (auto& h : history)
            h.erase (h.begin(), h.begin() + (std::ptrdiff_t) std::min (drop, h.size()));
        historyStart = keepFrom;
    }
}
