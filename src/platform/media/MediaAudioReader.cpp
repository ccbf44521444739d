#include "platform/media/MediaAudioReader.h"

#include "platform/media/CodecLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
struct IoFreer
{
    void operator() (AVIOContext* io) const
    {
        codecs().av_freep (&io->buffer);
        codecs().avio_context_free (&io);
    }
};

// The demuxer reads the juce stream through these.
int readPacket (void* opaque, uint8_t* buffer, int size)
{
    auto& in = *static_cast<juce::InputStream*> (opaque);
    const int got = in.read (buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto& in = *static_cast<juce::InputStream*> (opaque);
    const auto length = in.getTotalLength();
    if ((whence & AVSEEK_SIZE) != 0)
        return length;
    juce::int64 target = offset;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: break;
        case SEEK_CUR: target += in.getPosition(); break;
        case SEEK_END: target += length; break;
        default: return AVERROR (EINVAL);
    }
    if (target < 0 || target > length || ! in.setPosition (target))
        return AVERROR (EINVAL);
    return target;
}

// The largest magnitude a decoded sample may have: a real MPEG audio stream stays near full scale
// (its overshoot a fraction of a decibel); bytes that only look like one (another layer's frames,
// damaged data) decode to values many times larger.
constexpr float maxSampleMagnitude = 4.0f;

// Whether every decoded sample is a number within maxSampleMagnitude.
bool withinSaneRange (const juce::AudioBuffer<float>& samples, int frames)
{
    for (int ch = 0; ch < samples.getNumChannels(); ++ch)
    {
        const auto* data = samples.getReadPointer (ch);
        for (int i = 0; i < frames; ++i)
            if (! (std::abs (data[i]) <= maxSampleMagnitude))
                return false;
    }
    return true;
}

class DecodedReader final : public juce::AudioFormatReader
{
public:
    DecodedReader (juce::AudioBuffer<float> decoded, int frames, double rate)
        : juce::AudioFormatReader (nullptr, "MP3 file"), samples (std::move (decoded))
    {
        sampleRate = rate;
        numChannels = (unsigned int) samples.getNumChannels();
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (auto* dest = destSamples[ch]; dest != nullptr)
                std::memcpy (dest + startOffsetInDestBuffer,
                             samples.getReadPointer (ch, (int) startSampleInFile),
                             sizeof (float) * (size_t) numSamples);
        return true;
    }

private:
    juce::AudioBuffer<float> samples;
};
} // namespace

namespace MediaAudioReader
{
std::unique_ptr<juce::AudioFormatReader> openMp3 (std::unique_ptr<juce::InputStream> stream, juce::int64 maxFrames,
                                                  juce::String& reason)
{
    reason = "not a supported audio format";
    if (stream == nullptr || codecLibrary() == nullptr)
        return nullptr;
    stream->setPosition (0);

    constexpr int ioBufferSize = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*> (codecs().av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return nullptr;
    const std::unique_ptr<AVIOContext, IoFreer> io (
        codecs().avio_alloc_context (ioBuffer, ioBufferSize, 0, stream.get(), readPacket, nullptr, seekStream));
    if (io == nullptr)
    {
        codecs().av_free (ioBuffer);
        return nullptr;
    }

    // The MP3 demuxer only: the bytes are never probed as any other of the library's formats.
    AVFormatContext* opened = codecs().avformat_alloc_context();
    if (opened == nullptr)
        return nullptr;
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (codecs().avformat_open_input (&opened, nullptr, codecs().av_find_input_format ("mp3"), nullptr) < 0)
        return nullptr; // the context was freed
    const std::unique_ptr<AVFormatContext, CodecInputCloser> input (opened);
    if (input->nb_streams < 1 || input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return nullptr;
    const auto* parameters = input->streams[0]->codecpar;
    if (parameters->codec_id != AV_CODEC_ID_MP3)
        return nullptr; // Layer I or II: not what the container found
    const AVCodec* decoder = codecs().avcodec_find_decoder (parameters->codec_id);
    if (decoder == nullptr)
        return nullptr;
    const std::unique_ptr<AVCodecContext, CodecContextFreer> codec (codecs().avcodec_alloc_context3 (decoder));
    if (codec == nullptr || codecs().avcodec_parameters_to_context (codec.get(), parameters) < 0
        || codecs().avcodec_open2 (codec.get(), decoder, nullptr) < 0)
        return nullptr;
    const std::unique_ptr<AVPacket, CodecPacketFreer> packet (codecs().av_packet_alloc());
    const std::unique_ptr<AVFrame, CodecFrameFreer> frame (codecs().av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return nullptr;

    // The first decoded frame fixes the rate and the channels; a later frame of another channel
    // count (a stream may switch between mono and stereo) fills the channels it lacks with its last.
    juce::AudioBuffer<float> decoded;
    int frames = 0, channels = 0;
    double rate = 0.0;
    bool tooLong = false;
    const auto receive = [&]
    {
        while (! tooLong && codecs().avcodec_receive_frame (codec.get(), frame.get()) == 0)
        {
            const int count = frame->nb_samples, frameChannels = frame->ch_layout.nb_channels;
            if (count > 0 && frameChannels > 0 && frame->extended_data != nullptr)
            {
                if (channels == 0)
                {
                    channels = frameChannels;
                    rate = frame->sample_rate;
                }
                if ((juce::int64) frames + count > maxFrames)
                {
                    tooLong = true;
                    break;
                }
                if (frames + count > decoded.getNumSamples())
                    decoded.setSize (channels, std::max (frames + count, (int) std::min<juce::int64> (maxFrames, (juce::int64) decoded.getNumSamples() * 2)),
                                     true, false, false);
                const auto format = (AVSampleFormat) frame->format;
                const auto packed = codecs().av_get_packed_sample_fmt (format);
                const bool planar = codecs().av_sample_fmt_is_planar (format) != 0;
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto* out = decoded.getWritePointer (ch, frames);
                    const int source = std::min (ch, frameChannels - 1);
                    const auto* plane = frame->extended_data[planar ? source : 0];
                    for (int i = 0; i < count; ++i)
                        out[i] = codecSampleAt (plane, packed, planar ? i : i * frameChannels + source);
                }
                frames += count;
            }
            codecs().av_frame_unref (frame.get());
        }
    };

    // A packet the decoder rejects (a damaged frame) is skipped, as players do.
    while (! tooLong && codecs().av_read_frame (input.get(), packet.get()) >= 0)
    {
        const bool sent = packet->stream_index == 0 && codecs().avcodec_send_packet (codec.get(), packet.get()) == 0;
        codecs().av_packet_unref (packet.get());
        if (sent)
            receive();
    }
    if (! tooLong)
    {
        codecs().avcodec_send_packet (codec.get(), nullptr);
        receive();
    }

    if (tooLong)
    {
        reason = "it holds more than " + juce::String (maxFrames) + " samples";
        return nullptr;
    }
    if (frames == 0)
        return nullptr;
    if (! withinSaneRange (decoded, frames))
    {
        reason = "its audio data could not be decoded";
        return nullptr;
    }
    decoded.setSize (channels, frames, true, false, false);
    reason.clear();
    return std::make_unique<DecodedReader> (std::move (decoded), frames, rate);
}
} // namespace MediaAudioReader
