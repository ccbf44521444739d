#pragma once

#include "audio/AudioEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// A decoded audio file of the clip cache. Never changed once published: a new rate or a new file
// version gives a new entry, so a block that fetched one keeps reading valid samples. Only the
// samples at one rate are kept (the device's when the file was read); a block at another rate
// converts as it plays until the entry is replaced.
struct AudioEngine::CachedAudioFile
{
    juce::AudioBuffer<float> resampled; // mono, or the file's first two channels, at resampledRate
    double resampledRate = 0.0;
    double sampleRate = 44100.0;  // the file's
    juce::int64 sourceLength = 0; // frames at the file's rate
    juce::Time modificationTime;
    juce::String error; // "Cannot read audio file ..." when the file failed its checks or does not fit in memory; no samples then
};

// A round of decodes running side by side: the address space free when it began, less what its
// threads map as they start (their stacks and malloc arenas, which are no clip's). Each clip of the
// round is weighed against this less what the round's clips have booked, which stays booked until
// the round ends. Made, and ended once every decode of the round has, on the thread that starts them.
class ClipDecodeRound final
{
public:
    ClipDecodeRound (juce::int64 freeAddressSpace, int threads);
    ~ClipDecodeRound() = default;

private:
    friend class ClipMemoryBooking;
    juce::int64 addressSpaceBytes = 0, booked = 0; // booked under the bookings' lock
    JUCE_DECLARE_NON_COPYABLE (ClipDecodeRound)
};

// The address space a thread that decodes maps as it starts.
juce::int64 decodeThreadAddressSpace();

// Memory for one clip's decode (its buffer and the decode's own working memory), weighed before the
// buffer is allocated against what the process can still take (the system's, its control group's
// and its address-space limits) less what other decodes have booked and a reserve for the rest of
// the program (64 MB, or the clip's own size when that is smaller). Any thread but the audio
// thread; the booking ends with the object (the filled buffer is then counted by the system).
class ClipMemoryBooking final
{
public:
    ClipMemoryBooking() = default;
    ~ClipMemoryBooking();
    // False, and nothing booked, when bytes do not fit. Within a round, the address space is the
    // round's.
    bool book (juce::int64 bytes, ClipDecodeRound* round = nullptr);
    // The buffer is allocated: its address space is now the system's to count.
    void mapped();
    // bytes more of it were written: those pages are now the system's to count.
    void filled (juce::int64 bytes);

private:
    juce::int64 unmapped = 0, untouched = 0;
    JUCE_DECLARE_NON_COPYABLE (ClipMemoryBooking)
};

// What a decode of channels takes beside its buffer.
juce::int64 decodeWorkingBytes (int channels);

// Reads file's samples at rate (the file's own when rate is 0) into a new entry: decoded and
// converted block by block into one buffer sized once, so no copy of the whole file at its own
// rate is ever held. A file that fails or whose samples do not fit in memory (booked before the
// buffer is allocated, within round where given) gives an entry with the error; null when stop was
// set meanwhile. Any thread but the audio thread.
std::shared_ptr<AudioEngine::CachedAudioFile> readAudioFileAtRate (const juce::File& file, double rate, const std::atomic<bool>& stop,
                                                                   ClipDecodeRound* round = nullptr);

// Builds the shared windowed-sinc kernel (thread-safe, once per process). Called where audio
// starts, so that the audio thread never builds it.
void prepareSincTable();

// Value of a sample sequence at a fractional position; ratio = source rate / target rate. Exact
// positions pass unchanged when not downsampling; the kernel is normalised, so DC keeps gain 1.
float sincInterpolate (const float* data, int numSamples, double position, double ratio) noexcept;

// The whole buffer at targetRate: ceil(numSamples * targetRate / sourceRate) samples; equal rates copy.
// A stop flag that is set ends the work between blocks; the buffer returned is then unfinished (the
// caller tells by the flag).
juce::AudioBuffer<float> resampleAudioBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                                              const std::atomic<bool>* stop = nullptr);
