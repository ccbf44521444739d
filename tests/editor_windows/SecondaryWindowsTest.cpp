// The editor's secondary windows: drum sequencer, video preview and its transport sync, the
// responsive piano roll and the MIDI editor window.
#include "../editor/EditorTestSupport.h"

#include "panels/windows/VideoPreviewContent.h"
#include "platform/video/VideoPlayer.h"

using namespace velmora::test;

namespace secondary_windows_test
{
// What the fake player was asked; shared with the test after the player moved into the preview.
struct PlayerLog
{
    int loads = 0;
    double duration = 10.0;
    double position = -1.0;
    int positionCalls = 0;
    bool playing = false;
};

class FakePlayer final : public VideoPlayer
{
public:
    explicit FakePlayer (std::shared_ptr<PlayerLog> l) : log (std::move (l)) {}
    juce::Result load (const juce::File&) override { ++log->loads; loaded = true; return juce::Result::ok(); }
    bool isLoaded() const override { return loaded; }
    double getDurationSeconds() const override { return loaded ? log->duration : 0.0; }
    void setPositionSeconds (double seconds) override { log->position = seconds; ++log->positionCalls; }
    double getPositionSeconds() const override { return juce::jmax (0.0, log->position); }
    void play() override { log->playing = true; }
    void stop() override { log->playing = false; }
    bool isPlaying() const override { return log->playing; }
    juce::Image getCurrentFrame() override { return {}; }

private:
    std::shared_ptr<PlayerLog> log;
    bool loaded = false;
};

class SecondaryWindowsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->createVideoPreviewPlayer = [this] { return std::make_unique<FakePlayer> (player); };
    }

    void addTracks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Track track;
            track.id = "track-" + juce::String (i);
            track.name = "Drums " + juce::String (i);
            song().tracks.push_back (track);
        }
    }

    // A video file and one clip of it on track 0 at ticks 960..960+48000.
    juce::String addVideoClip (double knownDurationMs)
    {
        auto file = appData.folder().getChildFile ("clip.mp4");
        file.replaceWithText ("not decoded by the fake player");
        song().tracks.clear();
        addTracks (1);
        VideoClip clip;
        clip.id = "v1";
        clip.filePath = file.getFullPathName();
        clip.startTick = 960;
        clip.lengthTick = 48000;
        clip.sourceDurationMs = knownDurationMs;
        song().tracks[0].videoClips.push_back (clip);
        return file.getFullPathName();
    }

    std::shared_ptr<PlayerLog> player = std::make_shared<PlayerLog>();
};

TEST_F (SecondaryWindowsTest, DrumSequencerIsReplacedForAnotherTrackAndRaisedForTheSame)
{
    song().tracks.clear();
    editor->clampSelection();
    addTracks (3);
    ASSERT_EQ (editor->getSelectedTrack(), -1);
    editor->showDrumSequencer (-1);
    EXPECT_EQ (editor->getDrumSequencerWindow(), nullptr) << "no selected track: nothing happens";
    editor->showDrumSequencer (3);
    EXPECT_EQ (editor->getDrumSequencerWindow(), nullptr) << "an index past the tracks does nothing";

    editor->showDrumSequencer (1);
    auto* first = editor->getDrumSequencerWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Drum Sequencer - Drums 1");
    EXPECT_EQ (editor->getDrumSequencerTrack(), 1);
    // The window opens at 720 x 348 with the sequencer at its own 700 x 316 inside; the limits
    // are the window's.
    EXPECT_EQ (first->getWidth(), 720);
    EXPECT_EQ (first->getHeight(), 348);
    ASSERT_NE (first->getContentComponent(), nullptr);
    EXPECT_EQ (first->getContentComponent()->getBounds(), juce::Rectangle<int> (10, 16, 700, 316));
    ASSERT_NE (first->getConstrainer(), nullptr);
    EXPECT_EQ (first->getConstrainer()->getMinimumWidth(), 480);
    EXPECT_EQ (first->getConstrainer()->getMinimumHeight(), 200);
    EXPECT_EQ (first->getConstrainer()->getMaximumWidth(), 1400);
    EXPECT_EQ (first->getConstrainer()->getMaximumHeight(), 800);

    editor->showDrumSequencer (2);
    auto* second = editor->getDrumSequencerWindow();
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->getName(), "Drum Sequencer - Drums 2");
    EXPECT_EQ (editor->getDrumSequencerTrack(), 2);

    second->setVisible (false);
    editor->showDrumSequencer (2);
    EXPECT_EQ (editor->getDrumSequencerWindow(), second) << "the same track only raises the window";
    EXPECT_TRUE (second->isVisible());

    editor->selectTrack (2);
    second->closeButtonPressed();
    EXPECT_FALSE (second->isVisible());
    ASSERT_TRUE (pumpUntil ([this] { return editor->getDrumSequencerWindow() == nullptr; }));
    EXPECT_EQ (editor->getDrumSequencerTrack(), -1);
}

TEST_F (SecondaryWindowsTest, VideoPreviewOfAMissingFileOnlyWarns)
{
    const auto path = appData.folder().getChildFile ("gone.mp4").getFullPathName();
    editor->showVideoPreview (path);
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Video Preview|Video file not found:\n" + path);
    EXPECT_EQ (editor->getVideoPreviewWindow(), nullptr);
    EXPECT_EQ (player->loads, 0);
}

TEST_F (SecondaryWindowsTest, VideoPreviewFillsUnknownLengthsAndReusesTheHiddenWindow)
{
    const auto path = addVideoClip (0.0);
    VideoClip other;
    other.filePath = path;
    other.startTick = 20000;
    other.sourceDurationMs = 1234.0;
    song().tracks[0].videoClips.push_back (other);

    editor->showVideoPreview (path);
    auto* window = editor->getVideoPreviewWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Video Preview");
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (player->loads, 1);
    EXPECT_DOUBLE_EQ (song().tracks[0].videoClips[0].sourceDurationMs, 10000.0);
    EXPECT_DOUBLE_EQ (song().tracks[0].videoClips[1].sourceDurationMs, 1234.0) << "a known length is kept";

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    pump (50);
    ASSERT_EQ (editor->getVideoPreviewWindow(), window) << "the closed preview stays for the same file";

    editor->showVideoPreview (path);
    EXPECT_EQ (editor->getVideoPreviewWindow(), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (player->loads, 1) << "no second load";
}

TEST_F (SecondaryWindowsTest, VideoFollowsThePlayheadInsideItsClip)
{
    const auto path = addVideoClip (10000.0);
    auto& transport = editor->getTransport();
    transport.tempoBpm.store (120.0f);
    transport.ppq.store (480);
    transport.positionTicks.store (0);
    editor->showVideoPreview (path);
    ASSERT_NE (editor->getVideoPreviewContent(), nullptr);

    // Before the clip: stopped, not positioned.
    player->playing = true;
    editor->syncVideoPreview();
    EXPECT_FALSE (player->playing);
    EXPECT_EQ (player->positionCalls, 0);

    // Inside, stopped transport: positioned at (position - start) in seconds, not started.
    transport.positionTicks.store (960 + 960);
    editor->syncVideoPreview();
    EXPECT_DOUBLE_EQ (player->position, 1.0);
    EXPECT_FALSE (player->playing);

    // Playing: started.
    transport.playState.store (1);
    editor->syncVideoPreview();
    EXPECT_TRUE (player->playing);

    // Inside the clip but past the video's 10 s: nothing changes.
    const int calls = player->positionCalls;
    transport.positionTicks.store (960 + 480 * 2 * 11);
    editor->syncVideoPreview();
    EXPECT_EQ (player->positionCalls, calls);
    EXPECT_TRUE (player->playing);

    // After the clip: stopped.
    transport.positionTicks.store (960 + 48000);
    editor->syncVideoPreview();
    EXPECT_FALSE (player->playing);
    transport.playState.store (0);
}

TEST_F (SecondaryWindowsTest, ResponsivePianoRollIsReusedUntilClosed)
{
    editor->showResponsivePianoRoll();
    auto* window = editor->getResponsivePianoRollWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Responsive Piano Roll");
    EXPECT_TRUE (window->isVisible());
    editor->showResponsivePianoRoll();
    EXPECT_EQ (editor->getResponsivePianoRollWindow(), window);

    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([this] { return editor->getResponsivePianoRollWindow() == nullptr; }));
    editor->showResponsivePianoRoll();
    EXPECT_NE (editor->getResponsivePianoRollWindow(), nullptr);
}

TEST_F (SecondaryWindowsTest, MidiEditorWindowShowsTheWindowPianoRoll)
{
    auto* roll = editor->getWindowPianoRoll();
    ASSERT_NE (roll, nullptr);
    auto* window = roll->getParentComponent();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (roll->isShowing());
    editor->showMidiEditorWindow (-1);
    EXPECT_TRUE (roll->isShowing());
}
} // namespace secondary_windows_test

// The reference generator and changelog windows, opened from the editor (and from the toolbar's
// Help menu for the changelog).
#include "app/ui/ChangelogComponent.h"
#include "panels/ToolbarComponent.h"
#include "panels/generator/MidiReferenceGeneratorComponent.h"

namespace secondary_windows_test
{
using ToolWindowsTest = SecondaryWindowsTest;

// Open changelog dialogs (windows whose content is a changelog view).
static juce::Array<juce::DialogWindow*> changelogWindows()
{
    juce::Array<juce::DialogWindow*> found;
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dynamic_cast<ChangelogComponent*> (dialog->getContentComponent()) != nullptr)
                found.add (dialog);
    return found;
}

static bool hasCornerResizer (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            return true;
    return false;
}

TEST_F (ToolWindowsTest, ReferenceGeneratorIsRaisedWhileOpenAndForgottenWhenClosed)
{
    editor->showMidiReferenceGenerator();
    auto* window = editor->getMidiReferenceGeneratorWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "MIDI Reference Generator");
    EXPECT_TRUE (window->isVisible());
    EXPECT_NE (dynamic_cast<MidiReferenceGeneratorComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff222226));
    EXPECT_TRUE (window->isResizable());
    EXPECT_FALSE (hasCornerResizer (*window));
    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 720);
    EXPECT_EQ (limits->getMinimumHeight(), 520);
    // The maximum is also held to the display's user area.
    EXPECT_LE (limits->getMaximumWidth(), 1600);
    EXPECT_LE (limits->getMaximumHeight(), 1200);

    window->setVisible (false);
    editor->showMidiReferenceGenerator();
    EXPECT_EQ (editor->getMidiReferenceGeneratorWindow(), window);
    EXPECT_TRUE (window->isVisible());

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    ASSERT_TRUE (pumpUntil ([this] { return editor->getMidiReferenceGeneratorWindow() == nullptr; }));
    editor->showMidiReferenceGenerator();
    EXPECT_NE (editor->getMidiReferenceGeneratorWindow(), nullptr);
}

TEST_F (ToolWindowsTest, ChangelogDialogsOpenFromTheEditorAndTheHelpMenuAndCloseOnEscape)
{
    ASSERT_TRUE (changelogWindows().isEmpty());
    editor->showChangelog();
    ASSERT_TRUE (pumpUntil ([] { return changelogWindows().size() == 1; }));
    auto* dialog = changelogWindows().getFirst();
    EXPECT_EQ (dialog->getName(), "Changelog");
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xff151517));
    EXPECT_TRUE (dialog->isResizable());
    EXPECT_TRUE (hasCornerResizer (*dialog));
    auto* limits = dialog->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 420);
    EXPECT_EQ (limits->getMinimumHeight(), 320);
    EXPECT_EQ (limits->getMaximumWidth(), 1000);
    EXPECT_EQ (limits->getMaximumHeight(), 1200);

    // The Help menu's "Changelog" opens another one; each closes on its own.
    auto* toolbar = editor->getToolbar();
    ASSERT_NE (toolbar, nullptr);
    toolbar->handleHelpMenuResult (4);
    ASSERT_TRUE (pumpUntil ([] { return changelogWindows().size() == 2; }));

    for (auto* open : changelogWindows())
        EXPECT_TRUE (static_cast<juce::Component*> (open)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pumpUntil ([] { return changelogWindows().isEmpty(); }));
}
} // namespace secondary_windows_test
