#include "audio/AudioFileCheck.h"

#include "audio/AudioContainer.h"
#include "platform/RegularFileOpen.h"
#include "platform/media/MediaAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>

namespace
{
bool isUncompressed (const juce::AudioFormatReader& reader)
{
    const auto& name = reader.getFormatName();
    return name == "WAV file" || name == "AIFF file";
}

juce::String failureText (const juce::File& file, const juce::String& reason)
{
    return "Cannot read audio file " + file.getFileName() + ": " + reason;
}

// The container's stream, noting when a decoder asks for data after the last byte: a decoder does
// that only once everything it had buffered is decoded, so from then on its output is padding.
class EndWatchingStream final : public juce::InputStream
{
public:
    explicit EndWatchingStream (std::unique_ptr<juce::InputStream> stream) : in (std::move (stream)) {}

    juce::int64 getTotalLength() override { return in->getTotalLength(); }
    bool setPosition (juce::int64 position) override { return in->setPosition (position); }
    juce::int64 getPosition() override { return in->getPosition(); }

    bool isExhausted() override
    {
        const bool exhausted = in->isExhausted();
        askedPastEnd = askedPastEnd || exhausted;
        return exhausted;
    }

    int read (void* destination, int numBytes) override
    {
        const int got = in->read (destination, numBytes);
        askedPastEnd = askedPastEnd || (numBytes > 0 && got <= 0);
        return got;
    }

    bool askedPastEnd = false;

private:
    std::unique_ptr<juce::InputStream> in;
};

// The reader of the file's container (told by its content), given the container's checked stream;
// null with reason set when there is none.
std::unique_ptr<juce::AudioFormatReader> makeReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                     juce::String& reason, juce::int64& fileSize)
{
    // A named pipe, a device or a folder is refused by the opener without being opened; the size is
    // the opened file's, never taken again by name.
    auto source = velmora::platform::openRegularFileStream (file, reason);
    if (source == nullptr)
        return nullptr;
    fileSize = source->getTotalLength();
    reason = "not a supported audio format";
    AudioContainer::Kind kind {};
    juce::String assumed;
    auto stream = AudioContainer::open (std::move (source), kind, reason, assumed);
    if (stream == nullptr)
    {
        if (kind == AudioContainer::Kind::ogg)
            juce::Logger::writeToLog ("[Audio] Not reading audio file " + file.getFileName() + ": " + reason);
        return nullptr;
    }
    if (assumed.isNotEmpty())
        juce::Logger::writeToLog ("[Audio] Reading audio file " + file.getFileName() + ": " + assumed);
    // MP3 goes to the system decoder, its length counted first, so within the limits on decoded audio.
    if (kind == AudioContainer::Kind::mp3)
    {
        constexpr juce::int64 longest = std::numeric_limits<int>::max();
        const auto fileSize = stream->getTotalLength();
        const auto holdable = fileSize > longest / AudioFileCheck::maxCompressedFramesPerByte
                                  ? longest
                                  : fileSize * AudioFileCheck::maxCompressedFramesPerByte;
        return MediaAudioReader::openMp3 (std::move (stream), holdable, reason);
    }

    juce::AudioFormat* format = nullptr;
    for (auto* known : formats)
        if (known->getFormatName() == AudioContainer::formatNameOf (kind))
            format = known;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (format != nullptr)
        reader.reset (format->createReaderFor (new EndWatchingStream (std::move (stream)), true));
    reason = reader != nullptr ? juce::String() : "not a supported audio format";
    return reader;
}
} // namespace

namespace AudioFileCheck
{
juce::String checkHeader (const juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    if (reader.numChannels < 1 || reader.numChannels > (unsigned int) maxChannels)
        return "it states " + juce::String (reader.numChannels) + " channels (at most " + juce::String (maxChannels) + ")";
    if (! (reader.sampleRate >= minSampleRate && reader.sampleRate <= maxSampleRate))
        return "it states a sample rate of " + juce::String (reader.sampleRate) + " Hz";
    if (reader.lengthInSamples < 1)
        return "it holds no audio";

    juce::int64 holdable = 0;
    if (isUncompressed (reader))
    {
        // The only sample sizes their readers decode; they read a block of at least one frame at a
        // time, and make no progress through frames larger than their block (of 5,760 bytes).
        if (reader.bitsPerSample != 8 && reader.bitsPerSample != 16 && reader.bitsPerSample != 24 && reader.bitsPerSample != 32)
            return "it states " + juce::String (reader.bitsPerSample) + " bits per sample";
        const auto bytesPerFrame = (juce::int64) reader.numChannels * std::max (1, (int) (reader.bitsPerSample + 7) / 8);
        holdable = reader.bitsPerSample > 0 ? fileSize / bytesPerFrame : 0;
    }
    else
    {
        holdable = fileSize > std::numeric_limits<juce::int64>::max() / maxCompressedFramesPerByte
                       ? std::numeric_limits<juce::int64>::max()
                       : fileSize * maxCompressedFramesPerByte;
    }
    if (reader.lengthInSamples > holdable)
        return "it states " + juce::String (reader.lengthInSamples) + " samples, more than its " + juce::String (fileSize)
               + " bytes can hold";
    if (reader.lengthInSamples > std::numeric_limits<int>::max())
        return "it is longer than " + juce::String (std::numeric_limits<int>::max()) + " samples";
    return {};
}

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const juce::File& file,
                                                     juce::String& error)
{
    error.clear();
    juce::int64 fileSize = 0;
    juce::String reason = "the file is missing";
    auto reader = file.exists() ? makeReader (formats, file, reason, fileSize) : nullptr;
    if (reader == nullptr)
    {
        error = failureText (file, reason);
        return nullptr;
    }
    if (const auto reason = checkHeader (*reader, fileSize); reason.isNotEmpty())
    {
        error = failureText (file, reason);
        return nullptr;
    }
    return reader;
}

bool readBlocks (const juce::File& file, int keptChannels, const StartFunction& onStart, const BlockFunction& onBlock,
                 juce::String& error, const std::atomic<bool>* stop)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openReader (formats, file, error);
    if (reader == nullptr)
        return false;

    // The checked header's values: a decoder that meets another stream header in the data may
    // change the reader's.
    const int channels = juce::jlimit (1, (int) reader->numChannels, keptChannels);
    const auto stated = reader->lengthInSamples;
    const auto checkedRate = reader->sampleRate;
    auto* watched = dynamic_cast<EndWatchingStream*> (reader->input);
    if (watched != nullptr)
        watched->askedPastEnd = false; // the header reading may have looked at the end
    // An Ogg Vorbis reader's length is its last page's granule position, and its decoder reads no
    // further ahead than the next page it needs: it asks past the last byte only once it has handed
    // out every frame up to that length. The block that reaches the length keeps its silence then
    // (the file's own); reached earlier, the granule position lied and the silence is padding. Its
    // blocks are the reader's reservoir of 4,096 frames, filled one at a time: a lie within the last
    // of them is the most that passes.
    const bool endIsStated = reader->getFormatName() == AudioContainer::formatNameOf (AudioContainer::Kind::ogg);
    const int block = endIsStated ? 4096 : 1 << 16;

    onStart (channels, checkedRate, stated);
    juce::AudioBuffer<float> samples (channels, (int) std::min<juce::int64> (stated, block));
    juce::int64 done = 0;
    while (done < stated)
    {
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
        {
            error = failureText (file, "reading was stopped");
            return false;
        }
        const int n = (int) std::min<juce::int64> (block, stated - done);
        if (! reader->read (samples.getArrayOfWritePointers(), channels, done, n))
        {
            error = failureText (file, "its audio data could not be decoded");
            return false;
        }

        // A reader pads with zeros past the stream's real end: once the decoder has asked for data
        // past the last byte, the data ends at this block's last sound (exact silence after it is
        // padding or sounds the same).
        int kept = n;
        const bool ended = watched != nullptr && watched->askedPastEnd;
        if (ended && ! (endIsStated && done + n == stated))
        {
            kept = 0;
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* data = samples.getReadPointer (ch);
                for (int i = n; i > kept; --i)
                    if (data[i - 1] != 0.0f)
                    {
                        kept = i;
                        break;
                    }
            }
        }
        if (kept > 0)
            onBlock (samples.getArrayOfReadPointers(), channels, kept);
        done += kept;
        if (ended)
            break;
    }

    if (done == 0)
    {
        error = failureText (file, "it holds no audio");
        return false;
    }
    return true;
}

juce::String memoryFailureText (const juce::File& file, int channels, juce::int64 frames)
{
    const auto megabytes = (double) channels * (double) frames * sizeof (float) / (1024.0 * 1024.0);
    return failureText (file, "its " + juce::String (frames) + " samples (" + juce::String (juce::roundToInt (megabytes))
                                  + " MB) do not fit in memory");
}

bool decode (const juce::File& file, int keptChannels, juce::AudioBuffer<float>& out, double& sampleRate, juce::String& error,
             const std::atomic<bool>* stop)
{
    // Sized once by the checked length (a compressed file's claim is bounded by its size); a
    // stream that ends short of it keeps the allocation unless most of it is unused.
    int channels = 0;
    juce::int64 stated = 0, done = 0;
    double rate = 0.0;
    bool ok = false;
    try
    {
        ok = readBlocks (
            file, keptChannels,
            [&] (int c, double r, juce::int64 frames)
            {
                channels = c;
                rate = r;
                stated = frames;
                out.setSize (c, (int) frames, false, false, false);
            },
            [&] (const float* const* data, int, int n)
            {
                for (int ch = 0; ch < channels; ++ch)
                    juce::FloatVectorOperations::copy (out.getWritePointer (ch, (int) done), data[ch], n);
                done += n;
            },
            error, stop);
    }
    catch (const std::bad_alloc&)
    {
        error = memoryFailureText (file, channels, stated);
        ok = false;
    }
    if (! ok)
    {
        out.setSize (0, 0);
        return false;
    }
    out.setSize (channels, (int) done, true, false, done >= stated - stated / 4);
    sampleRate = rate;
    return true;
}
} // namespace AudioFileCheck
