#include "platform/media/MediaDecoder.h"

#include "platform/media/CompressedAudioWriter.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>

namespace
{
struct InputCloser
{
    void operator() (AVFormatContext* context) const { avformat_close_input (&context); }
};
struct CodecFreer
{
    void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
};
struct PacketFreer
{
    void operator() (AVPacket* packet) const { av_packet_free (&packet); }
};
struct FrameFreer
{
    void operator() (AVFrame* frame) const { av_frame_free (&frame); }
};

constexpr int maxReads = 64;

// True once the decoder hands back a frame with samples.
bool receivedSamples (AVCodecContext& codec, AVFrame& frame)
{
    while (avcodec_receive_frame (&codec, &frame) == 0)
    {
        const bool hasSamples = frame.nb_samples > 0;
        av_frame_unref (&frame);
        if (hasSamples)
            return true;
    }
    return false;
}
} // namespace

bool decodeWithMediaFoundation (const juce::File& file)
{
    quietenCodecLibraries();

    if (! file.existsAsFile() || file.getSize() <= 0)
        return false;

    AVFormatContext* opened = nullptr;
    if (avformat_open_input (&opened, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return false;
    const std::unique_ptr<AVFormatContext, InputCloser> input (opened);
    if (avformat_find_stream_info (input.get(), nullptr) < 0)
        return false;

    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream (input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr)
        return false;

    const std::unique_ptr<AVCodecContext, CodecFreer> codec (avcodec_alloc_context3 (decoder));
    if (codec == nullptr || avcodec_parameters_to_context (codec.get(), input->streams[stream]->codecpar) < 0
        || avcodec_open2 (codec.get(), decoder, nullptr) < 0)
        return false;

    const std::unique_ptr<AVPacket, PacketFreer> packet (av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame (av_frame_alloc());
    if (packet == nullptr || frame == nullptr)
        return false;

    for (int read = 0; read < maxReads; ++read)
    {
        if (av_read_frame (input.get(), packet.get()) < 0)
        {
            // End of the file: what the decoder still holds counts as well.
            avcodec_send_packet (codec.get(), nullptr);
            return receivedSamples (*codec, *frame);
        }
        const bool ours = packet->stream_index == stream;
        const bool sent = ours && avcodec_send_packet (codec.get(), packet.get()) == 0;
        av_packet_unref (packet.get());
        if (sent && receivedSamples (*codec, *frame))
            return true;
    }
    return false;
}
