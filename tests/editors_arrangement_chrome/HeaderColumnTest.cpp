#include "ChromeTestSupport.h"

#include <juce_gui_extra/juce_gui_extra.h>

using namespace velmora::test;

namespace
{
class HeaderColumn : public ChromeTest
{
public:
    void press (float x, float y, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        arrangement().mouseDown (eventAt (arrangement(), x, y, mods));
    }
    void drag (float x, float y) { arrangement().mouseDrag (eventAt (arrangement(), x, y)); }
    void release (float x, float y) { arrangement().mouseUp (eventAt (arrangement(), x, y)); }

    // Row r's slider (y = bottom - 15) and buttons (bottom - 16), at 64-pixel rows.
    static float sliderY (int row) { return (float) row * 64.0f + 49.0f; }
    static float buttonY (int row) { return (float) row * 64.0f + 48.0f; }
};

TEST_F (HeaderColumn, SliderScaleEndsAndUnity)
{
    EXPECT_EQ (sliderPositionToVolume (0.015f), 0.0f);
    EXPECT_EQ (sliderPositionToVolume (0.0f), 0.0f);
    EXPECT_EQ (sliderPositionToVolume (-3.0f), 0.0f);
    EXPECT_NEAR (sliderPositionToVolume (1.0f), 2.0f, 1.0e-4f);
    EXPECT_NEAR (sliderPositionToVolume (7.0f), 2.0f, 1.0e-4f);
    EXPECT_EQ (volumeToSliderPosition (0.0f), 0.0f);
    EXPECT_NEAR (volumeToSliderPosition (2.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (sliderPositionToVolume (volumeToSliderPosition (1.0f)), 1.0f, 1.0e-4f);
    // Below -30 dB the slider rests at the bottom of its dB range, not at silence.
    EXPECT_EQ (volumeToSliderPosition (0.001f), 0.0f);
}

TEST_F (HeaderColumn, HitZonesOfARow)
{
    makeSong (2);
    struct Case { int x, y, part; } cases[] = {
        { 14, 48, 1 }, { 38, 48, 1 }, { 13, 48, 0 }, { 39, 48, 0 }, { 44, 48, 2 }, { 68, 48, 2 }, { 69, 48, 0 },
        { 20, 38, 0 }, { 20, 57, 0 }, { 12, 6, 3 }, { 159, 37, 3 }, { 159, 38, 0 }, { 160, 20, 0 }, { 20, 64 + 48, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (arrangement().headerPartAt (0, { c.x, c.y }), c.part) << c.x << "," << c.y;
    EXPECT_EQ (arrangement().headerPartAt (1, { 20, 64 + 48 }), 1);
}

TEST_F (HeaderColumn, MuteAndSoloClicksKeepTheSelectionOtherPressesSelect)
{
    makeSong (3);
    editor->selectTrack (2);
    press (20, buttonY (0));
    release (20, buttonY (0));
    EXPECT_EQ (editor->getSelectedTrack(), 2);
    press (50, buttonY (1));
    release (50, buttonY (1));
    EXPECT_EQ (editor->getSelectedTrack(), 2);

    // The name area of a track without a plug-in opens the change-instrument dialog.
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    press (100, 64.0f + 20.0f);
    release (100, 64.0f + 20.0f);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);
    auto* dialog = juce::TopLevelWindow::getTopLevelWindow (windowsBefore);
    EXPECT_EQ (dialog->getName(), "Change Instrument");
    delete dialog;
}

TEST_F (HeaderColumn, VolumeDragFromLeftToRightIsOneStep)
{
    makeSong (2);
    // The drag sets the volume through the shared mixer command, which must set it on its own too.
    editor->setTrackVolume (0, 0.5f);
    ASSERT_EQ (trackAt (0).volume, 0.5f) << "the mixer command did not set the volume";
    song().tracks[0].volume = 1.0f;
    song().clearUndoHistory();

    press (78, sliderY (0));
    EXPECT_EQ (trackAt (0).volume, 0.0f);
    drag (120, sliderY (0));
    drag (400, sliderY (0));
    release (400, sliderY (0));
    EXPECT_NEAR (trackAt (0).volume, 2.0f, 1.0e-4f);
    EXPECT_EQ (undoSteps(), 1);
    song().undo();
    EXPECT_NEAR (trackAt (0).volume, 1.0f, 1.0e-6f);
}

TEST_F (HeaderColumn, TrackMenuItemsAndStates)
{
    makeSong (2);
    song().tracks[1].role = "drums";
    song().tracks[0].muted = true;
    editor->selectTrack (0);
    editor->selectClip (-1);

    arrangement().showTrackMenu (0);
    ASSERT_EQ (menusShown, 1);
    ASSERT_NE (menuItem (40), nullptr);
    EXPECT_FALSE (menuItem (40)->enabled);
    EXPECT_EQ (menuItem (40)->text, "Open Drum Sequencer");
    EXPECT_TRUE (menuItem (5)->ticked);
    EXPECT_FALSE (menuItem (6)->ticked);
    EXPECT_FALSE (menuItem (30)->enabled);
    EXPECT_FALSE (menuItem (31)->enabled);
    EXPECT_FALSE (menuItem (32)->enabled);
    for (int id : { 1, 2, 3, 4, 7, 8, 9, 21, 22, 23, 24, 25 })
        EXPECT_NE (menuItem (id), nullptr) << id;

    arrangement().showTrackMenu (1);
    EXPECT_TRUE (menuItem (40)->enabled);
}

TEST_F (HeaderColumn, TrackMenuActions)
{
    makeSong (3);

    menuAnswer = 23;
    arrangement().showTrackMenu (1);
    EXPECT_EQ (trackAt (1).volume, 0.5f);
    EXPECT_EQ (lastUndo(), "edit");

    song().tracks[2].solo = true;
    menuAnswer = 6;
    arrangement().showTrackMenu (0);
    EXPECT_TRUE (trackAt (0).solo);
    EXPECT_FALSE (trackAt (2).solo);
    arrangement().showTrackMenu (0);
    EXPECT_FALSE (trackAt (0).solo);

    menuAnswer = 5;
    arrangement().showTrackMenu (1);
    EXPECT_TRUE (trackAt (1).muted);

    editor->selectTrack (2);
    const auto secondId = trackAt (1).id;
    menuAnswer = 4;
    arrangement().showTrackMenu (2);
    ASSERT_EQ (trackCount(), 2);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (trackAt (1).id, secondId);

    const int steps = undoSteps();
    menuAnswer = 0;
    arrangement().showTrackMenu (0);
    EXPECT_EQ (undoSteps(), steps);
}

TEST_F (HeaderColumn, AnswersForADeletedTrackChangeNothing)
{
    makeSong (3);

    // The menu opened for track 0 answers after track 0 went away: index 0 now holds another track.
    for (int answer : { 5, 6, 23, 4, 3 })
    {
        makeSong (3);
        beforeMenuAnswer = [this, answer] { song().removeTrack (0); return answer; };
        promptAnswer = "renamed";
        arrangement().showTrackMenu (0);
        ASSERT_EQ (trackCount(), 2) << answer;
        for (int t = 0; t < 2; ++t)
        {
            EXPECT_FALSE (trackAt (t).muted) << answer;
            EXPECT_FALSE (trackAt (t).solo) << answer;
            EXPECT_EQ (trackAt (t).volume, 1.0f) << answer;
            EXPECT_EQ (trackAt (t).name, "Track " + juce::String (t + 2)) << answer;
        }
    }
    beforeMenuAnswer = nullptr;

    // The rename dialog's answer after its track was deleted.
    makeSong (3);
    promptAnswer = "Lead";
    beforePromptAnswer = [this] { song().removeTrack (0); };
    arrangement().showRenameTrackDialog (0);
    EXPECT_EQ (trackAt (0).name, "Track 2");
    beforePromptAnswer = nullptr;

    // The colour picker of a deleted track recolours nothing.
    makeSong (3);
    const auto colourBefore = trackAt (2).colour; // at index 1 once track 1 is gone
    arrangement().colourListener.setTarget (&arrangement(), 1);
    song().removeTrack (1);
    juce::ColourSelector selector;
    selector.setCurrentColour (juce::Colours::red, juce::dontSendNotification);
    arrangement().colourListener.changeListenerCallback (&selector);
    EXPECT_EQ (trackAt (1).colour, colourBefore);

    // A live picker does recolour its track, without an undo step.
    arrangement().colourListener.setTarget (&arrangement(), 0);
    song().clearUndoHistory();
    arrangement().colourListener.changeListenerCallback (&selector);
    EXPECT_EQ (trackAt (0).colour, juce::Colours::red.getARGB());
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (HeaderColumn, DoubleClickInTheRenameZoneRenames)
{
    makeSong (2);
    promptAnswer = "Lead";
    arrangement().mouseDoubleClick (eventAt (arrangement(), 100, 64 + 30));
    EXPECT_EQ (trackAt (1).name, "Lead");
    EXPECT_EQ (promptTitles[0], "Rename Track");
    EXPECT_EQ (promptTexts[0], "Track 2");
    EXPECT_EQ (lastUndo(), "edit");

    // Outside the zone, or with the Eraser tool, nothing opens.
    arrangement().mouseDoubleClick (eventAt (arrangement(), 40, 64 + 30));
    editor->setEditTool (3);
    arrangement().mouseDoubleClick (eventAt (arrangement(), 100, 30));
    EXPECT_EQ (promptTitles.size(), 1);

    // Cancel keeps the name.
    editor->setEditTool (0);
    promptAnswer.reset();
    arrangement().mouseDoubleClick (eventAt (arrangement(), 100, 30));
    EXPECT_EQ (trackAt (0).name, "Track 1");
}

TEST_F (HeaderColumn, AddTrackBandAsksForATrack)
{
    makeSong (1);
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    press (60, 700 - 20);
    // The "Choose Instrument" dialog opens (tests/editor_dialogs covers it).
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);
    auto* dialog = juce::TopLevelWindow::getTopLevelWindow (windowsBefore);
    EXPECT_EQ (dialog->getName(), "Choose Instrument");
    delete dialog;
}
} // namespace

namespace
{
juce::ColourSelector* findColourSelector (juce::Component& root)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (&root))
        return selector;
    for (auto* child : root.getChildren())
        if (auto* found = findColourSelector (*child))
            return found;
    return nullptr;
}

TEST_F (HeaderColumn, ColourPickerOpensBesideTheRowAndRecolours)
{
    makeSong (2);
    timeline->setBounds (0, 0, 1000, 500);
    song().clearUndoHistory();
    menuAnswer = 7;
    arrangement().showTrackMenu (1);

    juce::ColourSelector* selector = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (selector = findColourSelector (*timeline)) != nullptr; }));
    EXPECT_EQ (selector->getWidth(), 300);
    EXPECT_EQ (selector->getHeight(), 280);
    // The selector keeps hue, saturation and brightness, so colours come back within rounding.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
               && std::abs (a.getBlue() - b.getBlue()) <= 8;
    };
    pump (20);
    EXPECT_TRUE (near (selector->getCurrentColour(), juce::Colour (trackAt (1).colour)));

    selector->setCurrentColour (juce::Colour (0xff336699), juce::sendNotificationAsync);
    EXPECT_TRUE (pumpUntil ([&] { return trackAt (1).colour == selector->getCurrentColour().getARGB(); }));
    EXPECT_TRUE (near (juce::Colour (trackAt (1).colour), juce::Colour (0xff336699)));
    EXPECT_EQ (undoSteps(), 0);

    // The arrangement goes first: the open picker must not call into it afterwards.
    juce::Component::SafePointer<juce::ColourSelector> alive (selector);
    editor.reset();
    if (alive != nullptr)
        alive->setCurrentColour (juce::Colours::green, juce::sendNotificationAsync);
    pump (20);
    SUCCEED();
}
} // namespace
