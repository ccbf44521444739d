// The playback-load self-test's parts on a windowless editor: the frame comparison of the playhead
// check, the ruler's edge-scroll rules, the audio settings run on mock devices with its broken
// cases, the picture folder, and the whole run's lines.
#include "../editor/EditorTestSupport.h"

#include "audio/AudioEngine.h"
#include "core/Localisation.h"
#include "editors/RulerComponent.h"
#include "editors/TimelineComponent.h"
#include "selftest/AudioSettingsMockSmoke.h"
#include "selftest/PlaybackLoadSmoke.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test
{
namespace
{
using PlaybackLoadSmoke::FrameDifference;

class PlaybackLoadSmokeTest : public EditorTest
{
protected:
    void SetUp() override
    {
        timelinePixelsPerTick = 0.03f;
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        folder = juce::File::createTempFile ("playback-load");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        setLanguage (UiLanguage::English);
    }

    TimelineComponent& timeline() { return *editor->getTimeline(); }
    RulerComponent& ruler() { return timeline().getRuler(); }

    // Standard output of the call, split into lines.
    static juce::StringArray printedLines (const std::function<void()>& call)
    {
        testing::internal::CaptureStdout();
        call();
        return juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
    }

    // A mouse event on the component at (x, 10), pressed there.
    static juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, true };
    }

    // A seek drag on the ruler pressed at x 400 and dragged to x, left button with Alt.
    void holdSeekDragAt (int x)
    {
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        ruler().mouseDown (mouseAt (ruler(), { 400.0f, 10.0f }, mods));
        ruler().mouseDrag (mouseAt (ruler(), { (float) x, 10.0f }, mods));
    }

    juce::File folder;
};

juce::Image filledFrame (juce::uint32 argb)
{
    juce::Image image (juce::Image::ARGB, 20, 8, true);
    image.clear (image.getBounds(), juce::Colour (argb));
    return image;
}

TEST_F (PlaybackLoadSmokeTest, FrameComparisonTable)
{
    // The old strip left out of the repaint: the old playhead stays in the partial frame.
    const PlaybackLoadSmoke::RepaintFilter withoutOldStrip = [] (TimelineComponent& t, const juce::RectangleList<int>& repainted, int x0, int)
    {
        auto region = repainted;
        const auto lanes = t.getArrangement().getBounds();
        region.subtract (juce::Rectangle<int> (lanes.getX() + x0 - 3, lanes.getY(), 7, lanes.getHeight()));
        return region;
    };

    struct Row
    {
        const char* frames;
        std::function<FrameDifference()> compare;
        std::function<void (const FrameDifference&)> expect;
    };
    const Row rows[] = {
        { "equal",
          [] { return PlaybackLoadSmoke::compareFrames (filledFrame (0xff202020), filledFrame (0xff202020)); },
          [] (const FrameDifference& d)
          {
              EXPECT_EQ (d.differentPixels, 0);
              EXPECT_EQ (d.maxChannelError, 0);
              EXPECT_TRUE (d.bounds.isEmpty());
              EXPECT_TRUE (d.pixelLines.isEmpty());
          } },
        { "three pixels differ",
          []
          {
              auto partial = filledFrame (0xff202020);
              partial.setPixelAt (18, 6, juce::Colour (0xff202520));
              partial.setPixelAt (12, 1, juce::Colour (0xff212020));
              partial.setPixelAt (3, 4, juce::Colour (0xff20202a));
              return PlaybackLoadSmoke::compareFrames (partial, filledFrame (0xff202020));
          },
          [] (const FrameDifference& d)
          {
              EXPECT_EQ (d.differentPixels, 3);
              EXPECT_EQ (d.maxChannelError, 10);
              EXPECT_EQ (d.bounds, juce::Rectangle<int> (3, 1, 16, 6));
              EXPECT_EQ (d.pixelLines, juce::StringArray ({ "pixel 12,1 partial=FF212020 full=FF202020",
                                                            "pixel 3,4 partial=FF20202A full=FF202020" }));
          } },
        { "a dirty region that leaves out the old playhead strip, tick 160 -> 9000",
          [this, withoutOldStrip]
          {
              auto previous = PlaybackLoadSmokeAccess::preparePlayheadFixture (*editor);
              PlaybackLoadSmokeAccess::probePlayhead (*editor, 160, previous);
              return PlaybackLoadSmokeAccess::probePlayhead (*editor, 9000, previous, withoutOldStrip);
          },
          [] (const FrameDifference& d)
          {
              EXPECT_GT (d.differentPixels, 0);
              EXPECT_GT (d.maxChannelError, 0);
              ASSERT_EQ (d.pixelLines.size(), 3);
              EXPECT_TRUE (d.pixelLines[0].startsWith ("pixel ")) << d.pixelLines[0];
              EXPECT_TRUE (d.pixelLines[2].startsWith ("direct_full_repaint_pixel=")) << d.pixelLines[2];
              // Only the old playhead's strip (x 176 at tick 160) is stale.
              EXPECT_GE (d.bounds.getX(), 173);
              EXPECT_LE (d.bounds.getRight(), 180);
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.frames);
        row.expect (row.compare());
    }
}

TEST_F (PlaybackLoadSmokeTest, PlayheadStagePrintsOneCleanLinePerProbe)
{
    bool passed = false;
    const auto lines = printedLines ([&] { passed = PlaybackLoadSmokeAccess::runPlayheadRedrawStage (*editor); });
    EXPECT_TRUE (passed);
    EXPECT_EQ (lines, juce::StringArray ({ "PASS playhead partial redraw tick=160 different_pixels=0 max_channel_error=0 bounds=0 0 0 0",
                                           "PASS playhead partial redraw tick=9000 different_pixels=0 max_channel_error=0 bounds=0 0 0 0",
                                           "PASS playhead partial redraw tick=320 different_pixels=0 max_channel_error=0 bounds=0 0 0 0",
                                           "PASS playhead partial redraw tick=610 different_pixels=0 max_channel_error=0 bounds=0 0 0 0",
                                           "PASS playhead partial redraw tick=611 different_pixels=0 max_channel_error=0 bounds=0 0 0 0" }));
    const auto& song = std::as_const (editor->getProject());
    ASSERT_EQ (song.tracks.size(), 1u);
    EXPECT_EQ (song.tracks[0].id, "playhead-paint-fixture");
    EXPECT_EQ (song.tracks[0].clips[0].notes.size(), 128u);
    EXPECT_EQ (song.tabs.size(), 1u);
}

TEST_F (PlaybackLoadSmokeTest, PlayheadStageFailsWithPixelLinesWhenTheOldStripIsNotRepainted)
{
    // The ruler and the clip area's strip around the new x only.
    const PlaybackLoadSmoke::RepaintFilter newStripOnly = [] (TimelineComponent& t, const juce::RectangleList<int>& repainted, int, int x1)
    {
        const auto lanes = t.getArrangement().getBounds();
        juce::RectangleList<int> kept (t.getRuler().getBounds());
        kept.add ({ lanes.getX() + x1 - 3, lanes.getY(), 7, lanes.getHeight() });
        auto region = repainted;
        region.clipTo (kept);
        return region;
    };
    bool passed = true;
    const auto lines = printedLines ([&] { passed = PlaybackLoadSmokeAccess::runPlayheadRedrawStage (*editor, newStripOnly); });
    EXPECT_FALSE (passed);
    // Every probe that moves the playhead x leaves the old one standing: two pixel lines, the
    // direct repaint's colour, then the FAIL line. 610 -> 611 stays on the same x and passes.
    ASSERT_EQ (lines.size(), 17) << lines.joinIntoString ("\n");
    for (int probe = 0; probe < 4; ++probe)
    {
        const int tick = PlaybackLoadSmoke::playheadProbeTicks[probe];
        EXPECT_TRUE (lines[probe * 4].startsWith ("pixel ")) << lines[probe * 4];
        EXPECT_TRUE (lines[probe * 4 + 1].startsWith ("pixel ")) << lines[probe * 4 + 1];
        EXPECT_TRUE (lines[probe * 4 + 2].startsWith ("direct_full_repaint_pixel=")) << lines[probe * 4 + 2];
        EXPECT_TRUE (lines[probe * 4 + 3].startsWith ("FAIL playhead partial redraw tick=" + juce::String (tick) + " different_pixels="))
            << lines[probe * 4 + 3];
    }
    EXPECT_EQ (lines[16], "PASS playhead partial redraw tick=611 different_pixels=0 max_channel_error=0 bounds=0 0 0 0");
}

TEST_F (PlaybackLoadSmokeTest, ScrollStagePrintsItsSevenChecksAsPass)
{
    PlaybackLoadSmokeAccess::preparePlayheadFixture (*editor);
    bool passed = false;
    const auto lines = printedLines ([&] { passed = PlaybackLoadSmokeAccess::runScrollStage (*editor); });
    EXPECT_TRUE (passed);
    EXPECT_EQ (lines, juce::StringArray ({ "PASS plain wheel preserves horizontal position", "PASS Shift wheel still pans horizontally",
                                           "PASS track header wheel preserves horizontal position",
                                           "PASS held right edge scrolls and seeks while stopped", "PASS left edge scrolls backwards",
                                           "PASS leaving edge stops scrolling timer", "PASS release ends edge scrolling" }));
}

TEST_F (PlaybackLoadSmokeTest, EdgeScrollRules)
{
    PlaybackLoadSmokeAccess::preparePlayheadFixture (*editor);
    const int width = ruler().getWidth();
    ASSERT_EQ (width, 1000);

    // Held at width - 2: 19 pixels per tick, every tick.
    timeline().scrollBy (-100000, 0);
    holdSeekDragAt (width - 2);
    EXPECT_EQ (PlaybackLoadSmokeAccess::edgeScrollPeriod (ruler()), 30);
    for (int i = 1; i <= 5; ++i)
    {
        PlaybackLoadSmokeAccess::tickEdgeScroll (ruler());
        EXPECT_EQ (timeline().getScrollX(), 19 * i);
    }

    // No tick scrolls more than 32 pixels, however deep the drag is in either zone.
    struct Case { int x, step; };
    for (const auto c : { Case { width + 400, 32 }, Case { width - 20, 10 }, Case { width - 39, 1 }, Case { 174, -19 },
                          Case { 211, -1 }, Case { 100, -32 }, Case { -600, -32 } })
    {
        timeline().scrollBy (-100000, 0);
        timeline().scrollBy (150, 0);
        holdSeekDragAt (c.x);
        PlaybackLoadSmokeAccess::tickEdgeScroll (ruler());
        EXPECT_EQ (timeline().getScrollX() - 150, c.step) << "x " << c.x;
        ruler().mouseUp (mouseAt (ruler(), { (float) c.x, 10.0f }, {}));
    }

    // Leaving the zone stops the timer, and a tick then scrolls nothing.
    timeline().scrollBy (-100000, 0);
    timeline().scrollBy (150, 0);
    holdSeekDragAt (width - 2);
    ASSERT_GT (PlaybackLoadSmokeAccess::edgeScrollPeriod (ruler()), 0);
    holdSeekDragAt (600);
    EXPECT_EQ (PlaybackLoadSmokeAccess::edgeScrollPeriod (ruler()), 0);
    EXPECT_FALSE (ruler().isAutoscrolling());
}

TEST_F (PlaybackLoadSmokeTest, AudioSettingsMockRunPassesAndLeavesTheMockDeviceCurrent)
{
    bool passed = false;
    const auto lines = printedLines ([&] { passed = runAudioSettingsMockSmoke (*editor, folder.getChildFile ("made")); });
    EXPECT_TRUE (passed);
    EXPECT_EQ (lines, juce::StringArray ({ "PASS audio settings mock opens without hardware",
                                           "PASS mock selects physical output pair 3+4",
                                           "PASS physical outputs 3+4 receive stereo through compact JUCE callback slots 0+1",
                                           "PASS audio device type uses a fixed full-width row",
                                           "PASS audio output device uses a fixed full-width row",
                                           "PASS combined ASIO device does not expose a separate input selector",
                                           "PASS sample rate buffer size and active-channel controls are not exposed",
                                           "PASS localized driver settings button has a fixed 232x32 size",
                                           "PASS driver settings button leaves ASIO reset ownership to the driver",
                                           "PASS control panel does not replay a host-side buffer-size request",
                                           "PASS actual audio settings rendered without a native window",
                                           "Audio settings v10 smoke: PASS" }));

    const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile ("made/audio-settings-v10.png"));
    EXPECT_EQ (image.getWidth(), 1180);
    EXPECT_EQ (image.getHeight(), 780);

    // The mock types stay, the ASIO device current on the physical outputs 3 and 4.
    auto& manager = editor->getAudioEngine().getDeviceManager();
    juce::StringArray typeNames;
    for (auto* type : manager.getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());
    EXPECT_EQ (typeNames, juce::StringArray ({ "ASIO", "Windows Audio" }));
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "ASIO");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveOutputChannels().toInteger(), 0b1100);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 441);
}

TEST_F (PlaybackLoadSmokeTest, AudioSettingsMockRunBrokenOnPurpose)
{
    struct Case
    {
        const char* name;
        bool folderIsFile;
        int firstOutput;
        const char* failingLine;
        const char* absentLine;
    };
    const Case cases[] = {
        { "image folder is a file", true, 2, "FAIL audio settings snapshot file opens",
          "actual audio settings rendered without a native window" },
        { "outputs 1 and 2 chosen", false, 0, "FAIL physical outputs 3+4 receive stereo through compact JUCE callback slots 0+1",
          nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.reset();
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        auto target = folder.getChildFile (c.name);
        if (c.folderIsFile)
            ASSERT_TRUE (target.replaceWithText ("not a folder"));

        bool passed = true;
        AudioSettingsMockOptions options;
        options.firstOutputChannel = c.firstOutput;
        const auto lines = printedLines ([&] { passed = runAudioSettingsMockSmoke (*editor, target, options); });
        EXPECT_FALSE (passed);
        EXPECT_TRUE (lines.contains (c.failingLine)) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[lines.size() - 1], "Audio settings v10 smoke: FAIL");
        int failures = 0;
        for (const auto& line : lines)
            failures += line.startsWith ("FAIL ") ? 1 : 0;
        EXPECT_EQ (failures, 1) << lines.joinIntoString ("\n");
        if (c.absentLine != nullptr)
            EXPECT_FALSE (lines.joinIntoString ("\n").contains (c.absentLine));
        if (c.folderIsFile)
            EXPECT_EQ (target.loadFileAsString(), "not a folder");
    }
}

TEST_F (PlaybackLoadSmokeTest, JapaneseDriverButtonStillPassesAt232x32)
{
    setLanguage (UiLanguage::Japanese);
    ASSERT_EQ (uiText ("Open Driver Settings", "ドライバー設定を開く"), juce::String::fromUTF8 ("ドライバー設定を開く"));
    bool passed = false;
    const auto lines = printedLines ([&] { passed = runAudioSettingsMockSmoke (*editor, folder); });
    EXPECT_TRUE (passed) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("PASS localized driver settings button has a fixed 232x32 size"));
}

TEST_F (PlaybackLoadSmokeTest, EvidenceFolderBesideTheExecutableElseInTheApplicationData)
{
    const auto appData = folder.getChildFile ("app");
    struct Case
    {
        const char* name;
        std::function<juce::File()> executableFolder;
        bool beside;
    };
    const Case cases[] = {
        { "writable executable folder", [this] { return folder.getChildFile ("bin"); }, true },
        { "the folder's name is taken by a file",
          [this]
          {
              const auto bin = folder.getChildFile ("bin-taken");
              bin.createDirectory();
              bin.getChildFile ("v9-evidence").replaceWithText ("x");
              return bin;
          },
          false },
        { "the executable folder is a file",
          [this]
          {
              const auto file = folder.getChildFile ("bin-file");
              file.replaceWithText ("x");
              return file;
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bin = c.executableFolder();
        const auto chosen = PlaybackLoadSmoke::evidenceFolder (bin, appData);
        EXPECT_EQ (chosen, c.beside ? bin.getChildFile ("v9-evidence") : appData.getChildFile ("v9-evidence"));
        if (c.beside)
            EXPECT_TRUE (chosen.isDirectory());
    }
}
} // namespace
} // namespace velmora::test
