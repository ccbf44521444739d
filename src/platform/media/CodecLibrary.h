#pragma once

// The system codec libraries (libavutil, libavcodec, libavformat), opened on first use rather than
// at process start: together with what they link they are over ninety shared libraries, which
// every start of the program, of its workers and of a test would otherwise load and relocate.
// Only the media files include this header.

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#define VELMORA_CODEC_FUNCTIONS(X)                                                                     \
    X (av_log_set_level) X (av_strerror) X (av_malloc) X (av_free) X (av_freep)                        \
    X (av_get_packed_sample_fmt) X (av_sample_fmt_is_planar)                                           \
    X (av_channel_layout_default) X (av_channel_layout_copy)                                           \
    X (av_frame_alloc) X (av_frame_free) X (av_frame_unref) X (av_frame_make_writable)                 \
    X (av_frame_get_buffer)                                                                            \
    X (av_packet_alloc) X (av_packet_free) X (av_packet_unref) X (av_packet_rescale_ts)                \
    X (avcodec_find_encoder) X (avcodec_find_decoder) X (avcodec_alloc_context3) X (avcodec_free_context) X (avcodec_open2)     \
    X (avcodec_parameters_to_context) X (avcodec_parameters_from_context)                              \
    X (avcodec_send_packet) X (avcodec_receive_frame) X (avcodec_send_frame) X (avcodec_receive_packet) \
    X (avformat_alloc_context) X (av_find_input_format) X (avformat_open_input) X (avformat_close_input) X (avformat_find_stream_info)                     \
    X (av_find_best_stream) X (av_read_frame)                                                          \
    X (avformat_alloc_output_context2) X (avformat_new_stream) X (avformat_free_context)               \
    X (avformat_write_header) X (av_interleaved_write_frame) X (av_write_trailer)                      \
    X (avio_alloc_context) X (avio_context_free) X (avio_flush)

// The functions the media files call, resolved once per process.
struct CodecLibrary
{
#define VELMORA_CODEC_MEMBER(name) decltype (&::name) name = nullptr;
    VELMORA_CODEC_FUNCTIONS (VELMORA_CODEC_MEMBER)
#undef VELMORA_CODEC_MEMBER
};

// The opened libraries, or nullptr when one of them or one of its functions is missing; then
// *error (when not null) says which and why. The first call opens them and silences their own log
// output; later calls return the same result. Any thread; never the audio thread.
const CodecLibrary* codecLibrary (juce::String* error = nullptr);

// The opened libraries, for code that runs only after codecLibrary() has returned them.
inline const CodecLibrary& codecs()
{
    return *codecLibrary();
}

// Owners of the libraries' objects, for std::unique_ptr.
struct CodecInputCloser
{
    void operator() (AVFormatContext* context) const { codecs().avformat_close_input (&context); }
};
struct CodecContextFreer
{
    void operator() (AVCodecContext* context) const { codecs().avcodec_free_context (&context); }
};
struct CodecPacketFreer
{
    void operator() (AVPacket* packet) const { codecs().av_packet_free (&packet); }
};
struct CodecFrameFreer
{
    void operator() (AVFrame* frame) const { codecs().av_frame_free (&frame); }
};

// Value `index` of a decoded frame's plane (or its only plane, channels interleaved) as a float in
// [-1, 1], for any of the integer and float sample formats; 0 for another. packed is the frame's
// format without planarity (av_get_packed_sample_fmt).
inline float codecSampleAt (const uint8_t* plane, AVSampleFormat packed, int index)
{
    switch (packed)
    {
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*> (plane)[index];
        case AV_SAMPLE_FMT_DBL: return (float) reinterpret_cast<const double*> (plane)[index];
        case AV_SAMPLE_FMT_S16: return (float) reinterpret_cast<const int16_t*> (plane)[index] / 32768.0f;
        case AV_SAMPLE_FMT_S32: return (float) (reinterpret_cast<const int32_t*> (plane)[index] / 2147483648.0);
        case AV_SAMPLE_FMT_U8: return (float) (plane[index] - 128) / 128.0f;
        default: return 0.0f;
    }
}
