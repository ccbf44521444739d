#include "ToolbarTestSupport.h"

#include "account/UpdateManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

namespace velmora::test
{
TEST_F (ToolbarTest, ClockReadsMinutesUnwrapped)
{
    EXPECT_EQ (toolbar().getClock().getText(), "00:00:00.000");
    toolbar().refreshState();
    EXPECT_EQ (toolbar().getClock().getText(), "00:00:00.000");

    struct Case { int ticks; float tempo; int ppq; const char* text; };
    const Case cases[] = {
        { 75 * 60 * 2 * 480, 120.0f, 480, "00:75:00.000" },
        { 480 * 3 + 240, 60.0f, 480, "00:00:03.500" },
        { 96 * 61, 120.0f, 96, "00:00:30.500" },
    };
    for (const auto& c : cases)
    {
        song().tempoBpm = c.tempo;
        song().ppq = c.ppq;
        transport().positionTicks = c.ticks;
        toolbar().refreshState();
        EXPECT_EQ (toolbar().getClock().getText(), juce::String (c.text));
    }
}

TEST_F (ToolbarTest, SnapChoiceFollowsTheGridInTableOrder)
{
    EXPECT_EQ (toolbar().getSnapChoice().getText(), "1/32"); // before the first refresh
    struct Case { int grid; int ppq; const char* shown; };
    const Case cases[] = {
        { 0, 480, "Bar" }, { 480, 480, "Beat" }, { 240, 480, "1/8" }, { 120, 480, "1/16" }, { 60, 480, "1/32" },
        { -5, 480, "Off" }, { 100, 480, "Bar" }, { 0, 4, "Bar" } /* ppq/8 = 0: Bar comes first */, { 12, 96, "1/32" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.grid);
        song().snapGridTicks = c.grid;
        song().ppq = c.ppq;
        toolbar().refreshState();
        EXPECT_EQ (toolbar().getSnapChoice().getText(), juce::String (c.shown));
    }

    song().ppq = 480;
    const int written[] = { 0, 480, 240, 120, 60, -1 };
    for (int id = 1; id <= 6; ++id)
    {
        toolbar().getSnapChoice().setSelectedId (id == 1 ? 6 : id - 1, juce::dontSendNotification);
        toolbar().getSnapChoice().setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (song().snapGridTicks, written[id - 1]);
    }
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (ToolbarTest, LoopToggleFillsAnEmptyRangeWithoutUndoStep)
{
    song().loopStartTick = song().loopEndTick = 0;
    toolbar().getButton ("Loop").triggerClick();
    pump (20);
    EXPECT_TRUE (transport().loopEnabled.load());
    EXPECT_TRUE (song().loopEnabled);
    EXPECT_EQ (song().loopStartTick, 0);
    EXPECT_EQ (song().loopEndTick, 7680);
    EXPECT_EQ (transport().loopEndTick.load(), 7680);
    EXPECT_EQ (toolbar().getButton ("Loop").findColour (juce::TextButton::buttonColourId), juce::Colour (0xff33291a));

    toolbar().getButton ("Loop").triggerClick();
    pump (20);
    EXPECT_FALSE (song().loopEnabled);
    song().loopStartTick = 960;
    song().loopEndTick = 1920;
    toolbar().getButton ("Loop").triggerClick();
    pump (20);
    EXPECT_EQ (song().loopStartTick, 960);
    EXPECT_EQ (song().loopEndTick, 1920);
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (ToolbarTest, TimeSignatureChangeIsOneStep)
{
    toolbar().handleTimeSignatureMenuResult (3); // 4/4, already set
    toolbar().handleTimeSignatureMenuResult (0); // dismissed
    EXPECT_TRUE (steps().isEmpty());
    toolbar().handleTimeSignatureMenuResult (9); // 6/8
    EXPECT_EQ (song().numerator, 6);
    EXPECT_EQ (song().denominator, 8);
    EXPECT_EQ (toolbar().getTimeSignatureField().getText(), "6/8");
    EXPECT_EQ (steps(), juce::StringArray ({ "change time signature" }));
}

TEST_F (ToolbarTest, RecordingLightsRecordAndKeepsPlayIdle)
{
    auto& play = toolbar().getButton ("Play");
    auto& record = toolbar().getButton ("Record");
    transport().playState = 1;
    transport().recording = true;
    toolbar().refreshState();
    EXPECT_EQ (play.getProperties()["transportIcon"].toString(), "play");
    EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff1b1b1e));
    EXPECT_EQ (play.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffffff));
    EXPECT_EQ (record.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5c1218));
    EXPECT_EQ (record.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffff5560));

    transport().recording = false;
    toolbar().refreshState();
    EXPECT_EQ (play.getProperties()["transportIcon"].toString(), "pause");
    EXPECT_EQ (play.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4a3820));
    EXPECT_EQ (toolbar().getClock().findColour (juce::Label::textColourId), juce::Colour (0xfff3c489));
    EXPECT_EQ (record.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff17191e));
    transport().playState = 0;
}

TEST_F (ToolbarTest, UpdateBadgeShowsOnlyForAVersion)
{
    auto& badge = toolbar().getButton ("Update");
    EXPECT_FALSE (badge.isVisible());
    UpdateManager::UpdateInfo info;
    info.version = "1.2.0";
    toolbar().setUpdateAvailable (info, "  Faster export.\n");
    EXPECT_TRUE (badge.isVisible());
    EXPECT_EQ (badge.getTooltip(), juce::String::fromUTF8 ("Version 1.2.0 is available \xe2\x80\x94 click to install and restart\n\nFaster export."));
    EXPECT_EQ (badge.getRight(), toolbar().getButton ("Export").getX() - 8);

    toolbar().setUpdateAvailable (info, "other notes"); // same version: nothing changes
    EXPECT_TRUE (badge.getTooltip().endsWith ("Faster export."));

    toolbar().setUpdateAvailable ({}, {});
    EXPECT_FALSE (badge.isVisible());
    EXPECT_FALSE (toolbar().isUpdateAvailable());
}

TEST_F (ToolbarTest, TitleIsTheFileNameCutTo22Characters)
{
    EXPECT_EQ (toolbar().getTitleText(), "New Project");
    const auto file = appData.folder().getChildFile ("abcdefghijklmnopqrstuvwxyz0123.vlm");
    ASSERT_TRUE (file.replaceWithText ("{}"));
    editor->getProjectManager().currentFile = file;
    EXPECT_EQ (toolbar().getTitleText(), "abcdefghijklmnopqrstuv");
    file.deleteFile();
    EXPECT_EQ (toolbar().getTitleText(), "New Project");
}

TEST_F (ToolbarTest, NarrowingHidesTimeSignatureThenTempoSnapAndClock)
{
    auto& tb = toolbar();
    juce::Component* order[] = { &tb.getTimeSignatureField(), &tb.getTempoField(), &tb.getSnapChoice(),
                                 &tb.getSnapCaption(), &tb.getClock() };
    int hiddenAt[5] = { 0, 0, 0, 0, 0 };
    for (int w = 1400; w >= 300; --w)
    {
        tb.setBounds (0, 0, w, 58);
        for (int i = 0; i < 5; ++i)
            if (hiddenAt[i] == 0 && ! order[i]->isVisible())
                hiddenAt[i] = w;
        EXPECT_EQ (tb.getButton ("Export").getRight(), w - 10);
        EXPECT_EQ (tb.getButton ("Settings").getRight(), w - 10 - 124 - 8);
        EXPECT_EQ (tb.getButton ("Score").getRight(), w - 10 - 124 - 8 - 96 - 8);
        EXPECT_LE (tb.getButton ("Loop").getRight(), tb.getButton ("Score").getX());
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_GT (hiddenAt[i], 0) << i;
    EXPECT_GT (hiddenAt[0], hiddenAt[1]);
    EXPECT_GT (hiddenAt[1], hiddenAt[2]);
    EXPECT_GE (hiddenAt[2], hiddenAt[3]);
    EXPECT_GT (hiddenAt[3], hiddenAt[4]);
    EXPECT_EQ (tb.getButton ("Export").getY(), 9);
    EXPECT_EQ (tb.getButton ("Export").getHeight(), 40);
}
} // namespace velmora::test
