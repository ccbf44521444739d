#pragma once

#include "platform/video/VideoPlayer.h"

namespace velmora::test
{
// A player without a decoder: "loads" any existing file unless failLoads is set, with a
// set duration, and draws the position into a 4 x 4 frame (red = tenths of a second).
class FakeVideoPlayer final : public VideoPlayer
{
public:
    double duration = 3.5;
    juce::String failMessage { "Unsupported format" };
    bool failLoads = false;

    juce::Result load (const juce::File& file) override
    {
        loaded = ! failLoads && file.existsAsFile();
        position = 0.0;
        return loaded ? juce::Result::ok() : juce::Result::fail (failMessage);
    }
    bool isLoaded() const override { return loaded; }
    double getDurationSeconds() const override { return loaded ? duration : 0.0; }
    void setPositionSeconds (double s) override { position = s; }
    double getPositionSeconds() const override { return position; }
    void play() override { playing = loaded; }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    juce::Image getCurrentFrame() override
    {
        juce::Image frame (juce::Image::ARGB, 4, 4, true);
        frame.clear (frame.getBounds(), juce::Colour ((juce::uint8) juce::jlimit (0, 255, (int) (position * 10.0)), 0, 0));
        return frame;
    }

    bool loaded = false, playing = false;
    double position = 0.0;
};
} // namespace velmora::test
