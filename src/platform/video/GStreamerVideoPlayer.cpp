#include "platform/video/VideoPlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <mutex>

namespace
{
// GStreamer is initialised once per process; the error (if any) is kept for every later load.
const juce::String& gstreamerInitError()
{
    static std::once_flag once;
    static juce::String error;
    std::call_once (once, []
    {
        GError* failure = nullptr;
        if (! gst_init_check (nullptr, nullptr, &failure))
            error = "GStreamer could not be initialised: " + juce::String (failure != nullptr ? failure->message : "unknown error");
        if (failure != nullptr)
            g_error_free (failure);
    });
    return error;
}

constexpr GstClockTime stateTimeout = 5 * GST_SECOND;

// playbin with an appsink that keeps the newest frame as BGRA (JUCE's ARGB byte order on
// little-endian machines) and a fake audio sink: the preview is silent, the song plays the sound.
class GStreamerVideoPlayer final : public VideoPlayer
{
public:
    ~GStreamerVideoPlayer() override { release(); }

    juce::Result load (const juce::File& file) override
    {
        release();
        if (! file.existsAsFile())
            return juce::Result::fail ("Video file not found: " + file.getFullPathName());
        if (gstreamerInitError().isNotEmpty())
            return juce::Result::fail (gstreamerInitError());

        pipeline = gst_element_factory_make ("playbin", nullptr);
        sink = gst_element_factory_make ("appsink", nullptr);
        auto* audioSink = gst_element_factory_make ("fakesink", nullptr);
        if (pipeline == nullptr || sink == nullptr || audioSink == nullptr)
        {
            for (auto* element : { pipeline, sink, audioSink })
                if (element != nullptr)
                    gst_object_unref (gst_object_ref_sink (element));
            pipeline = sink = nullptr;
            return juce::Result::fail ("The GStreamer base plug-ins (playbin, appsink) are not installed.");
        }
        gst_object_ref_sink (pipeline);
        gst_object_ref_sink (sink);

        auto* caps = gst_caps_new_simple ("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr);
        g_object_set (sink, "caps", caps, "sync", TRUE, "max-buffers", 1u, "drop", TRUE, nullptr);
        gst_caps_unref (caps);

        GError* uriError = nullptr;
        gchar* uri = gst_filename_to_uri (file.getFullPathName().toRawUTF8(), &uriError);
        if (uri == nullptr)
        {
            const juce::String message (uriError != nullptr ? uriError->message : "invalid file name");
            if (uriError != nullptr)
                g_error_free (uriError);
            gst_object_unref (gst_object_ref_sink (audioSink));
            release();
            return juce::Result::fail (message);
        }
        g_object_set (pipeline, "uri", uri, "video-sink", sink, "audio-sink", audioSink, nullptr);
        g_free (uri);

        gst_element_set_state (pipeline, GST_STATE_PAUSED);
        const auto change = gst_element_get_state (pipeline, nullptr, nullptr, stateTimeout);
        if (change == GST_STATE_CHANGE_FAILURE || change == GST_STATE_CHANGE_ASYNC)
        {
            auto message = takeBusError();
            if (message.isEmpty())
                message = change == GST_STATE_CHANGE_ASYNC ? "The video did not open in time." : "The video could not be opened.";
            release();
            return juce::Result::fail (message);
        }

        gint videoStreams = 0;
        g_object_get (pipeline, "n-video", &videoStreams, nullptr);
        if (videoStreams <= 0)
        {
            release();
            return juce::Result::fail ("The file has no video stream.");
        }

        gint64 length = 0;
        if (gst_element_query_duration (pipeline, GST_FORMAT_TIME, &length) && length > 0)
            duration = (double) length / (double) GST_SECOND;
        drainBus();
        return juce::Result::ok();
    }

    bool isLoaded() const override { return pipeline != nullptr; }
    double getDurationSeconds() const override { return duration; }

    void setPositionSeconds (double seconds) override
    {
        if (pipeline == nullptr)
            return;
        const auto target = (gint64) (juce::jmax (0.0, seconds) * (double) GST_SECOND);
        gst_element_seek_simple (pipeline, GST_FORMAT_TIME, (GstSeekFlags) (GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), target);
        // A paused pipeline prerolls the frame at the new position before the call returns.
        gst_element_get_state (pipeline, nullptr, nullptr, stateTimeout);
        drainBus();
    }

    double getPositionSeconds() const override
    {
        gint64 position = 0;
        if (pipeline != nullptr && gst_element_query_position (pipeline, GST_FORMAT_TIME, &position))
            return (double) position / (double) GST_SECOND;
        return 0.0;
    }

    void play() override
    {
        if (pipeline != nullptr && gst_element_set_state (pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
            playing = true;
    }

    void stop() override
    {
        if (pipeline == nullptr)
            return;
        gst_element_set_state (pipeline, GST_STATE_PAUSED);
        gst_element_get_state (pipeline, nullptr, nullptr, stateTimeout);
        playing = false;
        drainBus();
    }

    bool isPlaying() const override { return playing; }

    juce::Image getCurrentFrame() override
    {
        if (sink == nullptr)
            return {};
        drainBus();
        GstSample* sample = nullptr;
        g_object_get (sink, "last-sample", &sample, nullptr);
        if (sample == nullptr)
            return {};

        juce::Image frame;
        GstVideoInfo info;
        auto* buffer = gst_sample_get_buffer (sample);
        auto* caps = gst_sample_get_caps (sample);
        GstMapInfo map;
        if (buffer != nullptr && caps != nullptr && gst_video_info_from_caps (&info, caps)
            && GST_VIDEO_INFO_FORMAT (&info) == GST_VIDEO_FORMAT_BGRA && gst_buffer_map (buffer, &map, GST_MAP_READ))
        {
            const int width = GST_VIDEO_INFO_WIDTH (&info), height = GST_VIDEO_INFO_HEIGHT (&info);
            const auto stride = (size_t) GST_VIDEO_INFO_PLANE_STRIDE (&info, 0);
            const auto offset = (size_t) GST_VIDEO_INFO_PLANE_OFFSET (&info, 0);
            if (width > 0 && height > 0 && offset + stride * (size_t) (height - 1) + (size_t) width * 4 <= map.size)
            {
                frame = juce::Image (juce::Image::ARGB, width, height, false);
                juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::writeOnly);
                for (int y = 0; y < height; ++y)
                {
                    auto* row = pixels.getLinePointer (y);
                    std::memcpy (row, map.data + offset + stride * (size_t) y, (size_t) width * 4);
                    // Video is opaque; a converter may leave the padding byte unset.
                    for (int x = 0; x < width; ++x)
                        row[x * 4 + 3] = 0xff;
                }
            }
            gst_buffer_unmap (buffer, &map);
        }
        gst_sample_unref (sample);
        return frame;
    }

private:
    // The first error waiting on the bus; every other message is discarded.
    juce::String takeBusError()
    {
        juce::String error;
        if (pipeline == nullptr)
            return error;
        auto* bus = gst_element_get_bus (pipeline);
        while (auto* message = gst_bus_pop (bus))
        {
            if (GST_MESSAGE_TYPE (message) == GST_MESSAGE_ERROR && error.isEmpty())
            {
                GError* failure = nullptr;
                gst_message_parse_error (message, &failure, nullptr);
                if (failure != nullptr)
                {
                    error = juce::String::fromUTF8 (failure->message);
                    g_error_free (failure);
                }
            }
            gst_message_unref (message);
        }
        gst_object_unref (bus);
        return error;
    }

    // Nothing watches the bus, so its messages are dropped here before they pile up.
    void drainBus()
    {
        const auto error = takeBusError();
        if (error.isNotEmpty())
            playing = false;
    }

    void release()
    {
        if (pipeline != nullptr)
        {
            gst_element_set_state (pipeline, GST_STATE_NULL);
            gst_object_unref (pipeline);
        }
        if (sink != nullptr)
            gst_object_unref (sink);
        pipeline = sink = nullptr;
        duration = 0.0;
        playing = false;
    }

    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    double duration = 0.0;
    bool playing = false;
};
} // namespace

std::unique_ptr<VideoPlayer> createVideoPlayer() { return std::make_unique<GStreamerVideoPlayer>(); }
