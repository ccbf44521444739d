#include "ArrangementEditSupport.h"

#include <functional>

using namespace velmora::test;

namespace
{
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto shiftLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
const auto altLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
const auto right = juce::ModifierKeys::rightButtonModifier;

class ArrangementMouse : public ArrangementEditTest
{
public:
    struct Gesture
    {
        const char* name;
        std::function<void (ArrangementMouse&)> run;   // builds the song and performs the gesture
        const char* undoName;                         // newest undo step afterwards, "" for none
        int transactions;
        std::function<void (ArrangementMouse&)> check;
    };

    void click (float x, float y, juce::ModifierKeys mods = left)
    {
        press (x, y, mods);
        release (x, y, mods);
    }

    // A press at one point, drags through the given points, a release at the last one.
    void dragPath (std::initializer_list<juce::Point<float>> points, juce::ModifierKeys mods = left)
    {
        const auto* p = points.begin();
        press (p->x, p->y, mods);
        for (const auto& q : points)
            drag (q.x, q.y, mods);
        release (points.end()[-1].x, points.end()[-1].y, mods);
    }
};

TEST_F (ArrangementMouse, GesturesAndTheirUndoSteps)
{
    const std::vector<Gesture> gestures {
        { "drag left past tick 0 stops at 0",
          [] (ArrangementMouse& t) { t.addClip (0, 1920, 1920); t.dragPath ({ { xOf (2880), yOf (0) }, { xOf (0), yOf (0) } }); },
          "move clip", 1, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipAt (0, 0).startTick, 0); } },
        { "drag onto another clip keeps the last free start",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (0, 3840, 1920);
              t.dragPath ({ { xOf (960), yOf (0) }, { xOf (1920), yOf (0) }, { xOf (3840), yOf (0) } });
          },
          "move clip", 1, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipAt (0, 0).startTick, 960); } },
        { "press without movement",
          [] (ArrangementMouse& t) { t.addClip (0, 1920, 1920); t.click (xOf (2880), yOf (0)); },
          "", 0, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipAt (0, 0).startTick, 1920); } },
        { "pencil click onto an overlap",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 1920, 1920);
              t.editor->setEditTool (2);
              t.click (xOf (960), yOf (0));
          },
          "", 0, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipCount (0), 1); } },
        { "pencil click and drag in free space",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 3840, 1920);
              t.editor->setEditTool (2);
              t.dragPath ({ { xOf (0), yOf (0) }, { xOf (5000), yOf (0) } });
          },
          "pencil create clip", 1,
          [] (ArrangementMouse& t)
          {
              ASSERT_EQ (t.clipCount (0), 2);
              EXPECT_EQ (t.clipAt (0, 1).name, "Clip 2");
              EXPECT_EQ (t.clipAt (0, 1).startTick, 0);
              EXPECT_EQ (t.clipAt (0, 1).lengthTick, 3840); // shrunk until it fits before the next clip
          } },
        { "cut at the clip start",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 1920, 1920);
              t.editor->setEditTool (1);
              t.click (xOf (2000), yOf (0));
          },
          "", 0, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipCount (0), 1); } },
        { "cut inside the clip",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 1920, 1920, 4);
              t.editor->setEditTool (1);
              t.click (xOf (2880), yOf (0));
          },
          "cut clip", 1,
          [] (ArrangementMouse& t)
          {
              ASSERT_EQ (t.clipCount (0), 2);
              EXPECT_EQ (t.clipAt (0, 0).lengthTick, 960);
              EXPECT_EQ (t.clipAt (0, 1).startTick, 2880);
              EXPECT_EQ (t.clipAt (0, 1).name, "C1920 (R)");
          } },
        { "glue across more than a quarter",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (0, 1920 + 481, 1920);
              t.editor->setEditTool (5);
              t.click (xOf (960), yOf (0));
          },
          "", 0, [] (ArrangementMouse& t) { EXPECT_EQ (t.clipCount (0), 2); } },
        { "glue joins the clip that follows in time, not the stored successor",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 3840, 960, 1);
              t.addClip (0, 0, 1920, 2); // stored next, but earlier
              t.addClip (0, 4800, 960, 2);
              t.editor->setEditTool (5);
              t.click (xOf (4000), yOf (0));
          },
          "glue clips", 1,
          [] (ArrangementMouse& t)
          {
              ASSERT_EQ (t.clipCount (0), 2);
              const auto& glued = t.clipAt (0, 0);
              EXPECT_EQ (glued.startTick, 3840);
              EXPECT_EQ (glued.lengthTick, 1920);
              EXPECT_EQ (glued.notes.size(), 3u);
              for (const auto& n : glued.notes)
                  EXPECT_GE (n.startTick, 0);
              EXPECT_EQ (t.clipAt (0, 1).startTick, 0);
          } },
        { "end resized below a sixteenth keeps ppq / 4, cut notes return in the same drag",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920, 4);
              t.press (172.0f + 240.0f - 3.0f, yOf (0));
              t.drag (xOf (0), yOf (0));
              EXPECT_EQ (t.clipAt (0, 0).lengthTick, 120);
              ASSERT_EQ (t.clipAt (0, 0).notes.size(), 1u);
              EXPECT_EQ (t.clipAt (0, 0).notes[0].durationTick, 120);
              t.drag (xOf (1920), yOf (0));
              t.release (xOf (1920), yOf (0));
          },
          "resize clip", 1,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.clipAt (0, 0).lengthTick, 1920);
              ASSERT_EQ (t.clipAt (0, 0).notes.size(), 4u);
              EXPECT_EQ (t.clipAt (0, 0).notes[0].durationTick, 480);
          } },
        { "start resized keeps the end and crops the content",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 1920, 1920, 4);
              t.dragPath ({ { xOf (1920) + 1.0f, yOf (0) }, { xOf (2400), yOf (0) } });
          },
          "resize clip", 1,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.clipAt (0, 0).startTick, 2400);
              EXPECT_EQ (t.clipAt (0, 0).lengthTick, 1440);
              ASSERT_EQ (t.clipAt (0, 0).notes.size(), 3u);
              EXPECT_EQ (t.clipAt (0, 0).notes[0].startTick, 0);
          } },
        { "shift-click on a selected clip deselects it without a drag",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (0, 3840, 1920);
              t.select ({ { 0, 0 }, { 0, 1 } });
              t.dragPath ({ { xOf (960), yOf (0) }, { xOf (1500), yOf (0) } }, shiftLeft);
          },
          "", 0,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.clipAt (0, 0).startTick, 0);
              EXPECT_EQ (t.arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 0, 1 } }));
          } },
        { "press and release on one of two selected clips leaves that one",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (0, 3840, 1920);
              t.select ({ { 0, 0 }, { 0, 1 } });
              t.click (xOf (4800), yOf (0));
          },
          "", 0,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 0, 1 } }));
          } },
        { "a Cut-tool marquee selects what it touches",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (1, 3840, 1920);
              t.addClip (1, 4800 + 960, 960);
              t.editor->setEditTool (1);
              t.dragPath ({ { xOf (1000), yOf (2) }, { xOf (4000), yOf (0) } });
          },
          "", 0,
          [] (ArrangementMouse& t)
          {
              EXPECT_FALSE (t.arrangement().marqueeActive);
              EXPECT_EQ (t.arrangement().clipSelection, (std::vector<ArrangementComponent::ClipRef> { { 0, 0 }, { 1, 0 } }));
              EXPECT_EQ (t.editor->getSelectedTrack(), 0);
          } },
        { "clips of two tracks move down a row when free",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (1, 0, 1920);
              t.select ({ { 0, 0 }, { 1, 0 } });
              t.dragPath ({ { xOf (960), yOf (0) }, { xOf (960), yOf (1) } });
          },
          "move clips to track", 1,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.clipCount (0), 0);
              EXPECT_EQ (t.clipCount (1), 1);
              EXPECT_EQ (t.clipCount (2), 1);
              EXPECT_EQ (t.editor->getSelectedTrack(), 1);
          } },
        { "one clip dropped on another track",
          [] (ArrangementMouse& t)
          {
              t.addClip (0, 0, 1920);
              t.addClip (2, 1920, 1920);
              t.dragPath ({ { xOf (960), yOf (0) }, { xOf (960), yOf (2) } });
          },
          "move clip to track", 1,
          [] (ArrangementMouse& t)
          {
              EXPECT_EQ (t.clipCount (0), 0);
              EXPECT_EQ (t.clipCount (2), 2);
              EXPECT_EQ (t.editor->getSelectedTrack(), 2);
              EXPECT_EQ (t.editor->getSelectedClip(), 1);
          } },
    };

    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        makeSong (3);
        editor->setEditTool (0);
        g.run (*this);
        EXPECT_EQ (undoSteps(), g.transactions);
        if (g.transactions > 0)
            EXPECT_EQ (lastUndo(), g.undoName);
        g.check (*this);
    }
}

TEST_F (ArrangementMouse, TracksOutsideTheShownTabTakeNoClips)
{
    makeSong (4);
    song().tabs.resize (1);
    song().tabs[0].trackIndices = { 0, 1, 2 };
    ProjectTab other;
    other.id = createProjectId();
    other.name = "B";
    other.trackIndices = { 3 };
    song().tabs.push_back (other);
    song().activeTabIndex = 0;
    changed();
    song().clearUndoHistory();
    addClip (1, 0, 1920);
    addClip (2, 0, 1920);
    select ({ { 1, 0 }, { 2, 0 } });

    press (xOf (960), yOf (1));
    drag (xOf (960), yOf (2));
    release (xOf (960), yOf (2));

    EXPECT_EQ (undoSteps(), 0);
    EXPECT_EQ (clipCount (1), 1);
    EXPECT_EQ (clipCount (2), 1);
    EXPECT_EQ (clipCount (3), 0);
}

TEST_F (ArrangementMouse, ScrubFollowsThenBecomesAMarquee)
{
    makeSong (2);
    editor->setEditTool (0);

    press (xOf (1000), yOf (0));
    EXPECT_EQ (transport().positionTicks.load(), 960);
    EXPECT_TRUE (transport().scrubbing.load());

    drag (xOf (1000) + 3.0f, yOf (0), altLeft); // within 4 px: follows, unsnapped with Alt
    EXPECT_EQ (transport().positionTicks.load(), 1024);
    EXPECT_FALSE (arrangement().marqueeActive);

    drag (xOf (1000) + 5.0f, yOf (0));
    EXPECT_TRUE (arrangement().marqueeActive);
    EXPECT_FALSE (transport().scrubbing.load());
    release (xOf (1000) + 5.0f, yOf (0));
    EXPECT_FALSE (arrangement().marqueeActive);

    // Alt at the press starts a marquee at once.
    press (xOf (3000), yOf (0), altLeft);
    EXPECT_TRUE (arrangement().marqueeActive);
    EXPECT_FALSE (transport().scrubbing.load());
    release (xOf (3000), yOf (0), altLeft);
    EXPECT_EQ (undoSteps(), 0);
}

TEST_F (ArrangementMouse, RightButtonPansOnlyPastSixPixelsAndReplaysAClick)
{
    makeSong (2);
    int menus = 0;
    editor->answerPopupMenu = [&menus] (const juce::PopupMenu&) { ++menus; return 0; };
    const int scrollX = timeline->getScrollX(), scrollY = timeline->getScrollY();

    press (xOf (1000), yOf (0), right);
    drag (xOf (1000) + 5.0f, yOf (0), right);
    EXPECT_EQ (timeline->getScrollX(), scrollX);
    EXPECT_EQ (timeline->getScrollY(), scrollY);
    release (xOf (1000) + 5.0f, yOf (0), right);

    // The context click comes on the next turn of the message loop, not during the release.
    EXPECT_EQ (menus, 0);
    EXPECT_TRUE (pumpUntil ([&menus] { return menus == 1; }));
}

TEST_F (ArrangementMouse, ReplayedClickIsDroppedWithTheComponent)
{
    makeSong (2);
    addClip (0, 960, 1920);
    int menus = 0, pick = 1; // a replayed menu would pick its first item
    editor->answerPopupMenu = [&menus, &pick] (const juce::PopupMenu&) { ++menus; return pick; };

    // A second clip area on the same editor, so that the editor and its callbacks outlive it.
    for (const auto onClip : { false, true })
    {
        SCOPED_TRACE (onClip ? "on a clip" : "on an empty lane");
        auto area = std::make_unique<ArrangementComponent> (*editor);
        area->setBounds (0, 0, 1800, 700);
        const juce::Point<float> at { xOf (onClip ? 1200 : 4000), yOf (0) };
        area->mouseDown (mouseAt (*area, at, right));
        area->mouseUp (mouseAt (*area, at, right));
        area.reset(); // the replay posted by the release must find its weak reference empty
        pump (100);
        EXPECT_EQ (menus, 0) << "no context menu from a deleted component";
        EXPECT_EQ (undoSteps(), 0) << "no edit applied";
        EXPECT_EQ (clipCount (0), 1);
        EXPECT_EQ (clipAt (0, 0).startTick, 960);
    }

    // The same release on a living component does replay.
    pick = 0;
    press (xOf (4000), yOf (0), right);
    release (xOf (4000), yOf (0), right);
    EXPECT_TRUE (pumpUntil ([&menus] { return menus == 1; }));
}

TEST_F (ArrangementMouse, EdgeZones)
{
    makeSong (1);
    addClip (0, 1920, 1920); // pixels 412 .. 652
    struct Row { int x, edge; };
    for (const auto& r : { Row { 411, 0 }, Row { 412, -1 }, Row { 417, -1 }, Row { 418, 0 }, Row { 645, 0 }, Row { 646, 1 },
                           Row { 654, 1 }, Row { 655, 0 } })
        EXPECT_EQ (arrangement().clipEdgeAt (0, 0, r.x), r.edge) << r.x;
    EXPECT_EQ (arrangement().clipEdgeAt (0, 5, 500), 0);
}
} // namespace

namespace
{
TEST_F (ArrangementMouse, DoubleClickAndStandIns)
{
    makeSong (2);
    addClip (1, 1920, 1920);
    addClip (1, 0, 960);
    editor->setEditTool (0);

    // A MIDI clip opens in the lower panel's MIDI editor at the clicked tick.
    editor->showLowerPanelPage (1);
    arrangement().mouseDoubleClick (at (xOf (2880), yOf (1)));
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (editor->getSelectedClip(), 0);
    EXPECT_EQ (editor->getLowerPanel()->getPage(), 0);
    const auto& roll = editor->getLowerPanel()->getPianoRoll();
    EXPECT_EQ (roll.scrollX, juce::jmax (0, (int) (2880 * roll.pixelsPerTick) - 40));
    EXPECT_TRUE (editor->getStatusText().isEmpty()) << editor->getStatusText();

    editor->setStatusText ({});
    editor->setEditTool (5); // Glue: double clicks do nothing
    arrangement().mouseDoubleClick (at (xOf (480), yOf (1)));
    EXPECT_EQ (editor->getSelectedClip(), 0);
    EXPECT_TRUE (editor->getStatusText().isEmpty());

    // The Add Track band at the bottom of the header column.
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    click (20.0f, (float) arrangement().getHeight() - 10.0f);
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1); // "Choose Instrument"
    delete juce::TopLevelWindow::getTopLevelWindow (windowsBefore);

    // Changing the shown tab drops the clip selection.
    select ({ { 1, 0 } });
    editor->setActiveTab (0);
    EXPECT_TRUE (arrangement().clipSelection.empty());
}
} // namespace
