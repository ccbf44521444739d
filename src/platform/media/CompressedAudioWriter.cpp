#include "platform/media/CompressedAudioWriter.h"

#include "core/Localisation.h"
#include "export/AudioExportSettings.h"

#include "platform/media/CodecLibrary.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int encoderChunkFrames = 8192;

// One encoder session writing one file. Each call returns an empty text on success, else the
// library's message; after a failure only the destructor is called, and it releases everything.
class Encoder
{
public:
    virtual ~Encoder() = default;
    virtual juce::String open (juce::OutputStream& out, int sampleRate, int bitrateKbps) = 0;
    virtual juce::String write (const juce::int16* interleavedStereo, int frames) = 0;
    virtual juce::String finish() = 0;
};

// ---- MP3 through libmp3lame, constant bit rate, with the LAME info frame for exact decoding length.

juce::String lameMessage (int code)
{
    switch (code)
    {
        case -1: return "output buffer too small";
        case -2: return "out of memory";
        case -3: return "encoder parameters not initialised";
        case -4: return "psychoacoustic model failure";
        default: return "LAME error " + juce::String (code);
    }
}

juce::String streamFailure()
{
    return "could not write the output file";
}

class Mp3Encoder final : public Encoder
{
public:
    ~Mp3Encoder() override
    {
        if (lame != nullptr)
            lame_close (lame);
    }

    juce::String open (juce::OutputStream& stream, int sampleRate, int bitrateKbps) override
    {
        out = &stream;
        lame = lame_init();
        if (lame == nullptr)
            return lameMessage (-2);

        lame_set_num_channels (lame, 2);
        lame_set_in_samplerate (lame, sampleRate);
        lame_set_out_samplerate (lame, sampleRate);
        lame_set_mode (lame, JOINT_STEREO);
        lame_set_VBR (lame, vbr_off);
        lame_set_brate (lame, bitrateKbps);
        lame_set_quality (lame, 2);
        lame_set_bWriteVbrTag (lame, 1);
        if (lame_init_params (lame) < 0)
            return "unsupported MP3 settings (" + juce::String (sampleRate) + " Hz, " + juce::String (bitrateKbps) + " kbps)";
        return {};
    }

    juce::String write (const juce::int16* interleavedStereo, int frames) override
    {
        // Worst case per the library: 1.25 x samples + 7200 bytes.
        encoded.resize ((size_t) (frames + frames / 4 + 7200));
        const auto bytes = lame_encode_buffer_interleaved (lame, const_cast<short*> (interleavedStereo), frames,
                                                            encoded.data(), (int) encoded.size());
        if (bytes < 0)
            return lameMessage (bytes);
        return writeBytes (encoded.data(), bytes);
    }

    juce::String finish() override
    {
        encoded.resize (7200 + 2 * 1152 * 2);
        const auto bytes = lame_encode_flush (lame, encoded.data(), (int) encoded.size());
        if (bytes < 0)
            return lameMessage (bytes);
        if (auto text = writeBytes (encoded.data(), bytes); text.isNotEmpty())
            return text;

        // The first frame was written as a placeholder for the info frame (delay, padding, length).
        unsigned char tag[4096];
        const auto tagSize = lame_get_lametag_frame (lame, tag, sizeof (tag));
        if (tagSize > 0 && tagSize <= sizeof (tag))
        {
            if (! out->setPosition (0))
                return streamFailure();
            if (auto text = writeBytes (tag, (int) tagSize); text.isNotEmpty())
                return text;
        }
        out->flush();
        return {};
    }

private:
    juce::String writeBytes (const unsigned char* data, int size)
    {
        if (size > 0 && ! out->write (data, (size_t) size))
            return streamFailure();
        return {};
    }

    lame_global_flags* lame = nullptr;
    juce::OutputStream* out = nullptr;
    std::vector<unsigned char> encoded;
};

// ---- AAC-LC in MPEG-4 through libavcodec's AAC encoder and libavformat's muxer.

juce::String avMessage (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    if (codecs().av_strerror (code, text, sizeof (text)) < 0)
        return "error " + juce::String (code);
    return juce::String::fromUTF8 (text);
}

class AacEncoder final : public Encoder
{
public:
    ~AacEncoder() override
    {
        if (codecLibrary() == nullptr)
            return; // nothing was allocated
        codecs().av_frame_free (&frame);
        codecs().av_packet_free (&packet);
        codecs().avcodec_free_context (&codec);
        codecs().avformat_free_context (format); // the I/O context is ours, not the muxer's
        if (io != nullptr)
            codecs().av_freep (&io->buffer);
        codecs().avio_context_free (&io);
    }

    juce::String open (juce::OutputStream& out, int sampleRate, int bitrateKbps) override
    {
        juce::String unavailable;
        if (codecLibrary (&unavailable) == nullptr)
            return unavailable;

        // The ".m4a" muxer: MPEG-4 audio.
        if (const auto r = codecs().avformat_alloc_output_context2 (&format, nullptr, "ipod", nullptr); r < 0 || format == nullptr)
            return avMessage (r < 0 ? r : AVERROR_MUXER_NOT_FOUND);

        const auto* aac = codecs().avcodec_find_encoder (AV_CODEC_ID_AAC);
        if (aac == nullptr)
            return avMessage (AVERROR_ENCODER_NOT_FOUND);

        stream = codecs().avformat_new_stream (format, nullptr);
        codec = codecs().avcodec_alloc_context3 (aac);
        frame = codecs().av_frame_alloc();
        packet = codecs().av_packet_alloc();
        if (stream == nullptr || codec == nullptr || frame == nullptr || packet == nullptr)
            return avMessage (AVERROR (ENOMEM));

        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = sampleRate;
        codec->bit_rate = (int64_t) bitrateKbps * 1000;
        codec->profile = FF_PROFILE_AAC_LOW;
        codec->time_base = AVRational { 1, sampleRate };
        codecs().av_channel_layout_default (&codec->ch_layout, 2);
        if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        if (const auto r = codecs().avcodec_open2 (codec, aac, nullptr); r < 0)
            return avMessage (r);
        if (const auto r = codecs().avcodec_parameters_from_context (stream->codecpar, codec); r < 0)
            return avMessage (r);
        stream->time_base = codec->time_base;

        // The muxer writes through the stream; it seeks back to finish the container.
        auto* ioBuffer = static_cast<unsigned char*> (codecs().av_malloc (ioBufferSize));
        io = ioBuffer != nullptr ? codecs().avio_alloc_context (ioBuffer, ioBufferSize, 1, &out, nullptr, writeToStream, seekStream) : nullptr;
        if (io == nullptr)
        {
            codecs().av_free (ioBuffer);
            return avMessage (AVERROR (ENOMEM));
        }
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (const auto r = codecs().avformat_write_header (format, nullptr); r < 0)
            return avMessage (r);

        frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        frame->format = codec->sample_fmt;
        frame->sample_rate = sampleRate;
        frame->nb_samples = frameSize;
        if (const auto r = codecs().av_channel_layout_copy (&frame->ch_layout, &codec->ch_layout); r < 0)
            return avMessage (r);
        if (const auto r = codecs().av_frame_get_buffer (frame, 0); r < 0)
            return avMessage (r);
        return {};
    }

    juce::String write (const juce::int16* interleavedStereo, int frames) override
    {
        for (int i = 0; i < frames; ++i)
        {
            pendingLeft.push_back ((float) interleavedStereo[2 * i] / 32768.0f);
            pendingRight.push_back ((float) interleavedStereo[2 * i + 1] / 32768.0f);
        }

        while ((int) pendingLeft.size() >= frameSize)
            if (auto text = sendFrame (frameSize); text.isNotEmpty())
                return text;
        return {};
    }

    juce::String finish() override
    {
        // The encoder accepts a short last frame.
        if (! pendingLeft.empty())
            if (auto text = sendFrame ((int) pendingLeft.size()); text.isNotEmpty())
                return text;

        if (const auto r = codecs().avcodec_send_frame (codec, nullptr); r < 0)
            return avMessage (r);
        if (auto text = drainPackets(); text.isNotEmpty())
            return text;
        if (const auto r = codecs().av_write_trailer (format); r < 0)
            return avMessage (r);
        codecs().avio_flush (io);
        if (io->error < 0)
            return avMessage (io->error);
        return {};
    }

private:
    juce::String sendFrame (int frames)
    {
        if (const auto r = codecs().av_frame_make_writable (frame); r < 0)
            return avMessage (r);
        frame->nb_samples = frames;
        std::copy_n (pendingLeft.begin(), frames, reinterpret_cast<float*> (frame->data[0]));
        std::copy_n (pendingRight.begin(), frames, reinterpret_cast<float*> (frame->data[1]));
        pendingLeft.erase (pendingLeft.begin(), pendingLeft.begin() + frames);
        pendingRight.erase (pendingRight.begin(), pendingRight.begin() + frames);
        frame->pts = nextPts;
        nextPts += frames;

        if (const auto r = codecs().avcodec_send_frame (codec, frame); r < 0)
            return avMessage (r);
        return drainPackets();
    }

    juce::String drainPackets()
    {
        for (;;)
        {
            const auto r = codecs().avcodec_receive_packet (codec, packet);
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return {};
            if (r < 0)
                return avMessage (r);

            codecs().av_packet_rescale_ts (packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const auto w = codecs().av_interleaved_write_frame (format, packet); w < 0)
                return avMessage (w);
        }
    }

    static constexpr int ioBufferSize = 65536;

    static int writeToStream (void* opaque, uint8_t* data, int size)
    {
        return static_cast<juce::OutputStream*> (opaque)->write (data, (size_t) size) ? size : AVERROR (EIO);
    }

    static int64_t seekStream (void* opaque, int64_t offset, int whence)
    {
        auto& out = *static_cast<juce::OutputStream*> (opaque);
        whence &= ~AVSEEK_FORCE;
        const auto target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? out.getPosition() + offset : -1;
        if (target < 0)
            return AVERROR (ENOSYS);
        return out.setPosition (target) ? target : AVERROR (EIO);
    }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int frameSize = 1024;
    int64_t nextPts = 0;
    std::vector<float> pendingLeft, pendingRight;
};


// Sample i of channel ch, where a mono buffer feeds both channels and a missing sample is silence.
float sampleAt (const juce::AudioBuffer<float>& buffer, int ch, int i) noexcept
{
    const auto channels = buffer.getNumChannels();
    if (channels <= 0 || i >= buffer.getNumSamples())
        return 0.0f;
    return buffer.getSample (std::min (ch, channels - 1), i);
}
} // namespace

juce::int16 compressedAudioInputSample (float x) noexcept
{
    if (std::isnan (x))
        return 0;
    return (juce::int16) std::lround (std::clamp ((double) x, -1.0, 1.0) * 32767.0);
}

juce::String audioEncoderErrorMessage (const juce::String& libraryMessage)
{
    return uiText ("Audio encoder failed: ", "オーディオエンコーダーが失敗しました: ") + libraryMessage;
}

struct CompressedAudioStream::Impl
{
    std::unique_ptr<Encoder> encoder;
    std::vector<juce::int16> pcm = std::vector<juce::int16> ((size_t) encoderChunkFrames * 2);

    bool failed (const juce::String& failure, juce::String* error)
    {
        if (failure.isEmpty())
            return false;
        encoder.reset();
        if (error != nullptr)
            *error = audioEncoderErrorMessage (failure);
        return true;
    }
};

CompressedAudioStream::CompressedAudioStream() : impl (std::make_unique<Impl>()) {}
CompressedAudioStream::~CompressedAudioStream() = default;

bool CompressedAudioStream::open (juce::OutputStream& out, const AudioExportSettings& settings, juce::String* error)
{
    const auto rate = std::isfinite (settings.sampleRate)
                          ? (int) std::lround (std::clamp (settings.sampleRate, 0.0, 1.0e6))
                          : 0;
    const auto bitrate = std::clamp (settings.bitrateKbps, 64, 320);

    if (settings.format == (int) AudioExportFormat::M4a)
        impl->encoder = std::make_unique<AacEncoder>();
    else
        impl->encoder = std::make_unique<Mp3Encoder>();

    return ! impl->failed (impl->encoder->open (out, rate, bitrate), error);
}

bool CompressedAudioStream::write (const float* const* channels, int numFrames, juce::String* error)
{
    if (impl->encoder == nullptr)
        return false;

    const auto n = std::min (numFrames, encoderChunkFrames);
    auto& pcm = impl->pcm;
    for (int i = 0; i < n; ++i)
    {
        pcm[(size_t) (2 * i)] = compressedAudioInputSample (channels[0][i]);
        pcm[(size_t) (2 * i + 1)] = compressedAudioInputSample (channels[1][i]);
    }
    return ! impl->failed (impl->encoder->write (pcm.data(), n), error);
}

bool CompressedAudioStream::finish (juce::String* error)
{
    if (impl->encoder == nullptr)
        return false;
    const auto failure = impl->encoder->finish();
    const auto ok = ! impl->failed (failure, error);
    impl->encoder.reset();
    return ok;
}

bool writeMediaFoundationAudio (const juce::AudioBuffer<float>& buffer, juce::OutputStream& out,
                                const AudioExportSettings& settings, std::function<void (double)> progress,
                                double progressFrom, double progressTo, juce::String* error)
{
    CompressedAudioStream stream;
    if (! stream.open (out, settings, error))
        return false;

    const auto report = [&progress, progressFrom, progressTo] (double fraction)
    {
        if (progress)
            progress (std::clamp (progressFrom + (progressTo - progressFrom) * fraction, 0.0, 1.0));
    };

    const auto count = std::max (buffer.getNumSamples(), 1);
    report (0.0);

    std::vector<float> left ((size_t) encoderChunkFrames), right ((size_t) encoderChunkFrames);
    for (int start = 0; start < count; start += encoderChunkFrames)
    {
        const auto n = std::min (count - start, encoderChunkFrames);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = sampleAt (buffer, 0, start + i);
            right[(size_t) i] = sampleAt (buffer, 1, start + i);
        }

        const float* channels[2] { left.data(), right.data() };
        if (! stream.write (channels, n, error))
            return false;
        report ((double) (start + n) / (double) count);
    }

    return stream.finish (error);
}
