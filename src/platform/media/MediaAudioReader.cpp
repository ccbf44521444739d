#include "platform/media/MediaAudioReader.h"

#include "platform/media/CodecLibrary.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
std::atomic<juce::int64> decodedFrameCount { 0 };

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

// Whether every one of count samples is a number within maxSampleMagnitude.
bool withinSaneRange (const float* data, int count)
{
    for (int i = 0; i < count; ++i)
        if (! (std::abs (data[i]) <= maxSampleMagnitude))
            return false;
    return true;
}

// The samples of the Layer III frame whose header begins data (1152 for MPEG-1, 576 for MPEG-2
// and 2.5), or 0 when data begins with no such header.
int samplesPerFrame (const uint8_t* data, int size)
{
    if (data == nullptr || size < 4 || data[0] != 0xff || (data[1] & 0xe0) != 0xe0)
        return 0;
    const int version = (data[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
    const int layer = (data[1] >> 1) & 3;   // 1: Layer III
    if (version == 1 || layer != 1)
        return 0;
    return version == 3 ? 1152 : 576;
}

// One pass of the MP3 demuxer and decoder over the stream, from its start.
class Mp3Session
{
public:
    explicit Mp3Session (juce::InputStream& in) : stream (in) {}

    bool open()
    {
        stream.setPosition (0);
        constexpr int ioBufferSize = 1 << 16;
        auto* ioBuffer = static_cast<unsigned char*> (codecs().av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        io.reset (codecs().avio_alloc_context (ioBuffer, ioBufferSize, 0, &stream, readPacket, nullptr, seekStream));
        if (io == nullptr)
        {
            codecs().av_free (ioBuffer);
            return false;
        }

        // The MP3 demuxer only: the bytes are never probed as any other of the library's formats.
        AVFormatContext* opened = codecs().avformat_alloc_context();
        if (opened == nullptr)
            return false;
        opened->pb = io.get();
        opened->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (codecs().avformat_open_input (&opened, nullptr, codecs().av_find_input_format ("mp3"), nullptr) < 0)
            return false; // the context was freed
        input.reset (opened);
        if (input->nb_streams < 1 || input->streams[0]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            return false;
        if (input->streams[0]->codecpar->codec_id != AV_CODEC_ID_MP3)
            return false; // Layer I or II: not what the container found
        packet.reset (codecs().av_packet_alloc());
        frame.reset (codecs().av_frame_alloc());
        return packet != nullptr && frame != nullptr;
    }

    bool openDecoder()
    {
        const auto* parameters = input->streams[0]->codecpar;
        const AVCodec* decoder = codecs().avcodec_find_decoder (parameters->codec_id);
        if (decoder == nullptr)
            return false;
        codec.reset (codecs().avcodec_alloc_context3 (decoder));
        return codec != nullptr && codecs().avcodec_parameters_to_context (codec.get(), parameters) >= 0
               && codecs().avcodec_open2 (codec.get(), decoder, nullptr) >= 0;
    }

    // The frames the stream's packets stand for, without decoding them: their durations less the
    // encoder delay and padding they carry (as skip-samples side data), which the decoder drops.
    juce::int64 countFrames()
    {
        const auto* st = input->streams[0];
        const auto rate = st->codecpar->sample_rate;
        const auto fallback = st->codecpar->frame_size > 0 ? st->codecpar->frame_size : 1152;
        juce::int64 total = 0, dropped = 0;
        while (codecs().av_read_frame (input.get(), packet.get()) >= 0)
        {
            if (packet->stream_index == 0)
            {
                juce::int64 frames = fallback;
                if (const auto inHeader = samplesPerFrame (packet->data, packet->size); inHeader > 0)
                    frames = inHeader;
                else if (packet->duration > 0 && rate > 0 && st->time_base.den > 0)
                    frames = (juce::int64) std::llround ((double) packet->duration * rate * st->time_base.num / st->time_base.den);
                total += frames;
                for (int i = 0; i < packet->side_data_elems; ++i)
                    if (const auto& side = packet->side_data[i]; side.type == AV_PKT_DATA_SKIP_SAMPLES && side.size >= 8)
                        dropped += (juce::int64) juce::ByteOrder::littleEndianInt (side.data)
                                   + (juce::int64) juce::ByteOrder::littleEndianInt (side.data + 4);
            }
            codecs().av_packet_unref (packet.get());
        }
        return std::max<juce::int64> (0, total - dropped);
    }

    // Decodes until at least one frame of samples arrives; false at the end of the stream. A
    // packet the decoder rejects (a damaged frame) is skipped, as players do.
    bool nextFrame()
    {
        for (;;)
        {
            if (codecs().avcodec_receive_frame (codec.get(), frame.get()) == 0)
            {
                if (frame->nb_samples > 0 && frame->ch_layout.nb_channels > 0 && frame->extended_data != nullptr)
                    return true;
                codecs().av_frame_unref (frame.get());
                continue;
            }
            if (flushed)
                return false;
            if (codecs().av_read_frame (input.get(), packet.get()) >= 0)
            {
                if (packet->stream_index == 0)
                    codecs().avcodec_send_packet (codec.get(), packet.get());
                codecs().av_packet_unref (packet.get());
            }
            else
            {
                codecs().avcodec_send_packet (codec.get(), nullptr);
                flushed = true;
            }
        }
    }

    juce::InputStream& stream;
    std::unique_ptr<AVIOContext, IoFreer> io;
    std::unique_ptr<AVFormatContext, CodecInputCloser> input;
    std::unique_ptr<AVCodecContext, CodecContextFreer> codec;
    std::unique_ptr<AVPacket, CodecPacketFreer> packet;
    std::unique_ptr<AVFrame, CodecFrameFreer> frame;
    bool flushed = false;
};

// Decodes as it is read: a read at or after the last one continues the pass, an earlier one starts
// a new pass. The length is the packets' count; a decode that ends short of it reads as silence,
// one that runs past it is cut there.
class StreamingReader final : public juce::AudioFormatReader
{
public:
    StreamingReader (std::unique_ptr<juce::InputStream> in, std::unique_ptr<Mp3Session> first, int channelCount, double rate,
                     juce::int64 frames)
        : juce::AudioFormatReader (nullptr, "MP3 file"), owned (std::move (in)), session (std::move (first))
    {
        sampleRate = rate;
        numChannels = (unsigned int) channelCount;
        lengthInSamples = frames;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        pending.setSize (channelCount, 0);
        takeFrame(); // the first frame, decoded when the reader was checked
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (failed || (startSampleInFile < pendingStart && ! restart()))
            return false;

        int done = 0;
        while (done < numSamples)
        {
            const auto at = startSampleInFile + done;
            const auto inPending = at - pendingStart;
            if (inPending < pendingCount)
            {
                const int n = (int) std::min<juce::int64> (numSamples - done, pendingCount - inPending);
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (auto* dest = destSamples[ch]; dest != nullptr)
                        std::memcpy (dest + startOffsetInDestBuffer + done,
                                     pending.getReadPointer (std::min (ch, (int) numChannels - 1), (int) inPending),
                                     sizeof (float) * (size_t) n);
                done += n;
                continue;
            }
            // Samples before the read are let go; the next frame is decoded.
            pendingStart += pendingCount;
            pendingCount = 0;
            if (ended || ! session->nextFrame())
            {
                ended = true;
                for (int ch = 0; ch < numDestChannels; ++ch)
                    if (auto* dest = destSamples[ch]; dest != nullptr)
                        std::memset (dest + startOffsetInDestBuffer + done, 0, sizeof (float) * (size_t) (numSamples - done));
                return true;
            }
            takeFrame();
            if (failed)
                return false;
        }
        return true;
    }

    // Set once a decoded frame held a sample outside the sane range: the data is not MPEG audio
    // (or is damaged past use), and every later read fails.
    bool failed = false;

private:
    // The session's current frame becomes the pending samples; a frame of fewer channels fills
    // the channels it lacks with its last.
    void takeFrame()
    {
        auto* frame = session->frame.get();
        const int count = frame->nb_samples, frameChannels = frame->ch_layout.nb_channels;
        if (count > pending.getNumSamples())
            pending.setSize ((int) numChannels, count, false, false, true);
        const auto format = (AVSampleFormat) frame->format;
        const auto packed = codecs().av_get_packed_sample_fmt (format);
        const bool planar = codecs().av_sample_fmt_is_planar (format) != 0;
        for (int ch = 0; ch < (int) numChannels; ++ch)
        {
            auto* out = pending.getWritePointer (ch);
            const int source = std::min (ch, frameChannels - 1);
            const auto* plane = frame->extended_data[planar ? source : 0];
            if (planar && packed == AV_SAMPLE_FMT_FLT)
                std::memcpy (out, plane, sizeof (float) * (size_t) count); // the MP3 decoder's own format
            else
                for (int i = 0; i < count; ++i)
                    out[i] = codecSampleAt (plane, packed, planar ? i : i * frameChannels + source);
            failed = failed || ! withinSaneRange (out, count);
        }
        pendingCount = count;
        decodedFrameCount.fetch_add (count, std::memory_order_relaxed);
        codecs().av_frame_unref (frame);
    }

    bool restart()
    {
        auto fresh = std::make_unique<Mp3Session> (*owned);
        if (! fresh->open() || ! fresh->openDecoder())
            return false;
        session = std::move (fresh);
        pendingStart = 0;
        pendingCount = 0;
        ended = false;
        if (! session->nextFrame())
        {
            ended = true;
            return true;
        }
        takeFrame();
        return true;
    }

    std::unique_ptr<juce::InputStream> owned;
    std::unique_ptr<Mp3Session> session;
    juce::AudioBuffer<float> pending;
    juce::int64 pendingStart = 0;
    int pendingCount = 0;
    bool ended = false;
};
} // namespace

namespace MediaAudioReader
{
juce::int64 framesDecoded() noexcept
{
    return decodedFrameCount.load (std::memory_order_relaxed);
}

std::unique_ptr<juce::AudioFormatReader> openMp3 (std::unique_ptr<juce::InputStream> stream, juce::int64 maxFrames,
                                                  juce::String& reason)
{
    reason = "not a supported audio format";
    if (stream == nullptr || codecLibrary() == nullptr)
        return nullptr;

    // The length comes from a pass over the packets (no decoding), so a reader of the whole file
    // can size its buffer once.
    juce::int64 frames = 0;
    {
        Mp3Session counting (*stream);
        if (! counting.open())
            return nullptr;
        frames = counting.countFrames();
    }
    if (frames > maxFrames)
    {
        reason = "it holds more than " + juce::String (maxFrames) + " samples";
        return nullptr;
    }

    // The first decoded frame fixes the rate and the channels.
    auto session = std::make_unique<Mp3Session> (*stream);
    if (! session->open() || ! session->openDecoder() || ! session->nextFrame())
        return nullptr;
    const int channels = session->frame->ch_layout.nb_channels;
    const double rate = session->frame->sample_rate;
    if (frames == 0 || channels < 1 || rate <= 0.0)
        return nullptr;
    auto reader = std::make_unique<StreamingReader> (std::move (stream), std::move (session), channels, rate, frames);
    if (reader->failed)
    {
        reason = "its audio data could not be decoded";
        return nullptr;
    }
    reason.clear();
    return reader;
}

} // namespace MediaAudioReader
