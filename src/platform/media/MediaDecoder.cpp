#include "platform/media/MediaDecoder.h"

#include "platform/media/CodecLibrary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace
{
constexpr int maxReads = 64;

// Largest magnitude of a decoded frame's samples, whatever its sample layout.
float framePeak (const AVFrame& frame)
{
    const auto format = (AVSampleFormat) frame.format;
    const auto packed = codecs().av_get_packed_sample_fmt (format);
    const bool planar = codecs().av_sample_fmt_is_planar (format) != 0;
    const int channels = std::max (1, frame.ch_layout.nb_channels);
    const int planes = planar ? channels : 1;
    const int values = planar ? frame.nb_samples : frame.nb_samples * channels;
    float peak = 0.0f;
    for (int plane = 0; plane < planes && frame.extended_data != nullptr; ++plane)
    {
        const auto* data = frame.extended_data[plane];
        for (int i = 0; i < values; ++i)
        {
            const float x = codecSampleAt (data, packed, i);
            peak = std::max (peak, std::abs (x));
        }
    }
    return peak;
}

// Decodes the file's best audio stream and hands every frame with samples to onFrame, until it
// returns true (done with the file), the file ends or packetLimit packets were read (0: no limit).
// True when at least one frame with samples was decoded.
bool decodeFrames (const juce::File& file, int packetLimit, const std::function<bool (const AVFrame&)>& onFrame)
{
    if (! file.existsAsFile() || file.getSize() <= 0 || codecLibrary() == nullptr)
        return false;

    AVFormatContext* opened = nullptr;
    if (codecs().avformat_open_input (&opened, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return false;
    const std::unique_ptr<AVFormatContext, CodecInputCloser> input (opened);
    if (codecs().avformat_find_stream_info (input.get(), nullptr) < 0)
        return false;

    const AVCodec* decoder = nullptr;
    const int stream = codecs().av_find_best_stream (input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr)
        return false;

    const std::unique_ptr<AVCodecContext, CodecContextFreer> codec (codecs().avcodec_alloc_context3 (decoder));
    if (codec == nullptr || codecs().avcodec_parameters_to_context (codec.get(), input->streams[stream]->codecpar) < 0
        || codecs().avcodec_open2 (codec.get(), decoder, nullptr) < 0)
        return false;

    const std::unique_ptr<AVPacket, CodecPacketFreer> packet (codecs().av_packet_alloc());
    const std::unique_ptr<AVFrame, CodecFrameFreer> frame (codecs().av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return false;

    bool decoded = false;
    // Takes every frame the decoder has ready; true once onFrame is done.
    const auto receive = [&]
    {
        while (codecs().avcodec_receive_frame (codec.get(), frame.get()) == 0)
        {
            const bool hasSamples = frame->nb_samples > 0;
            const bool done = hasSamples && onFrame (*frame);
            decoded = decoded || hasSamples;
            codecs().av_frame_unref (frame.get());
            if (done)
                return true;
        }
        return false;
    };

    for (int read = 0; packetLimit <= 0 || read < packetLimit; ++read)
    {
        if (codecs().av_read_frame (input.get(), packet.get()) < 0)
        {
            // End of the file: what the decoder still holds counts as well.
            codecs().avcodec_send_packet (codec.get(), nullptr);
            receive();
            return decoded;
        }
        const bool ours = packet->stream_index == stream;
        const bool sent = ours && codecs().avcodec_send_packet (codec.get(), packet.get()) == 0;
        codecs().av_packet_unref (packet.get());
        if (sent && receive())
            return true;
    }
    return decoded;
}
} // namespace

bool decodeWithMediaFoundation (const juce::File& file)
{
    return decodeFrames (file, maxReads, [] (const AVFrame&) { return true; });
}

std::optional<float> decodedPeakWithMediaFoundation (const juce::File& file)
{
    float peak = 0.0f;
    if (! decodeFrames (file, 0, [&peak] (const AVFrame& frame) { peak = std::max (peak, framePeak (frame)); return false; }))
        return std::nullopt;
    return peak;
}
