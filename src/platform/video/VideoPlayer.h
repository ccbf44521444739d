#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// Decodes one video file for the preview window. Message thread only; an implementation may
// decode on threads of its own but answers every call synchronously.
class VideoPlayer
{
public:
    virtual ~VideoPlayer() = default;

    // Opens the file, replacing what was loaded, and leaves it paused at the start. On failure
    // nothing stays loaded and the result carries a message for the user.
    virtual juce::Result load (const juce::File& file) = 0;
    virtual bool isLoaded() const = 0;
    // Length of the loaded file; 0 when none is loaded or the length is unknown.
    virtual double getDurationSeconds() const = 0;

    virtual void setPositionSeconds (double seconds) = 0;
    virtual double getPositionSeconds() const = 0;
    virtual void play() = 0;
    // Pauses and keeps the current frame.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // The frame at the current position; invalid when none is decoded.
    virtual juce::Image getCurrentFrame() = 0;
};

// The platform's player (GStreamer on Linux).
std::unique_ptr<VideoPlayer> createVideoPlayer();
