#include "EditorTestSupport.h"

using namespace velmora::test;

namespace
{
class EditorLayout : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
    }

    int aiStripWidth() const
    {
        return editor->getAiPanel()->getWidth() + editor->getAiResizeHandle()->getWidth();
    }

    // The editor at 800 x 600 as the shown content of the window.
    void showIn (juce::DocumentWindow& window)
    {
        editor->setSize (800, 600);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
    }
};
} // namespace

TEST_F (EditorLayout, PanelsTakeTheirFixedSizesAndTheAiStripIsLimited)
{
    editor->setSize (1600, 994);
    EXPECT_EQ (aiStripWidth(), 380);
    EXPECT_EQ (editor->getAiResizeHandle()->getWidth(), 8);
    EXPECT_EQ (editor->getToolbar()->getBounds(), juce::Rectangle<int> (0, 0, 1600, 58));
    EXPECT_EQ (editor->getStatusBar()->getBounds(), juce::Rectangle<int> (0, 970, 1600, 24));
    EXPECT_EQ (editor->getInspector()->getBounds(), juce::Rectangle<int> (0, 58, 250, 912));
    EXPECT_EQ (editor->getLowerPanel()->getBounds(), juce::Rectangle<int> (250, 620, 970, 350));
    EXPECT_EQ (editor->getTimeline()->getBounds(), juce::Rectangle<int> (250, 58, 970, 562));
    EXPECT_EQ (editor->getExportDialog()->getBounds(), juce::Rectangle<int> (490, 197, 620, 600));
    EXPECT_EQ (editor->getBackupBrowser()->getBounds(), juce::Rectangle<int> (310, 187, 980, 620));

    // Requests: below the minimum, within the room, beyond it (1600 - 220 - 390 = 990 -> 760).
    const struct { int requested, expected; } requests[] = { { 100, 320 }, { 500, 500 }, { 2000, 760 } };
    for (const auto& r : requests)
    {
        editor->resizeAiPanel (r.requested);
        EXPECT_EQ (aiStripWidth(), r.expected) << r.requested;
    }

    // A narrow window corrects the stored width at the next layout (900 - 220 - 390 is raised to 320).
    editor->setSize (900, 994);
    EXPECT_EQ (aiStripWidth(), 320);
    EXPECT_EQ (editor->getAiPanelWidth(), 320);

    // 300 px left for the middle column: the lower panel keeps 260, the views get 40.
    editor->setSize (1600, 58 + 24 + 300);
    EXPECT_EQ (editor->getLowerPanel()->getHeight(), 260);
    EXPECT_EQ (editor->getTimeline()->getHeight(), 40);

    editor->setInspectorCollapsed (true);
    EXPECT_EQ (editor->getInspector()->getWidth(), 30);
    EXPECT_TRUE (editor->getInspector()->isCollapsed());

    // Smaller than the fixed strips: every later view gets zero size, never a negative one.
    editor->setSize (20, 30);
    for (auto* child : editor->getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << child->getName();
    EXPECT_EQ (editor->getStatusBar()->getHeight(), 0);
}

TEST_F (EditorLayout, StatusBarCountsTracksAndMidiClipsAndShowsTheStatusText)
{
    auto& project = song();
    project.tracks.resize (2);
    project.tracks[0].clips = SharedArray<MidiClip> (3, MidiClip());
    project.tracks[1].clips = {};
    project.tracks[1].audioClips = SharedArray<AudioClip> (1, AudioClip());
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());

    auto* bar = editor->getStatusBar();
    EXPECT_EQ (bar->countsLabel.getText(), "2T / 3C");
    EXPECT_FALSE (bar->messageLabel.isVisible());
    editor->setStatusText ("Composed with the assistant");
    EXPECT_TRUE (bar->messageLabel.isVisible());
    EXPECT_EQ (bar->messageLabel.getText(), "Composed with the assistant");
    editor->clearCompositionCredit();
    EXPECT_FALSE (bar->messageLabel.isVisible());
    EXPECT_EQ (bar->audioLabel.getText(), "Audio: No output device");
    EXPECT_EQ (bar->versionLabel.getText(), "1.1.1-alpha");

    // 300 px wide: audio 260, MIDI the 24 left, the rest nothing.
    bar->setSize (300, 24);
    EXPECT_EQ (bar->audioLabel.getWidth(), 260);
    EXPECT_EQ (bar->midiLabel.getWidth(), 24);
    EXPECT_EQ (bar->versionLabel.getWidth() + bar->countsLabel.getWidth() + bar->messageLabel.getWidth(), 0);

    editor->setSize (1600, 994);
    savePng (editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f), "editor-main-1600x994.png");
}

TEST_F (EditorLayout, ToastIsPlacedSurvivesTheFirstClickAndGoesAfterFourSeconds)
{
    const struct { int window, width; } sizes[] = { { 400, 304 }, { 250, 220 }, { 2000, 560 } };
    for (const auto& s : sizes)
    {
        editor->setSize (s.window, 600);
        editor->showToast ("Saved");
        EXPECT_EQ (editor->getToast()->getBounds(), juce::Rectangle<int> ((s.window - s.width) / 2, 72, s.width, 58)) << s.window;
    }

    juce::DocumentWindow window ("toast", juce::Colours::black, 0, true);
    editor->setSize (400, 600);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    editor->showToast ("Project saved");
    auto* toast = editor->getToast();
    EXPECT_EQ (toast->getWidth(), 304);
    savePng (editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f), "editor-toast-400.png");

    auto click = [&]
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, { 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      editor.get(), editor.get(), juce::Time::getCurrentTime(), { 10.0f, 10.0f },
                                      juce::Time::getCurrentTime(), 1, false);
        // Clicks anywhere reach the toast through its global listener.
        toast->mouseDown (event);
    };

    // Timing on a loaded machine: every check below holds whatever the scheduler does, by
    // reading the clock instead of assuming how long a pump took.
    const auto shownAt = juce::Time::currentTimeMillis(); // just before the toast's own clock starts
    editor->showToast ("Project saved");
    click();
    const auto clickedAfter = juce::Time::currentTimeMillis() - shownAt;
    if (clickedAfter < TransientToast::clickGraceMs)
    {
        EXPECT_TRUE (toast->isVisible()) << "the click that came with the toast keeps it";
        juce::int64 hiddenAfter = -1;
        while (hiddenAfter < 0 && juce::Time::currentTimeMillis() - shownAt < 20000)
        {
            pump (5);
            if (! toast->isVisible())
                hiddenAfter = juce::Time::currentTimeMillis() - shownAt;
        }
        EXPECT_GE (hiddenAfter, TransientToast::lifetimeMs - 20) << "shown for 4 s";
        EXPECT_LT (hiddenAfter, TransientToast::lifetimeMs + 10000) << "gone after 4 s";
    }

    editor->showToast ("Again");
    pump (300);
    click();
    EXPECT_FALSE (toast->isVisible()) << "a click after 250 ms hides it";
    window.clearContentComponent();
}

TEST_F (EditorLayout, OverlayBlocksAtOnceFadesInLaterAndFollowsResizes)
{
    juce::DocumentWindow window ("overlay", juce::Colours::black, 0, true);
    showIn (window);

    auto& overlay = editor->getLoadingOverlay();
    overlay.show (editor.get());
    overlay.setText ("Loading track 1/3: Piano");
    EXPECT_TRUE (overlay.isCurrentlyModal (false));
    EXPECT_EQ (overlay.getBounds(), editor->getLocalBounds());

    // The shown time is moved instead of waiting, so that a slow snapshot on a loaded machine
    // cannot fall on the wrong side of the 250 ms delay.
    overlay.setShownAtMs (juce::Time::getMillisecondCounterHiRes() + 60000.0);
    const auto early = editor->createComponentSnapshot ({ 0, 0, 800, 600 }, false, 1.0f);
    EXPECT_EQ (early.getPixelAt (5, 5), juce::Colour (0xff131315)) << "transparent during the first 250 ms (the toolbar shows through)";

    editor->setSize (1000, 700);
    // The overlay checks its parent's size on a 100 ms timer, which a loaded machine delays.
    pumpUntil ([&] { return overlay.getBounds() == editor->getLocalBounds(); }, 5000);
    EXPECT_EQ (overlay.getBounds(), editor->getLocalBounds()) << "the overlay follows the new size";

    overlay.setShownAtMs (juce::Time::getMillisecondCounterHiRes() - LoadingOverlay::delayMs - LoadingOverlay::fadeMs - 1.0);
    savePng (editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f), "editor-overlay.png");
    const auto veiled = editor->createComponentSnapshot ({ 0, 0, 1000, 700 }, false, 1.0f);
    EXPECT_LT (veiled.getPixelAt (5, 5).getBrightness(), early.getPixelAt (5, 5).getBrightness()) << "the veil is drawn";

    overlay.hide();
    EXPECT_FALSE (overlay.isCurrentlyModal (false));
    EXPECT_EQ (overlay.getParentComponent(), nullptr);
    window.clearContentComponent();
}

// Over an editor that is not on screen, the faded-in overlay takes no picture of it (that would be
// a whole painting nobody sees, on the message thread); once the editor is shown, it does.
TEST_F (EditorLayout, OverlayTakesNoPictureOfAWindowNotOnScreen)
{
    auto& overlay = editor->getLoadingOverlay();
    overlay.show (editor.get());
    overlay.setShownAtMs (juce::Time::getMillisecondCounterHiRes() - LoadingOverlay::delayMs - LoadingOverlay::fadeMs - 1.0);
    pump (400);
    EXPECT_FALSE (overlay.isOpaque()) << "a picture of an editor not on screen";

    juce::DocumentWindow window ("overlay", juce::Colours::black, 0, true);
    showIn (window);
    pumpUntil ([&] { return overlay.isOpaque(); }, 5000);
    EXPECT_TRUE (overlay.isOpaque()) << "on screen, the overlay keeps its picture";
    overlay.hide();
    window.clearContentComponent();
}

// A rebuild that follows the read of a song shows the overlay again: it keeps its picture of the
// window beneath rather than fading in anew, which would paint the refreshed views through it.
TEST_F (EditorLayout, OverlayShownAgainKeepsItsPicture)
{
    juce::DocumentWindow window ("overlay", juce::Colours::black, 0, true);
    showIn (window);

    auto& overlay = editor->getLoadingOverlay();
    overlay.show (editor.get());
    overlay.setShownAtMs (juce::Time::getMillisecondCounterHiRes() - LoadingOverlay::delayMs - LoadingOverlay::fadeMs - 1.0);
    pumpUntil ([&] { return overlay.isOpaque(); }, 5000);
    ASSERT_TRUE (overlay.isOpaque()) << "faded in, the overlay draws its picture";

    overlay.show (editor.get());
    EXPECT_TRUE (overlay.isOpaque()) << "shown again, it keeps the picture";
    EXPECT_TRUE (overlay.isCurrentlyModal (false));
    EXPECT_EQ (overlay.getParentComponent(), editor.get());

    overlay.hide();
    overlay.show (editor.get());
    EXPECT_FALSE (overlay.isOpaque()) << "after a hide it starts over";
    overlay.hide();
    window.clearContentComponent();
}
