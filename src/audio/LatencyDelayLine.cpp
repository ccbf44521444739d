#include "audio/LatencyDelayLine.h"

#include "audio/RingPrefetch.h"
#include "audio/SilentBlock.h"

#include <algorithm>

void LatencyDelayLine::prepare (int numChannels, int maximumDelay)
{
    numChannels = juce::jmax (0, numChannels);
    const auto length = juce::jmax (0, maximumDelay) + 1;
    // A fresh ring comes zeroed from the system (pages are only touched once written), and a ring
    // that never took a sound is still all zero: only a written ring is zeroed again.
    if (ringChannels != numChannels || ringLength != length)
    {
        const auto allocated = numChannels > 0 && pages.allocate ((size_t) numChannels * (size_t) length * sizeof (float));
        ringChannels = allocated ? numChannels : 0;
        ringLength = allocated ? length : 0;
    }
    else if (written)
    {
        pages.zero();
    }
    span = juce::jmin (ringLength, standbyLength);
    // The ring was just cleared: it holds only silence, so silent blocks need not write it (a
    // track without sound never touches its ring, on the first pass through a song included).
    written = false;
    stale = false;
    restart();
}

void LatencyDelayLine::release() noexcept
{
    pages.release();
    ringChannels = 0;
    ringLength = 0;
    span = 0;
    written = false;
    stale = false;
    restart();
}

void LatencyDelayLine::restart() noexcept
{
    // A ring that took no sound is still all zero; otherwise what it holds is forgotten by count.
    stale = stale || written;
    history = 0;
    writePosition = 0;
    currentDelay = 0;
    previousDelay = 0;
    crossfadeLeft = 0;
    primed = false;
    silentRun = ringLength;
}

void LatencyDelayLine::prefetch (int numSamples) const noexcept
{
    // A resting line (only silence in it and coming in) writes nothing; it is known only once the
    // block is seen, so a line that has had sound lately is the one worth loading.
    if (silentRun >= span && ! stale)
        return;
    for (int c = 0; c < ringChannels; ++c)
        RingPrefetch::ring (ringChannel (c), span, writePosition, numSamples);
}

void LatencyDelayLine::prefault() noexcept
{
    for (int c = 0; c < ringChannels; ++c)
        pages.touch ((size_t) c * (size_t) ringLength * sizeof (float), (size_t) span * sizeof (float));
}

void LatencyDelayLine::widen() noexcept
{
    // Positions from the write position to the span's end hold the span's oldest samples; in the
    // full ring they lie just before its end, where its reads look for them.
    const auto wrapped = span - writePosition;
    if (written && wrapped > 0)
    {
        for (int c = 0; c < ringChannels; ++c)
        {
            auto* ring = ringChannel (c);
            pages.bringIn ((size_t) c * (size_t) ringLength * sizeof (float) + (size_t) (ringLength - wrapped) * sizeof (float),
                           (size_t) wrapped * sizeof (float));
            std::copy_backward (ring + writePosition, ring + span, ring + ringLength);
        }
    }
    span = ringLength;
}

void LatencyDelayLine::process (juce::AudioBuffer<float>& buffer, int delaySamples) noexcept
{
    const auto channels = juce::jmin (buffer.getNumChannels(), ringChannels);
    if (ringLength == 0 || channels == 0)
        return;

    const auto d = juce::jlimit (0, ringLength - 1, delaySamples);
    if (d > 0 && span < ringLength)
        widen();
    const auto length = span;
    if (d != currentDelay)
    {
        previousDelay = currentDelay;
        currentDelay = d;
        crossfadeLeft = primed ? crossfadeLength : 0;
    }

    const auto numSamples = buffer.getNumSamples();
    const auto fading = crossfadeLeft > 0;

    // A silent block into a ring that holds only silence comes out silent: only time moves on.
    const auto silent = isSilentBlock (buffer, channels, numSamples);
    if (silent && silentRun >= length && ! stale)
    {
        if (numSamples > 0)
            writePosition = (int) (((juce::int64) writePosition + numSamples) % length);
        crossfadeLeft = juce::jmax (0, crossfadeLeft - numSamples);
        primed = true;
        return;
    }
    silentRun = silent ? (int) juce::jmin ((juce::int64) silentRun + numSamples, (juce::int64) length) : 0;
    written = true;

    // Samples read from further back than `history` precede the restart: silence. Output sample i
    // of the block reads a sample of the ring's past when delay - i > history.
    const auto before = history;
    const auto forgottenBefore = [this, before] (int delay) { return stale ? juce::jmax (0, delay - before) : 0; };
    history = (int) juce::jmin ((juce::int64) history + numSamples, (juce::int64) length);
    const auto finishBlock = [this, length]
    {
        primed = true;
        if (stale && history >= length)
            stale = false;
    };

    // Writing the whole block before reading gives the same samples as the per-sample write and
    // read as long as no read reaches a ring position that a later sample of the block overwrites.
    const auto longestRead = fading ? juce::jmax (currentDelay, previousDelay) : currentDelay;
    if (numSamples > 0 && longestRead <= length - numSamples)
    {
        const auto fadeSamples = juce::jmin (numSamples, crossfadeLeft);
        const auto silentNew = juce::jmin (numSamples, forgottenBefore (currentDelay));
        const auto silentOld = juce::jmin (fadeSamples, forgottenBefore (previousDelay));
        for (int c = 0; c < channels; ++c)
        {
            auto* ring = ringChannel (c);
            auto* io = buffer.getWritePointer (c);
            const auto ringOffset = (size_t) c * (size_t) length * sizeof (float);

            const auto copyIntoRing = [&] (int start, const float* source, int count) {
                const auto first = juce::jmin (count, length - start);
                pages.bringIn (ringOffset + (size_t) start * sizeof (float), (size_t) first * sizeof (float));
                pages.bringIn (ringOffset, (size_t) (count - first) * sizeof (float));
                std::copy (source, source + first, ring + start);
                std::copy (source + first, source + count, ring);
            };
            const auto copyFromRing = [&] (int start, float* dest, int count) {
                const auto first = juce::jmin (count, length - start);
                std::copy (ring + start, ring + start + first, dest);
                std::copy (ring, ring + (count - first), dest + first);
            };

            copyIntoRing (writePosition, io, numSamples);
            if (currentDelay != 0)
            {
                copyFromRing ((writePosition + length - currentDelay) % length, io, numSamples);
                std::fill (io, io + silentNew, 0.0f);
            }

            auto readOld = (writePosition + length - previousDelay) % length;
            for (int i = 0; i < fadeSamples; ++i)
            {
                const auto old = i < silentOld ? 0.0f : ring[readOld];
                io[i] = io[i] + (old - io[i]) * (float) (crossfadeLeft - i) / (float) crossfadeLength;
                readOld = readOld + 1 == length ? 0 : readOld + 1;
            }
        }

        writePosition = (writePosition + numSamples) % length;
        crossfadeLeft -= fadeSamples;
        finishBlock();
        return;
    }

    const auto silentNew = forgottenBefore (currentDelay);
    const auto silentOld = forgottenBefore (previousDelay);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto readNew = (writePosition + length - currentDelay) % length;
        const auto readOld = (writePosition + length - previousDelay) % length;

        for (int c = 0; c < channels; ++c)
        {
            auto* ring = ringChannel (c);
            auto* io = buffer.getWritePointer (c);

            // Write before read, so a delay of 0 passes the input through unchanged.
            pages.bringIn ((size_t) c * (size_t) length * sizeof (float) + (size_t) writePosition * sizeof (float), sizeof (float));
            ring[writePosition] = io[i];
            auto out = i < silentNew ? 0.0f : ring[readNew];

            // One blend per sample; crossfadeLeft only changes once the sample is done.
            if (crossfadeLeft > 0)
            {
                const auto old = i < silentOld ? 0.0f : ring[readOld];
                out = out + (old - out) * (float) crossfadeLeft / (float) crossfadeLength;
            }

            io[i] = out;
        }

        writePosition = (writePosition + 1) % length;
        if (crossfadeLeft > 0)
            --crossfadeLeft;
    }

    finishBlock();
}
