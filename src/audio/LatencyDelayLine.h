#pragma once

#include "platform/ZeroedPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Delays a block in place by a whole number of samples. A change of delay while running crossfades
// linearly from the old delayed signal to the new one over 128 samples; the first delay after
// prepare takes effect at once. Audio thread only between preparations; no locks, no allocation.
// Until a delay is asked for, the line keeps only its last standbyLength samples (a first delay
// longer than that reads silence beyond them, as after a restart), so that the many lines of a
// large song that never delay hold a short ring, not one for the longest delay.
class LatencyDelayLine final
{
public:
    static constexpr int crossfadeLength = 128;
    static constexpr int standbyLength = 1024;

    LatencyDelayLine() = default;

    // While the line is not processing: sizes the ring for maximumDelay and clears it.
    void prepare (int numChannels, int maximumDelay);
    // While the line is not processing: gives the ring back to the system; the line passes blocks
    // unchanged until the next prepare.
    void release() noexcept;

    // Audio thread: back to the prepared state (position, delays and crossfade 0, the next delay
    // taking effect at once, every earlier sample forgotten) without a system call: the ring's
    // old contents stay in memory but read as silence until written again.
    void restart() noexcept;
    // While the line is not processing: makes the ring's pages present, so that its first pass
    // takes no page faults on the audio thread (until the next prepare gives them back).
    void prefault() noexcept;

    // Delays are limited to 0..maximumDelay. Channels beyond the line's pass unchanged.
    void process (juce::AudioBuffer<float>& buffer, int delaySamples) noexcept;
    // Audio thread, ahead of process: starts loading the ring span numSamples will write.
    void prefetch (int numSamples) const noexcept;

    int getCurrentDelay() const noexcept { return currentDelay; }
    int getMaximumDelay() const noexcept { return juce::jmax (0, ringLength - 1); }

private:
    float* ringChannel (int channel) const noexcept { return static_cast<float*> (pages.data()) + (size_t) channel * (size_t) ringLength; }
    // The first non-zero delay: the ring grows from the standby span to its full length.
    void widen() noexcept;

    // The ring's pages are mapped zeroed and touched only once written: a track that never sounds
    // never pays for them.
    Platform::ZeroedPages pages;
    int ringChannels = 0;
    int ringLength = 0;
    int span = 0; // the part of each channel's ring in use: standbyLength (or less) until widen()
    int writePosition = 0;
    int currentDelay = 0;
    int previousDelay = 0;
    int crossfadeLeft = 0;
    bool primed = false;
    int silentRun = 0; // consecutive silent samples written; once it covers the ring, all of it is 0
    bool written = false; // a sample went into the ring since the last prepare
    // After restart with a written ring: the ring still holds samples from before, and only the
    // last `history` samples (those written since) are real; older ones read as 0. Cleared once
    // the whole ring has been written again.
    bool stale = false;
    int history = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LatencyDelayLine)
};
