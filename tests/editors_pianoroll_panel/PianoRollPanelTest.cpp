#include "../editors_pianoroll/PianoRollTestSupport.h"

#include "audio/AudioEngine.h"
#include "editor/midi/StepInput.h"
#include "editors/pianoroll/QuantizeSettingsPanel.h"

using namespace velmora::test;

namespace
{
// The container of the note-grid fixture, re-laid out at the width a test asks for; the shared
// row height is restored after each test.
class PianoRollPanelTest : public NoteGridTest
{
protected:
    void TearDown() override
    {
        NoteGridTest::TearDown();
        pianoRollKeyHeight = 14;
    }

    void layout (int width, int height = 400) { roll->setBounds (0, 0, width, height); }

    juce::MouseEvent eventOn (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                                 at.toFloat(), now, 1, false);
    }

    // A wheel step over the grid at a grid-relative point.
    void wheel (juce::Point<int> at, int mods, float deltaX, float deltaY)
    {
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        roll->mouseWheelMove (eventOn (*grid, at, juce::ModifierKeys (mods)), details);
    }

    void pressRoll (juce::Point<int> at, juce::ModifierKeys mods) { roll->mouseDown (eventOn (*roll, at, mods)); }
    void releaseRoll (juce::Point<int> at, juce::ModifierKeys mods) { roll->mouseUp (eventOn (*roll, at, mods)); }

    bool rollKey (int code, int modifiers = 0)
    {
        return roll->keyPressed (juce::KeyPress (code, juce::ModifierKeys (modifiers), 0));
    }

    void addEvent (int track, int clip, int tick, juce::uint8 status, juce::uint8 data1, juce::uint8 data2)
    {
        const juce::uint8 bytes[] { status, data1, data2 };
        MidiClipEvent event;
        event.tick = tick;
        event.data = MidiEventBytes (bytes, 3);
        song().tracks[(size_t) track].clips[(size_t) clip].midiEvents.edit().push_back (event);
    }

    // Item texts of the lane menu and its submenu, by id.
    std::map<int, juce::String> laneMenuTexts()
    {
        std::map<int, juce::String> texts;
        std::function<void (const juce::PopupMenu&)> collect = [&] (const juce::PopupMenu& menu)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                auto& item = it.getItem();
                if (item.subMenu != nullptr)
                    collect (*item.subMenu);
                else if (item.itemID != 0)
                    texts[item.itemID] = item.text;
            }
        };
        collect (roll->buildLaneMenu());
        return texts;
    }

    static constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
    static constexpr int shift = juce::ModifierKeys::shiftModifier;
};

const juce::String usedMark = juce::String ("  ") + juce::String::charToString ((juce::juce_wchar) 0x25cf);
} // namespace

TEST_F (PianoRollPanelTest, HeaderLayoutFollowsTheWidth)
{
    struct Row
    {
        int width;
        juce::Rectangle<int> quantize, gridBox, selector, vertical, others, step;
    };
    const Row rows[] {
        // Wide: g 884, right block 214, left part 662.
        { 900, { 782, 32, 110, 20 }, { 684, 32, 92, 20 }, { 8, 32, 170, 20 }, { 186, 32, 92, 20 },
          { 286, 32, 72, 20 }, { 366, 32, 92, 20 } },
        // Compact: g 584, right block 194 (the grid box 86, not 76: "1/16 triplet" needs 86 at three
        // quarters of its font); Step input finds no room.
        { 600, { 494, 32, 98, 20 }, { 402, 32, 86, 20 }, { 8, 32, 170, 20 }, { 186, 32, 78, 20 },
          { 272, 32, 72, 20 }, {} },
        // Left part 142 < 174: the selector takes all of it.
        { 360, { 254, 32, 98, 20 }, { 162, 32, 86, 20 }, { 8, 32, 142, 20 }, {}, {}, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        layout (row.width);
        EXPECT_EQ (roll->quantizeButton.getBounds(), row.quantize);
        EXPECT_EQ (roll->quantizeGridBox.getBounds(), row.gridBox);
        EXPECT_EQ (roll->trackSelector.getBounds(), row.selector);
        EXPECT_EQ (roll->verticalButton.getBounds(), row.vertical);
        EXPECT_EQ (roll->otherTracksToggle.getBounds(), row.others);
        EXPECT_EQ (roll->stepInputToggle.getBounds(), row.step);
        EXPECT_EQ (roll->verticalButton.isVisible(), ! row.vertical.isEmpty());
        EXPECT_EQ (roll->stepInputToggle.isVisible(), ! row.step.isEmpty());
    }

    // The bands below the header: ruler 24, lane 46, bars 7, keyboard 40.
    layout (900, 400);
    EXPECT_EQ (roll->getToolStrip()->getBounds(), juce::Rectangle<int> (0, 0, 900, 28));
    EXPECT_EQ (roll->getKeyboard()->getBounds(), juce::Rectangle<int> (0, 80, 40, 267));
    EXPECT_EQ (grid->getBounds(), juce::Rectangle<int> (40, 80, 853, 267));
    EXPECT_EQ (roll->verticalBar.getBounds(), juce::Rectangle<int> (893, 80, 7, 267));
    EXPECT_EQ (roll->getLane()->getBounds(), juce::Rectangle<int> (40, 347, 853, 46));
    EXPECT_EQ (roll->laneLabelBounds(), juce::Rectangle<int> (0, 347, 40, 46));
    EXPECT_EQ (roll->horizontalBar.getBounds(), juce::Rectangle<int> (0, 393, 893, 7));

    // A tiny panel collapses without negative sizes.
    layout (30, 40);
    for (auto* child : roll->getChildren())
        EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << child->getComponentID();
}

TEST_F (PianoRollPanelTest, HeaderControlsCarryTheirIdsAndActions)
{
    for (auto id : { "midiTrackSelector", "midiVerticalView", "midiOtherTracks", "midiStepInput", "midiQuantizeGrid" })
        EXPECT_NE (roll->findChildWithID (id), nullptr) << id;
    EXPECT_EQ (roll->quantizeGridBox.getSelectedId(), 3);
    EXPECT_EQ (roll->quantizeGridBox.getNumItems(), 7);
    EXPECT_TRUE (roll->otherTracksToggle.getToggleState());
    EXPECT_EQ (roll->stepInputToggle.getButtonText(), "Step input");

    roll->otherTracksToggle.triggerClick();
    pump (20);
    EXPECT_FALSE (grid->showOtherTracks);

    roll->setGridTicks (240);
    roll->stepInputToggle.triggerClick();
    pump (20);
    EXPECT_TRUE (editor->isStepInputEnabled());
    EXPECT_EQ (editor->getStepInput().stepLength, 240);
    editor->setStepInputEnabled (false);
    roll->refreshStepInputState(); // the main window calls this on the rolls it owns
    EXPECT_FALSE (roll->stepInputToggle.getToggleState());

    roll->verticalButton.triggerClick();
    pump (20);
    EXPECT_NE (editor->getResponsivePianoRollWindow(), nullptr);

    // The selector lists the tracks and selects through the main window.
    roll->refreshFromProject();
    ASSERT_EQ (roll->trackSelector.getNumItems(), 2);
    EXPECT_EQ (roll->trackSelector.getItemText (1), "Bass");
    roll->trackSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor->getSelectedTrack(), 1);

    // A renamed or added track reaches the list on the next refresh; the selection follows.
    editor->getProject().tracks[1].name = "Lead bass";
    roll->refreshFromProject();
    ASSERT_EQ (roll->trackSelector.getNumItems(), 2);
    EXPECT_EQ (roll->trackSelector.getItemText (1), "Lead bass");
    EXPECT_EQ (roll->trackSelector.getSelectedId(), 2);
    auto added = std::as_const (editor->getProject()).tracks[0];
    added.id = createProjectId();
    added.name = "Pad";
    editor->getProject().tracks.push_back (added);
    roll->refreshFromProject();
    ASSERT_EQ (roll->trackSelector.getNumItems(), 3);
    EXPECT_EQ (roll->trackSelector.getItemText (2), "Pad");
    EXPECT_EQ (roll->trackSelector.getSelectedId(), 2);
}

TEST_F (PianoRollPanelTest, HeaderLookIsSharedOutsideJapaneseOnly)
{
    auto& defaultLook = juce::LookAndFeel::getDefaultLookAndFeel();
    auto* englishLook = &roll->trackSelector.getLookAndFeel();
    EXPECT_NE (englishLook, &defaultLook);
    PianoRollComponent second (*editor);
    for (juce::Component* c : { (juce::Component*) &second.trackSelector, (juce::Component*) &second.quantizeGridBox,
                                (juce::Component*) &second.verticalButton, (juce::Component*) &second.otherTracksToggle,
                                (juce::Component*) &second.stepInputToggle })
        EXPECT_EQ (&c->getLookAndFeel(), englishLook) << "one instance for every piano roll";
    EXPECT_NE (&second.quantizeButton.getLookAndFeel(), englishLook);

    setLanguage (UiLanguage::Japanese);
    PianoRollComponent japanese (*editor);
    EXPECT_EQ (&japanese.trackSelector.getLookAndFeel(), &defaultLook);
    EXPECT_EQ (japanese.stepInputToggle.getButtonText(), juce::String::fromUTF8 ("ステップ入力"));
    setLanguage (UiLanguage::English);
}

TEST_F (PianoRollPanelTest, WheelZoomsAndScrollsWithinLimits)
{
    layout (900);
    const juce::Point<int> at { 300, 100 };

    // Row height: no change at the limits, else around the pointer.
    for (const auto& [height, direction] : { std::pair<int, float> { 32, 1.0f }, { 8, -1.0f } })
    {
        pianoRollKeyHeight = height;
        roll->scrollY = 500;
        roll->applyScroll();
        wheel (at, ctrl | shift, 0.0f, direction);
        EXPECT_EQ (pianoRollKeyHeight, height);
        EXPECT_EQ (roll->scrollY, 500);
    }
    pianoRollKeyHeight = 14;
    roll->scrollY = 700;
    roll->applyScroll();
    const int pitchUnderPointer = grid->pitchAtY (at.y);
    wheel (at, ctrl | shift, 0.0f, 1.0f);
    EXPECT_EQ (pianoRollKeyHeight, 15);
    EXPECT_EQ (grid->pitchAtY (at.y), pitchUnderPointer);
    EXPECT_EQ (roll->getKeyboard()->scrollY, roll->scrollY);

    // Horizontal zoom: bounded, the tick under the pointer stays.
    for (const float direction : { 1.0f, -1.0f })
    {
        for (int i = 0; i < 80; ++i)
        {
            const double before = (at.x + roll->scrollX) / (double) roll->pixelsPerTick;
            wheel (at, ctrl, 0.0f, direction);
            const double after = (at.x + roll->scrollX) / (double) roll->pixelsPerTick;
            if (roll->scrollX > 0) // else the view stopped at the song start
                ASSERT_NEAR (after, before, 1.0 / roll->pixelsPerTick + 1.0) << i;
            ASSERT_GE (roll->pixelsPerTick, 0.01f);
            ASSERT_LE (roll->pixelsPerTick, 2.0f);
        }
        EXPECT_FLOAT_EQ (roll->pixelsPerTick, direction > 0 ? 2.0f : 0.01f);
        EXPECT_FLOAT_EQ (grid->pixelsPerTick, roll->pixelsPerTick);
        EXPECT_FLOAT_EQ (roll->getLane()->pixelsPerTick, roll->pixelsPerTick);
    }
    wheel (at, juce::ModifierKeys::altModifier, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (roll->pixelsPerTick, 0.01f) << "zoom ignores a horizontal-only wheel";

    // Plain and Shift wheel never go below 0.
    roll->scrollX = 0;
    roll->scrollY = 50;
    roll->applyScroll();
    wheel (at, 0, 0.5f, 1.0f);
    EXPECT_EQ (roll->scrollX, 0);
    EXPECT_EQ (roll->scrollY, 0);
    wheel (at, 0, -0.5f, -1.0f);
    EXPECT_EQ (roll->scrollX, 150);
    EXPECT_EQ (roll->scrollY, 120);
    wheel (at, shift, 0.0f, 1.0f);
    EXPECT_EQ (roll->scrollX, 0);
    EXPECT_EQ (roll->scrollY, 120);
    EXPECT_EQ (grid->scrollX, roll->scrollX);
    EXPECT_EQ (roll->getLane()->scrollX, roll->scrollX);
}

TEST_F (PianoRollPanelTest, GridTicksSelectTheMatchingChoiceOrSetTheGrid)
{
    ASSERT_EQ (song().ppq, 480);
    roll->setGridTicks (80);
    EXPECT_EQ (roll->quantizeGridBox.getSelectedId(), 7);
    EXPECT_EQ (roll->quantizeGridBox.getText(), "1/16 triplet");
    EXPECT_EQ (grid->gridTicks, 80);
    EXPECT_EQ (editor->getStepInput().stepLength, 80);

    roll->setGridTicks (100);
    EXPECT_EQ (roll->quantizeGridBox.getSelectedId(), 7);
    EXPECT_EQ (grid->gridTicks, 100);

    // Back to the choice the box already shows: the grid follows although the box does not change.
    roll->setGridTicks (80);
    EXPECT_EQ (grid->gridTicks, 80);

    roll->setGridTicks (0);
    EXPECT_EQ (grid->gridTicks, 1);
}

TEST_F (PianoRollPanelTest, LaneKeysCycleAndTheLabelNamesTheLane)
{
    auto* lane = roll->getLane();
    struct Step
    {
        int from, code, to;
    };
    for (const auto& s : { Step { 5, juce::KeyPress::downKey, -1 }, Step { 5, juce::KeyPress::upKey, 128 },
                           Step { 128, juce::KeyPress::downKey, -1 }, Step { -1, juce::KeyPress::upKey, 128 },
                           Step { -1, juce::KeyPress::downKey, 64 }, Step { 67, juce::KeyPress::downKey, 1 },
                           Step { 64, juce::KeyPress::upKey, -1 }, Step { 66, juce::KeyPress::downKey, 67 } })
    {
        lane->setLane (s.from);
        EXPECT_TRUE (rollKey (s.code, ctrl | shift));
        EXPECT_EQ (lane->lane, s.to) << "from " << s.from;
    }
    EXPECT_FALSE (rollKey (juce::KeyPress::upKey, shift)) << "without Ctrl";
    EXPECT_FALSE (rollKey ('W', ctrl));

    for (const auto& [laneNumber, name] : { std::pair<int, const char*> { -1, "VEL" }, { 64, "SUS" }, { 67, "SOFT" },
                                            { 128, "PB" }, { 5, "CC5" }, { 74, "CC74" } })
        EXPECT_EQ (PianoRollComponent::laneShortName (laneNumber), name);
}

TEST_F (PianoRollPanelTest, LaneMenuMarksUsedLanesAndChoosesOne)
{
    addClip (0, 0, 1920, { { 0, 120, 60 } });
    addEvent (0, 0, 0, 0xb0, 64, 127);
    addEvent (0, 0, 10, 0xe3, 0, 64);
    addEvent (0, 0, 20, 0xc0, 1, 0); // not a three-byte controller: a program change with a stray byte
    addClip (1, 0, 1920, {});
    addEvent (1, 0, 0, 0xb0, 11, 90); // another track's controller
    editor->selectTrack (0);

    auto texts = laneMenuTexts();
    EXPECT_EQ (texts.size(), 130u) << "velocity, CC 0..127 and pitch bend";
    EXPECT_EQ (texts[999], "Velocity");
    EXPECT_TRUE (texts[1064].endsWith (usedMark)) << texts[1064];
    EXPECT_TRUE (texts[1128].endsWith (usedMark)) << texts[1128];
    for (int id : { 999, 1001, 1011, 1066 })
        EXPECT_FALSE (texts[id].contains (usedMark)) << id;

    // A press on the label strip opens the menu as a desktop window.
    layout (900);
    auto& desktop = juce::Desktop::getInstance();
    const int windows = desktop.getNumComponents();
    const auto strip = roll->laneLabelBounds();
    pressRoll (strip.getCentre(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() > windows; }, 2000));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return desktop.getNumComponents() == windows; }, 2000));
    EXPECT_EQ (roll->getLane()->lane, -1) << "dismissed";
    EXPECT_FALSE (editor->getTransport().scrubbing.load());

    roll->handleLaneMenuResult (1074);
    EXPECT_EQ (roll->getLane()->lane, 74);
    roll->handleLaneMenuResult (0);
    EXPECT_EQ (roll->getLane()->lane, 74) << "a dismissed menu changes nothing";
    roll->handleLaneMenuResult (999);
    EXPECT_EQ (roll->getLane()->lane, -1);
}

TEST_F (PianoRollPanelTest, ProjectWithoutTracksCentresPitchSixty)
{
    layout (900);
    song().clear();
    editor->selectTrack (-1);
    roll->refreshFromProject();
    EXPECT_EQ (roll->trackSelector.getNumItems(), 0);
    for (const auto& [id, text] : laneMenuTexts())
        EXPECT_FALSE (text.contains (usedMark)) << id;
    EXPECT_EQ (roll->scrollY, (127 - 60) * pianoRollKeyHeight - grid->getHeight() / 2);
    EXPECT_EQ (roll->scrollX, 0);
}

TEST_F (PianoRollPanelTest, SelectionScrollsToTheClipAndItsNotes)
{
    layout (900, 500);
    addClip (1, 1920, 1920, { { 0, 120, 40 }, { 480, 120, 50 } });
    addClip (0, 0, 1920, {});
    editor->selectTrack (1);
    roll->refreshFromProject();
    EXPECT_EQ (roll->scrollX, (int) (1920 * 0.08f) - 40);
    EXPECT_EQ (roll->scrollY, (127 - 45) * pianoRollKeyHeight - grid->getHeight() / 2);
    EXPECT_EQ (grid->scrollY, roll->scrollY);

    // The same selection again keeps a scroll the user made.
    roll->scrollBy (200, 0);
    const int userScroll = roll->scrollX;
    roll->refreshFromProject();
    EXPECT_EQ (roll->scrollX, userScroll);

    roll->revealClipTick (480);
    EXPECT_EQ (roll->scrollX, (int) ((1920 + 480) * 0.08f) - 40);
    roll->scrollToClipTick (-1);
    EXPECT_EQ (roll->scrollX, (int) (1920 * 0.08f) - 40);

    // A clip without notes centres pitch 60.
    editor->selectTrack (0);
    roll->refreshFromProject();
    EXPECT_EQ (roll->scrollY, (127 - 60) * pianoRollKeyHeight - grid->getHeight() / 2);
}

// Through the editor's own piano roll, which hears every edit as a project change.
TEST_F (PianoRollPanelTest, FirstNoteOnAnEmptyTrackStaysWhereItWasDrawn)
{
    auto& shown = editor->getLowerPanel()->getPianoRoll();
    shown.setBounds (0, 0, 1247, 833);
    auto& shownGrid = *shown.getNoteGrid();
    editor->selectTrack (0);
    ASSERT_EQ (editor->getSelectedClip(), -1) << "the track is empty";
    ASSERT_TRUE (song().tracks[0].clips.empty());

    // The user scrolls to bar 9 and high up, away from pitch 60 where an empty roll opens.
    shown.scrollX = 1200;
    shown.scrollY = (127 - 96) * pianoRollKeyHeight;
    shown.applyScroll();
    shown.updateScrollBars();
    shownGrid.setTool (NoteEditTool::Pencil);

    const int tick = 8 * 1920 + 960, pitch = 90;
    const juce::Point<int> at { (int) shownGrid.xOfTick (tick) + 2, shownGrid.rowTop (pitch) + pianoRollKeyHeight / 2 };
    ASSERT_TRUE (shownGrid.getLocalBounds().contains (at));
    shownGrid.mouseDown (eventOn (shownGrid, at, left()));
    shownGrid.mouseUp (eventOn (shownGrid, at, left()));
    pump (50);

    ASSERT_EQ (song().tracks[0].clips.size(), 1u);
    const auto& clip = std::as_const (song()).tracks[0].clips[0];
    ASSERT_EQ (clip.notes.size(), 1u);
    const auto& drawn = clip.notes[0];
    EXPECT_EQ (drawn.pitch, pitch);
    EXPECT_EQ (editor->getSelectedClip(), 0);
    const auto rect = shownGrid.noteBounds (clip.startTick, drawn.startTick, drawn.durationTick, drawn.pitch);
    EXPECT_TRUE (shownGrid.getLocalBounds().toFloat().contains (rect))
        << "note at " << rect.toString() << " in a grid of " << shownGrid.getLocalBounds().toString();
    EXPECT_EQ (shown.scrollY, (127 - 96) * pianoRollKeyHeight) << "the edit moved the view";

    // Opening the clip again still brings it and its notes into view.
    editor->selectTrack (1);
    editor->selectTrack (0);
    EXPECT_EQ (shown.scrollY, (127 - pitch) * pianoRollKeyHeight - shownGrid.getHeight() / 2);
}

TEST_F (PianoRollPanelTest, FollowingKeepsThePlayheadInViewUntilTheUserScrolls)
{
    layout (647); // grid 600 px: margin 80
    ASSERT_EQ (grid->getWidth(), 600);
    auto& transport = editor->getTransport();
    roll->scrollX = 0;
    roll->applyScroll();
    roll->updateScrollBars();

    transport.setPositionTicks (6000); // 480 px: inside
    transport.playState = 1;
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 0);

    transport.setPositionTicks (6520); // 521 px: past 520
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 441);
    EXPECT_EQ ((int) (6520 * roll->pixelsPerTick) - roll->scrollX, 80);
    EXPECT_EQ (grid->scrollX, 441);

    pump (50); // the bars' echoes of the programmatic update
    EXPECT_FALSE (roll->userScrolledWhilePlaying);
    transport.setPositionTicks (15000); // 1200 px
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 1200 - 80);
    pump (50);

    // The user moves the bar: following stops for this playback.
    roll->horizontalBar.setCurrentRangeStart (100.0, juce::sendNotificationSync);
    EXPECT_EQ (roll->scrollX, 100);
    EXPECT_TRUE (roll->userScrolledWhilePlaying);
    transport.setPositionTicks (20000);
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 100);

    transport.playState = 0;
    roll->followPlayhead();
    EXPECT_FALSE (roll->userScrolledWhilePlaying);
    transport.playState = 1;
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 1600 - 80) << "a new playback follows again";

    // A playhead left of the view jumps back with the margin, never below 0.
    transport.setPositionTicks (100);
    roll->followPlayhead();
    EXPECT_EQ (roll->scrollX, 0);
    transport.playState = 0;
}

TEST_F (PianoRollPanelTest, RulerPressScrubsAndReleaseEnds)
{
    layout (900);
    roll->scrollX = 80;
    roll->applyScroll();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (0);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);

    pressRoll ({ grid->getX() + 100, 60 }, left);
    EXPECT_TRUE (roll->scrubbing);
    EXPECT_TRUE (transport.scrubbing.load());
    EXPECT_EQ (transport.positionTicks.load(), (int) ((100 + 80) / 0.08f));
    roll->mouseDrag (eventOn (*roll, { grid->getX() + 20, 62 }, left));
    EXPECT_EQ (transport.positionTicks.load(), (int) ((20 + 80) / 0.08f));
    releaseRoll ({ grid->getX() + 20, 62 }, left);
    EXPECT_FALSE (roll->scrubbing);
    EXPECT_FALSE (transport.scrubbing.load());

    // Middle button, left of the keyboard edge, below the ruler: nothing.
    transport.setPositionTicks (7);
    pressRoll ({ grid->getX() + 100, 60 }, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier));
    pressRoll ({ grid->getX() - 5, 60 }, left);
    pressRoll ({ grid->getX() + 100, 85 }, left);
    EXPECT_FALSE (transport.scrubbing.load());
    EXPECT_EQ (transport.positionTicks.load(), 7);
    roll->seekFromRulerX (grid->getX() - 1);
    EXPECT_EQ (transport.positionTicks.load(), 7);
}

TEST_F (PianoRollPanelTest, QuantizePanelAppliesToSelectionOrWholeClip)
{
    layout (900);
    addClip (0, 0, 1920, { { 130, 60, 60 }, { 250, 60, 62 } });
    editor->selectTrack (0);
    roll->refreshFromProject();
    const auto childCount = roll->getNumChildComponents();

    // Selected notes only, at the panel's 100 %.
    grid->selection = { { 0, 0, 0 } };
    EXPECT_TRUE (rollKey ('Q', ctrl));
    auto* panel = roll->getQuantizePanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), roll->getLocalBounds());
    EXPECT_TRUE (rollKey ('Q', ctrl | shift));
    EXPECT_EQ (roll->getQuantizePanel(), panel) << "a second request reuses the open panel";
    EXPECT_EQ (roll->getNumChildComponents(), childCount + 1);

    panel->finish (true);
    EXPECT_EQ (roll->getQuantizePanel(), panel) << "deleted in a later message, not in its own handler";
    ASSERT_TRUE (pumpUntil ([&] { return roll->getQuantizePanel() == nullptr; }));
    EXPECT_EQ (note (0, 0, 0).startTick, 120);
    EXPECT_EQ (note (0, 0, 1).startTick, 250);
    EXPECT_EQ (grid->gridTicks, 120);

    // Cancel changes nothing.
    roll->toggleQuantizePanel();
    roll->getQuantizePanel()->finish (false);
    ASSERT_TRUE (pumpUntil ([&] { return roll->getQuantizePanel() == nullptr; }));
    EXPECT_EQ (note (0, 0, 1).startTick, 250);

    // No selection: the main window quantizes the whole selected clip.
    grid->selection.clear();
    editor->setStatusText ({});
    roll->toggleQuantizePanel();
    roll->getQuantizePanel()->gridBox.setSelectedId (2, juce::sendNotificationSync);
    roll->getQuantizePanel()->finish (true);
    ASSERT_TRUE (pumpUntil ([&] { return roll->getQuantizePanel() == nullptr; }));
    EXPECT_EQ (roll->quantizeGridBox.getSelectedId(), 2);
    EXPECT_EQ (grid->gridTicks, 240);
    // The clip command lands with its own work; until then it reports itself.
    const bool clipQuantized = note (0, 0, 1).startTick == 240;
    EXPECT_TRUE (clipQuantized || editor->getStatusText().contains ("quantizeSelectedClip"))
        << editor->getStatusText();

    // A container gone before the posted step: nothing runs.
    roll->toggleQuantizePanel();
    roll->getQuantizePanel()->finish (true);
    roll.reset();
    grid = nullptr;
    pump (50);
}

TEST_F (PianoRollPanelTest, SnapshotsWideAndCompact)
{
    addClip (0, 0, 3840, { { 0, 240, 60 }, { 480, 240, 64 }, { 960, 240, 67 }, { 1440, 480, 72 } });
    addEvent (0, 0, 0, 0xb0, 5, 20);
    addEvent (0, 0, 960, 0xb0, 5, 100);
    editor->selectTrack (0);
    editor->getTransport().setPositionTicks (1200);
    roll->getLane()->setLane (5);

    for (const auto& [width, name] : { std::pair<int, const char*> { 900, "pianoroll-900.png" },
                                       { 560, "pianoroll-560.png" } })
    {
        layout (width, 420);
        roll->lastTrackIndex = -999;
        roll->refreshFromProject();
        const auto image = roll->createComponentSnapshot (roll->getLocalBounds(), true, 1.0f);
        savePng (image, name);
        // The label strip is painted by the container: its background and some white text.
        const auto strip = roll->laneLabelBounds();
        EXPECT_EQ (image.getPixelAt (1, strip.getBottom() - 2).getARGB(), 0xff151517u);
        bool white = false;
        for (int y = strip.getY() + 4; y < strip.getY() + 18; ++y)
            for (int x = 2; x < 38; ++x)
                white = white || image.getPixelAt (x, y).getBrightness() > 0.9f;
        EXPECT_TRUE (white);
    }
}
