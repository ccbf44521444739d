#include "TimerTestSupport.h"

using namespace velmora::test;

namespace
{
class MainTick : public TimerTest
{
protected:
    // Only track 0 of the shown tab holds MIDI, one clip from 0 to endTick.
    void holdMidiUpTo (int endTick)
    {
        auto& project = song();
        project.ppq = 480;
        for (auto& track : project.tracks)
            track.clips.clear();
        if (endTick > 0)
        {
            MidiClip clip;
            clip.startTick = 0;
            clip.lengthTick = endTick;
            project.tracks[0].clips.push_back (clip);
        }
    }

    TransportState& transport() { return editor->getTransport(); }
};
} // namespace

TEST_F (MainTick, PlaybackPausesOneQuarterAfterTheShownTabsMidi)
{
    holdMidiUpTo (7680);
    transport().setPpq (480);

    transport().play();
    transport().setPositionTicks (8160);
    tick();
    EXPECT_EQ (transport().playState.load(), 1) << "one quarter after the end still plays";

    transport().setPositionTicks (8161);
    tick();
    EXPECT_EQ (transport().playState.load(), 0);
    EXPECT_EQ (transport().positionTicks.load(), 7680);

    const std::vector<std::pair<const char*, std::function<void()>>> neverStops {
        { "loop on", [&] { transport().loopEnabled.store (true); } },
        { "recording", [&] { transport().recording.store (true); } },
        { "empty tab", [&] { holdMidiUpTo (0); } },
    };
    for (const auto& [name, arrange] : neverStops)
    {
        SCOPED_TRACE (name);
        holdMidiUpTo (7680);
        transport().loopEnabled.store (false);
        transport().recording.store (false);
        arrange();
        transport().play();
        transport().setPositionTicks (20000);
        tick();
        EXPECT_EQ (transport().playState.load(), 1);
        EXPECT_EQ (transport().positionTicks.load(), 20000);
        transport().recording.store (false);
        transport().stop();
    }
}

TEST_F (MainTick, ScrimShowsExactlyWhileTheExportDialogOrBackupBrowserShows)
{
    editor->setSize (1200, 800);
    // The scrim is the hidden child added just below the backup browser.
    const auto& children = editor->getChildren();
    auto* browser = editor->getBackupBrowser();
    auto* dialog = editor->getExportDialog();
    const int browserIndex = children.indexOf (browser);
    ASSERT_GT (browserIndex, 0);
    auto* scrim = children[browserIndex - 1];
    ASSERT_FALSE (scrim->isVisible());

    tick();
    EXPECT_FALSE (scrim->isVisible());

    dialog->setVisible (true);
    tick();
    EXPECT_TRUE (scrim->isVisible());
    EXPECT_EQ (scrim->getBounds(), editor->getLocalBounds());
    EXPECT_LT (children.indexOf (scrim), children.indexOf (dialog)) << "the dialog lies above the scrim";

    dialog->setVisible (false);
    tick();
    EXPECT_FALSE (scrim->isVisible());

    browser->setVisible (true);
    tick();
    EXPECT_TRUE (scrim->isVisible());
    EXPECT_LT (children.indexOf (scrim), children.indexOf (browser));
    EXPECT_GT (children.indexOf (scrim), children.indexOf (editor->getTimeline())) << "the scrim covers the views";

    browser->setVisible (false);
    tick();
    EXPECT_FALSE (scrim->isVisible());
}

TEST_F (MainTick, AccountIsCheckedOnceASecondAndAtOnceWhenTheClockGoesBack)
{
    token = "token";
    tick();
    EXPECT_EQ (accountRefreshes, 1) << "the first check with a token refreshes";
    finishAccountRefresh();

    wallMs += 400000; // past the 300 s period
    tick();
    EXPECT_EQ (accountRefreshes, 2);
    finishAccountRefresh();

    wallMs -= 3600000; // the clock went back an hour
    tick();
    EXPECT_EQ (editor->nextAccountCheckMs, wallMs + 1000) << "the check ran at once";
    wallMs += 999;
    editor->lastAccountRefreshMs = wallMs - 400000;
    tick();
    EXPECT_EQ (accountRefreshes, 2) << "and then once a second";
    wallMs += 1;
    tick();
    EXPECT_EQ (accountRefreshes, 3);
}

TEST_F (MainTick, ForegroundGainRefreshesTheAccountAfterFiveSeconds)
{
    token = "token";
    tick();
    ASSERT_EQ (accountRefreshes, 1);
    finishAccountRefresh();
    const auto refreshedAt = wallMs;

    // Ten seconds later the application comes to the foreground: a refresh starts.
    wallMs = refreshedAt + 10000;
    foreground = true;
    tick();
    EXPECT_EQ (accountRefreshes, 2);
    finishAccountRefresh();

    // Back and forth again 3 s after that refresh: it waits until 5 s have passed.
    const auto second = wallMs;
    foreground = false;
    wallMs = second + 1500;
    tick();
    foreground = true;
    wallMs = second + 3000;
    tick();
    EXPECT_EQ (accountRefreshes, 2);
    wallMs = second + 4200;
    tick();
    EXPECT_EQ (accountRefreshes, 2);
    wallMs = second + 5200;
    tick();
    EXPECT_EQ (accountRefreshes, 3);
    finishAccountRefresh();

    // Without focus changes: every 300 s, and not while a refresh runs.
    const auto third = wallMs;
    wallMs = third + 299000;
    tick();
    EXPECT_EQ (accountRefreshes, 3);
    wallMs = third + 300000;
    tick();
    EXPECT_EQ (accountRefreshes, 4);
    wallMs = third + 700000;
    tick();
    EXPECT_EQ (accountRefreshes, 4) << "the last refresh has not reported back";

    token = {};
    finishAccountRefresh();
    wallMs += 1000000;
    tick();
    EXPECT_EQ (accountRefreshes, 4) << "no refresh without a token";
}

TEST_F (MainTick, HourlyCheckRunsUnlessTheUpdateDemoRuns)
{
    // Nothing answers on this port: the check fails quickly.
    ScopedEnv feed ("VELMORA_UPDATE_FEED", "http://127.0.0.1:9/feed.json");

    editor->updateDemoMode = true;
    editor->nextUpdateCheckMs = wallMs;
    tick();
    EXPECT_FALSE (editor->updateCheckInProgress);
    EXPECT_EQ (catalogRefreshes, 0);
    EXPECT_EQ (editor->nextUpdateCheckMs, wallMs + 3600000) << "the schedule still moves on";

    editor->updateDemoMode = false;
    wallMs = editor->nextUpdateCheckMs;
    tick();
    EXPECT_TRUE (editor->updateCheckInProgress);
    EXPECT_EQ (catalogRefreshes, 1);
    EXPECT_TRUE (pumpUntil ([&] { return ! editor->updateCheckInProgress; }, 20000));
    EXPECT_TRUE (editor->getStatusText().isEmpty()) << "a silent check that fails shows nothing";
}

TEST_F (MainTick, RepeatGuardEndsOnATickThatFindsTheKeyUp)
{
    const juce::KeyPress space (juce::KeyPress::spaceKey);
    keyHeld = true;
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_EQ (editor->getTransport().playState.load(), 1);
    tick();
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_EQ (editor->getTransport().playState.load(), 1) << "a held key repeats without toggling";

    keyHeld = false;
    tick();
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_EQ (editor->getTransport().playState.load(), 0);
}
