#include "../editor/EditorTestSupport.h"
#include "ExternalTools.h"
#include "FakeVideoPlayer.h"

#include "model/MusicProject.h"
#include "panels/windows/VideoPreviewContent.h"
#include "platform/video/VideoPlayer.h"

namespace velmora::test
{
namespace
{
// A scratch folder removed with the fixture.
struct ScratchFolder
{
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-video", {});
};

// A 2 s clip (50 frames at 25 fps) of a moving ball, Motion-JPEG in AVI: encoders of the base and
// good plug-ins only.
juce::File makeTestClip (const juce::File& gstLaunch, const juce::File& folder)
{
    const auto clip = folder.getChildFile ("ball clip.avi");
    const auto result = runTool (gstLaunch, { "-q", "videotestsrc", "num-buffers=50", "pattern=ball", "!",
                                              "video/x-raw,width=160,height=120,framerate=25/1", "!", "jpegenc", "!", "avimux", "!",
                                              "filesink", "location=" + clip.getFullPathName() });
    return result.exitCode == 0 && clip.existsAsFile() ? clip : juce::File();
}

int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    int different = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            different += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return different;
}
} // namespace

class VideoPreviewTest : public EditorTest
{
protected:
    ScratchFolder scratch;
};

TEST_F (VideoPreviewTest, DecodesARealClipAndSeeks)
{
    VELMORA_REQUIRE_TOOL (gstLaunch, "gst-launch-1.0");
    const auto clip = makeTestClip (gstLaunch, scratch.folder);
    ASSERT_TRUE (clip.existsAsFile()) << "gst-launch-1.0 could not write the test clip";

    auto player = createVideoPlayer();
    const auto result = player->load (clip);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_NEAR (player->getDurationSeconds() * 1000.0, 2000.0, 50.0);

    const auto first = player->getCurrentFrame();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getWidth(), 160);
    EXPECT_EQ (first.getHeight(), 120);
    // Opaque, and not a blank picture.
    EXPECT_EQ (first.getPixelAt (3, 3).getAlpha(), 255);
    juce::Image blank (juce::Image::ARGB, 160, 120, true);
    EXPECT_GT (countDifferentPixels (first, blank), 1000);

    player->setPositionSeconds (1.0);
    EXPECT_NEAR (player->getPositionSeconds(), 1.0, 0.05);
    const auto later = player->getCurrentFrame();
    ASSERT_TRUE (later.isValid());
    EXPECT_GT (countDifferentPixels (first, later), 50) << "the frame did not change after seeking";
    savePng (later, "video-preview-frame.png");

    // The same through the preview content, which takes the duration from the player.
    VideoPreviewContent content;
    content.setSize (480, 320);
    ASSERT_TRUE (content.loadFile (clip).wasOk());
    EXPECT_TRUE (content.loaded);
    EXPECT_NEAR (content.durationSeconds, 2.0, 0.05);
    EXPECT_EQ (content.fileLabel.getText(), "ball clip.avi");
    EXPECT_EQ (content.filePath, clip.getFullPathName());
    content.video.setPlayPosition (1.0);
    savePng (content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f), "video-preview-content.png");
}

TEST_F (VideoPreviewTest, PlaysAndStops)
{
    VELMORA_REQUIRE_TOOL (gstLaunch, "gst-launch-1.0");
    const auto clip = makeTestClip (gstLaunch, scratch.folder);
    ASSERT_TRUE (clip.existsAsFile());
    auto player = createVideoPlayer();
    ASSERT_TRUE (player->load (clip).wasOk());
    player->play();
    EXPECT_TRUE (player->isPlaying());
    EXPECT_TRUE (pumpUntil ([&] { return player->getPositionSeconds() > 0.3; }, 5000));
    player->stop();
    EXPECT_FALSE (player->isPlaying());
    const auto stoppedAt = player->getPositionSeconds();
    pump (300);
    EXPECT_NEAR (player->getPositionSeconds(), stoppedAt, 0.01);
}

// Files the decoder cannot open: the player reports an error and keeps nothing loaded, the
// preview shows "Error: " with the message and "No video loaded".
TEST_F (VideoPreviewTest, UnreadableFilesGiveAnError)
{
    const auto textFile = scratch.folder.getChildFile ("notes.mp4");
    ASSERT_TRUE (textFile.replaceWithText ("This is a text file, not a video.\n"));
    const auto truncated = scratch.folder.getChildFile ("cut.avi");
    ASSERT_TRUE (truncated.replaceWithData ("RIFF\x10\0\0\0AVI LIST", 16));

    for (const auto& file : { textFile, truncated, scratch.folder.getChildFile ("missing.mp4") })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        auto player = createVideoPlayer();
        const auto result = player->load (file);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        EXPECT_FALSE (player->isLoaded());
        EXPECT_EQ (player->getDurationSeconds(), 0.0);
        EXPECT_FALSE (player->getCurrentFrame().isValid());

        VideoPreviewContent content;
        content.setSize (480, 320);
        const auto shown = content.loadFile (file);
        EXPECT_FALSE (content.loaded);
        EXPECT_EQ (content.fileLabel.getText(), "Error: " + shown.getErrorMessage());
        EXPECT_EQ (content.durationSeconds, 0.0);
    }

    // "No video loaded" is drawn in the middle of the picture: white text at alpha 0.3 lightens
    // some pixels of the 0xff0a0a0e background there.
    VideoPreviewContent content;
    content.setSize (480, 320);
    content.loadFile (textFile);
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), true, 1.0f);
    savePng (image, "video-preview-error.png");
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff0a0a0eu);
    int lit = 0;
    for (int x = 180; x < 300; ++x)
        lit += image.getPixelAt (x, 160).getBrightness() > 0.15f ? 1 : 0;
    EXPECT_GT (lit, 3);
}

TEST_F (VideoPreviewTest, LayoutAndFakePlayer)
{
    auto fake = std::make_unique<FakeVideoPlayer>();
    auto* player = fake.get();
    VideoPreviewContent content (std::move (fake));
    content.setSize (480, 320);
    EXPECT_EQ (content.fileLabel.getBounds(), juce::Rectangle<int> (4, 298, 472, 22));
    EXPECT_EQ (content.video.getBounds(), juce::Rectangle<int> (0, 0, 480, 298));
    content.setSize (300, 15);
    EXPECT_EQ (content.fileLabel.getBounds(), juce::Rectangle<int> (4, 0, 292, 15));
    EXPECT_EQ (content.video.getHeight(), 0);

    const auto file = scratch.folder.getChildFile ("clip.mp4");
    ASSERT_TRUE (file.replaceWithText ("x"));
    ASSERT_TRUE (content.loadFile (file).wasOk());
    EXPECT_DOUBLE_EQ (content.durationSeconds, 3.5);
    content.video.setPlayPosition (1.2);
    EXPECT_EQ (content.video.getFrame().getPixelAt (0, 0).getRed(), 12);

    // A failed reload clears the earlier success.
    player->failLoads = true;
    EXPECT_FALSE (content.loadFile (file).wasOk());
    EXPECT_FALSE (content.loaded);
    EXPECT_EQ (content.fileLabel.getText(), "Error: Unsupported format");
}

TEST_F (VideoPreviewTest, FillsOnlyUnknownClipLengthsOfThatFile)
{
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    auto& project = song();
    ASSERT_GE (project.tracks.size(), 2u);
    const juce::String path = "/videos/a.mp4";
    auto addClip = [&] (size_t track, const juce::String& file, double ms)
    {
        VideoClip clip;
        clip.filePath = file;
        clip.sourceDurationMs = ms;
        project.tracks[track].videoClips.push_back (clip);
    };
    addClip (0, path, 0.0);
    addClip (0, path, 4500.0);
    addClip (1, path, -1.0);
    addClip (1, "/videos/b.mp4", 0.0);

    EXPECT_EQ (VideoPreviewContent::fillUnknownClipLengths (project, path, 2.0), 2);
    EXPECT_DOUBLE_EQ (project.tracks[0].videoClips[0].sourceDurationMs, 2000.0);
    EXPECT_DOUBLE_EQ (project.tracks[0].videoClips[1].sourceDurationMs, 4500.0);
    EXPECT_DOUBLE_EQ (project.tracks[1].videoClips[0].sourceDurationMs, 2000.0);
    EXPECT_DOUBLE_EQ (project.tracks[1].videoClips[1].sourceDurationMs, 0.0);
}
} // namespace velmora::test
