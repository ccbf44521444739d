#include "panels/windows/VideoPreviewContent.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"
#include "platform/video/VideoPlayer.h"
#include "ui/ThemeLookAndFeel.h"

VideoFrameComponent::VideoFrameComponent (std::unique_ptr<VideoPlayer> p) : player (std::move (p))
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
}

VideoFrameComponent::~VideoFrameComponent() = default;

juce::Result VideoFrameComponent::load (const juce::File& file)
{
    stopTimer();
    auto result = player->load (file);
    refreshFrame();
    return result;
}

double VideoFrameComponent::getVideoDuration() const { return player->getDurationSeconds(); }
double VideoFrameComponent::getPlayPosition() const { return player->getPositionSeconds(); }
bool VideoFrameComponent::isPlaying() const { return player->isPlaying(); }

void VideoFrameComponent::setPlayPosition (double seconds)
{
    player->setPositionSeconds (seconds);
    refreshFrame();
}

void VideoFrameComponent::play()
{
    player->play();
    if (player->isPlaying())
        startTimerHz (30);
}

void VideoFrameComponent::stop()
{
    player->stop();
    stopTimer();
    refreshFrame();
}

void VideoFrameComponent::timerCallback()
{
    refreshFrame();
    if (! player->isPlaying())
        stopTimer();
}

void VideoFrameComponent::refreshFrame()
{
    frame = player->isLoaded() ? player->getCurrentFrame() : juce::Image();
    repaint();
}

void VideoFrameComponent::paint (juce::Graphics& g)
{
    if (frame.isValid())
        g.drawImageWithin (frame, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
}

VideoPreviewContent::VideoPreviewContent (std::unique_ptr<VideoPlayer> player)
    : video (player != nullptr ? std::move (player) : createVideoPlayer())
{
    addAndMakeVisible (video);
    fileLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe4e4e7));
    fileLabel.setFont (juce::Font (12.0f));
    fileLabel.setJustificationType (juce::Justification::centredLeft);
    fileLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (fileLabel);
}

juce::Result VideoPreviewContent::loadFile (const juce::File& file)
{
    filePath = file.getFullPathName();
    fileLabel.setText (file.getFileName(), juce::dontSendNotification);
    auto result = video.load (file);
    loaded = result.wasOk();
    durationSeconds = loaded ? video.getVideoDuration() : 0.0;
    if (! loaded)
        fileLabel.setText (uiText ("Error: ", "エラー: ") + result.getErrorMessage(), juce::dontSendNotification);
    repaint();
    return result;
}

int VideoPreviewContent::fillUnknownClipLengths (MusicProject& project, const juce::String& path, double seconds)
{
    int changed = 0;
    for (size_t t = 0; t < project.tracks.size(); ++t)
    {
        const auto& clips = std::as_const (project.tracks[t]).videoClips;
        for (size_t c = 0; c < clips.size(); ++c)
            if (clips[c].filePath == path && clips[c].sourceDurationMs <= 0.0)
            {
                project.tracks[t].videoClips[c].sourceDurationMs = seconds * 1000.0;
                ++changed;
            }
    }
    return changed;
}

void VideoPreviewContent::resized()
{
    auto area = getLocalBounds();
    fileLabel.setBounds (area.removeFromBottom (juce::jmin (22, area.getHeight())).reduced (4, 0));
    video.setBounds (area);
}

void VideoPreviewContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0a0a0e));
    if (! loaded)
    {
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.setFont (13.0f);
        Theme::drawWholeText (g, uiText ("No video loaded", "ビデオが読み込まれていません"), getLocalBounds().reduced (8),
                              juce::Justification::centred, 3);
    }
}
