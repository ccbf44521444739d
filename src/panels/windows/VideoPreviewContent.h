#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MusicProject;
class VideoPlayer;

// Shows the frames of a VideoPlayer, fitted into its bounds with the aspect ratio kept; draws
// nothing while no frame is decoded. Repaints at 30 Hz while playing. Message thread only.
class VideoFrameComponent final : public juce::Component, private juce::Timer
{
public:
    explicit VideoFrameComponent (std::unique_ptr<VideoPlayer> player);
    ~VideoFrameComponent() override;

    juce::Result load (const juce::File& file);
    double getVideoDuration() const;
    void setPlayPosition (double seconds);
    double getPlayPosition() const;
    void play();
    void stop();
    bool isPlaying() const;
    // The frame last taken from the player.
    const juce::Image& getFrame() const noexcept { return frame; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;
    void refreshFrame();

    std::unique_ptr<VideoPlayer> player;
    juce::Image frame;
};

// The "Video Preview" window's content: the picture above a one-line file label.
class VideoPreviewContent final : public juce::Component
{
public:
    // The platform's player when none is given.
    explicit VideoPreviewContent (std::unique_ptr<VideoPlayer> player = {});

    // Loads the file: on success `durationSeconds` and `loaded` are set; on failure `loaded` is
    // false and the label reads "Error: " and the message.
    juce::Result loadFile (const juce::File& file);

    // Gives every video clip of `path` without a known length the file's length in ms; the number
    // of clips changed. Positive lengths are kept.
    static int fillUnknownClipLengths (MusicProject& project, const juce::String& path, double durationSeconds);

    void paint (juce::Graphics&) override;
    void resized() override;

    VideoFrameComponent video;
    juce::Label fileLabel;
    juce::String filePath;
    double durationSeconds = 0.0;
    bool loaded = false;
};
