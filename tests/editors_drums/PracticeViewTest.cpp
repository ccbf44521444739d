#include "SamePixels.h"
#include "SideEditorTestSupport.h"

#include "ai/panel/AIPanelComponent.h"
#include "audio/TransportState.h"
#include "editors/practice/ResponsivePianoRollComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <vector>

namespace velmora::test
{

class PracticeViewTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        song().clear();
        song().tempoBpm = 150.0f;
        for (int i = 0; i < 3; ++i)
        {
            Track track;
            track.id = createProjectId();
            track.name = "Track " + juce::String (i + 1);
            MidiClip clip;
            clip.id = createProjectId();
            clip.name = "Clip";
            clip.lengthTick = 1920;
            track.clips.push_back (clip);
            song().tracks.push_back (track);
        }
        song().normaliseTabs();
        changed();
    }

    void TearDown() override { editor->getTransport().playState.store (0); }

    void changed()
    {
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }

    void addNote (int track, int pitch, int start, int duration = 480)
    {
        Note n;
        n.id = createProjectId();
        n.pitch = pitch;
        n.startTick = start;
        n.durationTick = duration;
        song().tracks[(size_t) track].clips[0].notes.push_back (n);
    }

    std::unique_ptr<ResponsivePianoRollComponent> open()
    {
        auto view = std::make_unique<ResponsivePianoRollComponent> (*editor);
        view->setSize (1100, 700);
        return view;
    }

    // The view's picture (at scale physical pixels per unit) equals the one kept in the test data
    // under the name, pixel for pixel (the picture is also saved under the name for a look).
    void expectKeptPicture (ResponsivePianoRollComponent& view, const juce::String& name, float scale = 1.0f)
    {
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, scale);
        savePng (image, name);
        const auto expected = juce::ImageFileFormat::loadFrom (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("pictures/" + name));
        ASSERT_TRUE (expected.isValid()) << name;
        ASSERT_EQ (image.getBounds(), expected.getBounds()) << name;
        juce::Rectangle<int> differing;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    differing = differing.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : differing.getUnion ({ x, y, 1, 1 });
        EXPECT_TRUE (differing.isEmpty()) << name << ": pixels differ in " << differing.toString();
    }

    // The view painted into a larger image at an offset, with a rectangle left out of the clip (so
    // the clip is several rectangles) or its clip given as a path: the kept picture where painted,
    // the image untouched where not.
    void expectKeptPictureThroughClip (ResponsivePianoRollComponent& view, const juce::String& name, juce::Point<int> origin,
                                       juce::Rectangle<int> excluded, bool clipByPath = false)
    {
        const auto expected = juce::ImageFileFormat::loadFrom (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("pictures/" + name));
        ASSERT_TRUE (expected.isValid()) << name;
        const juce::Colour untouched (0xffff00ff);
        juce::Image image (juce::Image::ARGB, view.getWidth() + origin.x + 7, view.getHeight() + origin.y + 5, true,
                           juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.fillAll (untouched);
            g.setOrigin (origin);
            g.excludeClipRegion (excluded);
            if (clipByPath)
            {
                juce::Path outline;
                outline.addRectangle (view.getLocalBounds());
                g.reduceClipRegion (outline);
            }
            view.paintEntireComponent (g, true);
        }
        savePng (image, juce::String (clipByPath ? "path-clip-" : excluded.isEmpty() ? "offset-" : "excluded-") + name);
        juce::Rectangle<int> differing;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const juce::Point<int> at (x - origin.x, y - origin.y);
                const bool painted = view.getLocalBounds().contains (at) && ! excluded.contains (at);
                if (image.getPixelAt (x, y) != (painted ? expected.getPixelAt (at.x, at.y) : untouched))
                    differing = differing.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : differing.getUnion ({ x, y, 1, 1 });
            }
        EXPECT_TRUE (differing.isEmpty()) << name << " at " << origin.toString() << " without " << excluded.toString()
                                          << ": pixels differ in " << differing.toString();
    }
};

TEST_F (PracticeViewTest, PitchFitFollowsTheNotesAndKeepsTheLastFitWithoutNotes)
{
    struct Case { std::vector<int> pitches; int keys; int lowest; };
    const Case cases[] = {
        { { 60 }, 48, 37 },
        { { 0, 127 }, 128, 0 },
        { { 2 }, 48, 0 },
        { { 125 }, 48, 80 },
        { { 40, 100 }, 69, 36 },
    };
    for (const auto& c : cases)
    {
        song().tracks[0].clips[0].notes.clear();
        for (int p : c.pitches)
            addNote (0, p, 0);
        changed();
        auto view = open();
        EXPECT_EQ (view->getKeyCount(), c.keys) << c.pitches.front();
        EXPECT_EQ (view->getLowestPitch(), c.lowest) << c.pitches.front();

        // Without notes the previous fit stays.
        song().tracks[0].clips[0].notes.clear();
        changed();
        view->refreshFromProject();
        EXPECT_EQ (view->getKeyCount(), c.keys);
        EXPECT_EQ (view->getLowestPitch(), c.lowest);
    }
}

TEST_F (PracticeViewTest, HiddenTracksStayHiddenInTheirTabAndNewTracksAppear)
{
    addNote (0, 60, 0);
    addNote (1, 64, 0);
    changed();
    auto view = open();
    EXPECT_EQ (view->getVisibleNotes().size(), 2u);

    view->setTrackVisible (1, false);
    EXPECT_EQ (view->getVisibleNotes().size(), 1u);
    EXPECT_EQ (view->getSoundingNotes().size(), 2u); // hiding does not mute

    Track extra;
    extra.id = createProjectId();
    extra.name = "Extra";
    song().tracks.push_back (extra);
    song().normaliseTabs();
    changed();
    view->refreshFromProject();
    EXPECT_TRUE (view->isTrackVisible (3));
    EXPECT_FALSE (view->isTrackVisible (1));

    // Another tab and back: every track shows again.
    ProjectTab other;
    other.id = createProjectId();
    other.name = "Other";
    other.trackIndices = { 2 };
    song().tabs.push_back (other);
    song().activeTabIndex = 1;
    view->refreshFromProject();
    EXPECT_TRUE (view->isTrackVisible (2));
    EXPECT_FALSE (view->isTrackInActiveTab (0));
    song().activeTabIndex = 0;
    view->refreshFromProject();
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE (view->isTrackVisible (t)) << t;

    // A click on a track row in the panel toggles it.
    view->mouseDown (sideEditorMouse (*view, { 40, 50 + 34 + 10 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (view->isTrackVisible (1));
}

TEST_F (PracticeViewTest, SpeedScalesTheSongTempoAndClosingRestoresIt)
{
    auto& transport = editor->getTransport();
    {
        auto view = open();
        view->setSpeed (2.0f);
        EXPECT_FLOAT_EQ (transport.tempoBpm.load(), 300.0f);
        view->setSpeed (2.5f);
        EXPECT_FLOAT_EQ (view->getSpeed(), 2.5f);
        EXPECT_FLOAT_EQ (transport.tempoBpm.load(), 300.0f);
        view->setSpeed (0.04f);
        EXPECT_FLOAT_EQ (view->getSpeed(), 0.1f);

        // The song's tempo changes while the view is open: the speed applies to the new tempo.
        song().tempoBpm = 100.0f;
        changed();
        view->setSpeed (0.5f);
        EXPECT_FLOAT_EQ (transport.tempoBpm.load(), 50.0f);
        transport.setTempoBpm (100.0f); // what a refresh of the main window writes
        view->refreshFromProject();
        EXPECT_FLOAT_EQ (transport.tempoBpm.load(), 50.0f);
    }
    EXPECT_FLOAT_EQ (transport.tempoBpm.load(), 100.0f);
}

TEST_F (PracticeViewTest, KeysLightOnlyWhilePlayingButMouseHeldKeysAlways)
{
    addNote (0, 60, 0, 960);
    addNote (0, 64, 600, 100);
    changed();
    auto view = open();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (100);

    view->updateLitKeys (100);
    EXPECT_FALSE (view->isKeyActive (60));
    EXPECT_FLOAT_EQ (view->keyGlow (64, 500).second, 0.0f);

    transport.playState.store (1);
    view->updateLitKeys (500);
    EXPECT_TRUE (view->isKeyActive (60));
    EXPECT_FALSE (view->isKeyActive (64));
    EXPECT_NEAR (view->keyGlow (64, 500).second, 1.0f - 100.0f / 160.0f, 1e-4);

    view->setTrackVisible (0, false);
    view->updateLitKeys (500);
    EXPECT_FALSE (view->isKeyActive (60));

    transport.playState.store (0);
    const int kbY = view->lanesBottom() + 10;
    const int x = view->xForPitch (50) + 2;
    view->mouseDown (sideEditorMouse (*view, { x, kbY }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (view->isKeyActive (50));
    view->mouseUp (sideEditorMouse (*view, { x, kbY }, juce::ModifierKeys()));
    EXPECT_FALSE (view->isKeyActive (50));
}

TEST_F (PracticeViewTest, WheelScrollStopsFollowingUntilOneAndAHalfSecondsPass)
{
    addNote (0, 60, 0);
    changed();
    auto view = open();
    double now = 1000.0;
    view->clock = [&now] { return now; };
    auto& transport = editor->getTransport();
    transport.setPositionTicks (960);
    transport.playState.store (1);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    view->mouseWheelMove (sideEditorMouse (*view, { 500, 200 }, {}), wheel);
    EXPECT_FALSE (view->isFollowingPlayhead());
    EXPECT_EQ (view->viewTick(), 960 + (int) (50.0f / 0.12f));

    now += 1500.0;
    view->timerCallback();
    EXPECT_FALSE (view->isFollowingPlayhead());
    now += 1.0;
    view->timerCallback();
    EXPECT_TRUE (view->isFollowingPlayhead());
}

TEST_F (PracticeViewTest, GeometryAndSeeks)
{
    addNote (0, 60, 0);
    changed();
    auto view = open(); // 48 keys from 37 over 940 px
    EXPECT_EQ (view->xForPitch (37), 160);
    EXPECT_EQ (view->pitchAtX (160), 37);
    EXPECT_EQ (view->pitchAtX (view->xForPitch (60) + view->laneWidth (60) - 1), 60);
    EXPECT_EQ (view->pitchAtX (5000), 37 + 47);
    EXPECT_EQ (view->snapTick (239), 0);
    EXPECT_EQ (view->snapTick (240), 480);
    EXPECT_NEAR (view->tickAtY (view->yForTick (960)), 960, 1.0 / 0.12); // both truncate

    auto& transport = editor->getTransport();
    transport.setTempoBpm (150.0f);
    const int ten = view->tenSecondsTicks();
    EXPECT_EQ (ten, transport.secondsToTicks (10.0));
    EXPECT_EQ (view->songEndTick(), 1920);
    transport.setPositionTicks (100);
    view->seekForward (ten);
    EXPECT_EQ (transport.positionTicks.load(), 1920);
    view->seekBackward (ten);
    EXPECT_EQ (transport.positionTicks.load(), 0);
    view->seekToFraction (0.5f);
    EXPECT_EQ (transport.positionTicks.load(), 960);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_EQ (transport.positionTicks.load(), 0);
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_EQ (transport.positionTicks.load(), 1920);
}

TEST_F (PracticeViewTest, SnapshotWhilePlayingWithAHiddenTrack)
{
    for (int i = 0; i < 16; ++i)
    {
        addNote (0, 48 + (i * 5) % 24, i * 240, 360);
        addNote (1, 60 + (i * 7) % 12, i * 120, 100);
        addNote (2, 72 + i % 5, i * 120, 240);
    }
    changed();
    editor->selectTrack (0);
    editor->selectClip (0);
    auto view = open();
    view->setTrackVisible (2, false);
    auto& transport = editor->getTransport();
    transport.setPositionTicks (490);
    transport.playState.store (1);

    const auto image = view->createComponentSnapshot (view->getLocalBounds());
    savePng (image, "practice-view.png");
    EXPECT_TRUE (view->isKeyActive (48 + 5 * 2 % 24) || view->isKeyActive (53));
    EXPECT_EQ (image.getPixelAt (2, 300), juce::Colour (0xff17181b));
}
// The track panel is kept as a picture between frames: after each change it shows, a view that
// has painted before draws the same panel as a view painting for the first time.
TEST_F (PracticeViewTest, TrackPanelShowsEachChangeAsAFreshViewDoes)
{
    addNote (0, 60, 0);
    changed();
    auto view = open();
    const auto panelOf = [] (ResponsivePianoRollComponent& v)
    {
        return v.createComponentSnapshot (v.getLocalBounds()).getClippedImage ({ 0, 0, 160, v.getHeight() - 60 });
    };

    auto before = panelOf (*view);
    struct Step { const char* name; std::function<void()> change; };
    const Step steps[] = {
        { "rename", [&] { song().tracks[1].name = "Strings"; changed(); view->refreshFromProject(); } },
        { "hide", [&] { view->setTrackVisible (2, false); } },
        { "select", [&] { editor->selectTrack (0); editor->selectClip (0); } },
        { "colour", [&] { song().tracks[0].colour = 0xff20c020; changed(); view->refreshFromProject(); } },
        { "resize", [&] { view->setSize (1100, 600); } },
    };
    for (const auto& step : steps)
    {
        step.change();
        const auto after = panelOf (*view);
        auto fresh = open();
        fresh->setSize (view->getWidth(), view->getHeight());
        for (int t = 0; t < (int) song().tracks.size(); ++t)
            fresh->setTrackVisible (t, view->isTrackVisible (t));
        EXPECT_TRUE (samePixels (after, panelOf (*fresh))) << step.name;
        EXPECT_FALSE (samePixels (after, before)) << step.name << " shows no change";
        before = after;
    }
}

// The keyboard and the transport strip are kept as pictures between frames: after each change
// they show, a view that has painted before draws the same keyboard and strip as a view painting
// for the first time.
TEST_F (PracticeViewTest, KeyboardAndStripShowEachChangeAsAFreshViewDoes)
{
    for (int i = 0; i < 24; ++i)
        addNote (i % 3, 48 + i, i * 40, 600);
    changed();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (500);
    auto view = open();
    // The wheel turns so far, replayed on each fresh view (they set the keys shown).
    std::vector<juce::ModifierKeys> turns;
    const auto turn = [] (ResponsivePianoRollComponent& v, juce::ModifierKeys mods)
    {
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = -1.0f;
        v.mouseWheelMove (sideEditorMouse (v, { 500, 200 }, mods), wheel);
    };
    const auto bottomOf = [] (ResponsivePianoRollComponent& v)
    {
        const auto image = v.createComponentSnapshot (v.getLocalBounds());
        return image.getClippedImage ({ 0, v.lanesBottom(), v.getWidth(), v.getHeight() - v.lanesBottom() }).createCopy();
    };

    auto before = bottomOf (*view);
    struct Step { const char* name; std::function<void()> change; };
    const Step steps[] = {
        { "play", [&] { transport.playState.store (1); } },
        { "move on", [&] { transport.setPositionTicks (700); } },
        { "speed", [&] { view->setSpeed (1.5f); } },
        { "stop", [&] { transport.playState.store (0); } },
        { "lower keys", [&] { turns.push_back (juce::ModifierKeys::shiftModifier); turn (*view, turns.back()); } },
        { "more keys", [&] { turns.push_back (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
                             turn (*view, turns.back()); } },
        { "play again", [&] { transport.playState.store (1); } },
        { "resize", [&] { view->setSize (900, 560); } },
    };
    for (const auto& step : steps)
    {
        step.change();
        const auto after = bottomOf (*view);
        auto fresh = open();
        fresh->setSize (view->getWidth(), view->getHeight());
        fresh->setSpeed (view->getSpeed());
        for (auto mods : turns)
            turn (*fresh, mods);
        ASSERT_EQ (fresh->getLowestPitch(), view->getLowestPitch()) << step.name;
        ASSERT_EQ (fresh->getKeyCount(), view->getKeyCount()) << step.name;
        savePng (after, juce::String ("practice-bottom-") + juce::String (step.name).replace (" ", "-") + ".png");
        EXPECT_TRUE (samePixels (after, bottomOf (*fresh))) << step.name;
        EXPECT_FALSE (samePixels (after, before)) << step.name << " shows no change";
        before = after;
    }
}

// Lit keys are drawn again over the keyboard's kept picture, each in its own columns: at every
// position (keys lit beside unlit ones, at both ends of the keyboard, black and white, together
// and alone) the keyboard is the one drawn whole, as a paint clipped by a path draws it.
TEST_F (PracticeViewTest, LitKeysGiveTheKeyboardDrawnWhole)
{
    std::mt19937 rng (174);
    for (int i = 0; i < 120; ++i)
        addNote (i % 3, 48 + (int) (rng() % 37), (int) (rng() % 1800), 20 + (int) (rng() % 200));
    addNote (0, 48, 0, 1920);
    changed();
    auto view = open();
    auto& transport = editor->getTransport();
    transport.playState.store (1);
    int litFrames = 0;
    for (int position = 0; position < 1900; position += 45)
    {
        // The notes leave a few keys at each end unlit: from the middle on, the mouse holds the
        // lowest and the highest key.
        if (position == 945)
            for (int x : { 161, view->getWidth() - 2 })
                view->mouseDown (sideEditorMouse (*view, { x, view->lanesBottom() + 70 }, {}));
        transport.setPositionTicks (position);
        const auto copied = view->createComponentSnapshot (view->getLocalBounds());
        // Painted away from the picture's edges: a path's edge on the picture's edge would cut its last column.
        const juce::Point<int> origin (30, 20);
        juce::Image whole (juce::Image::ARGB, view->getWidth() + 60, view->getHeight() + 40, true, juce::SoftwareImageType());
        {
            juce::Graphics g (whole);
            g.setOrigin (origin);
            juce::Path outline;
            outline.addRectangle (view->getLocalBounds());
            g.reduceClipRegion (outline);
            view->paintEntireComponent (g, true);
        }
        const juce::Rectangle<int> keyboard (0, view->lanesBottom(), view->getWidth(), view->getHeight() - view->lanesBottom());
        int lit = 0;
        for (int p = view->getLowestPitch(); p < view->getLowestPitch() + view->getKeyCount(); ++p)
            lit += view->isKeyActive (p) ? 1 : 0;
        litFrames += lit > 0 && lit < 20 ? 1 : 0;
        EXPECT_TRUE (samePixels (copied.getClippedImage (keyboard), whole.getClippedImage (keyboard + origin)))
            << "at " << position << " with " << lit << " keys lit";
    }
    EXPECT_GT (litFrames, 20);
    EXPECT_TRUE (view->isKeyActive (view->getLowestPitch()));
    EXPECT_TRUE (view->isKeyActive (view->getLowestPitch() + view->getKeyCount() - 1));
}

// Notes shorter than the smallest drawn note (2.4 px at the opening zoom) that overlap once drawn
// merge into one bar per lane: it reaches from the first note's start to the last one's end,
// and a note after a gap stays apart.
TEST_F (PracticeViewTest, DenseNotesOfALaneMergeIntoOneBarOverTheirWholeSpan)
{
    for (int i = 0; i < 20; ++i)
        addNote (0, 60, 960 + i * 25, 20);
    addNote (0, 60, 1700, 20);
    addNote (1, 64, 960, 480);
    changed();
    auto view = open();
    const auto image = view->createComponentSnapshot (view->getLocalBounds());
    savePng (image, "practice-view-dense-lane.png");

    const int x = view->xForPitch (60) + view->laneWidth (60) / 2;
    const auto background = image.getPixelAt (x, view->yForTick (600));
    const int runTop = view->yForTick (960 + 19 * 25 + 20), runBottom = view->yForTick (960);
    ASSERT_GT (runBottom - runTop, 50);
    for (int y = runTop + 2; y < runBottom - 2; ++y)
        EXPECT_NE (image.getPixelAt (x, y), background) << "row " << y;

    // The gap between the run and the lone note, and the rows just past either end.
    for (int y = view->yForTick (1700) + 4; y < runTop - 4; ++y)
        EXPECT_EQ (image.getPixelAt (x, y), background) << "row " << y;
    for (int y : { runBottom + 4, runBottom + 10 })
        EXPECT_EQ (image.getPixelAt (x, y), background) << "row " << y;
    EXPECT_NE (image.getPixelAt (x, view->yForTick (1700) - 1), background);
}

// Notes taller than the size below which a lane's notes merge draw the picture they always drew:
// resting, sounding and near-the-playhead notes, lone ones and ones partly covered by a later
// note of the same lane, a muted clip's. The expected picture was saved before notes merged.
TEST_F (PracticeViewTest, NotesAboveTheMergeSizeDrawTheirKeptPicture)
{
    for (int i = 0; i < 12; ++i)
    {
        addNote (0, 48 + (i * 5) % 24, i * 300, 200 + (i % 3) * 120);
        addNote (1, 60 + (i * 7) % 12, i * 160 + 40, 110);
        addNote (2, 72 + i % 5, i * 240, 150 + i * 20);
    }
    // A later track's note over the top of an earlier one's, and one over its bottom.
    addNote (0, 84, 1200, 480);
    addNote (1, 84, 1560, 480);
    addNote (1, 86, 600, 480);
    addNote (2, 86, 480, 240);
    song().tracks[2].clips[0].clipMuted = true;
    for (int i = 0; i < 12; ++i)
        song().tracks[2].clips[0].notes.edit()[(size_t) i].velocity = 10 + i * 10;
    changed();
    auto view = open();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (500);
    transport.playState.store (1);
    expectKeptPicture (*view, "practice-view-kept-notes.png");
    // Painted away from the image's origin, where the clip is rectangles and where it is a path.
    expectKeptPictureThroughClip (*view, "practice-view-kept-notes.png", { 30, 20 }, {});
    expectKeptPictureThroughClip (*view, "practice-view-kept-notes.png", { 30, 20 }, { 400, 250, 120, 90 });
    expectKeptPictureThroughClip (*view, "practice-view-kept-notes.png", { 30, 20 }, {}, true);
    // At two physical pixels per unit the lanes are drawn in place rather than copied.
    expectKeptPicture (*view, "practice-view-kept-notes-2x.png", 2.0f);
}

// Lanes crowded with overlapping notes of many tracks (most of them hidden under later ones,
// some merged, some glowing at the playhead), over several clips of which only some reach the
// view, a muted clip and a hidden track among them: the picture drawn before the per-frame note
// walk and bucketing, both from fresh note lists and while the lists lag behind an edit.
TEST_F (PracticeViewTest, CrowdedLanesDrawTheirKeptPicture)
{
    song().tracks.clear();
    std::mt19937 rng (149);
    for (int t = 0; t < 12; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        for (int c = 0; c < 6; ++c)
        {
            MidiClip clip;
            clip.id = createProjectId();
            clip.startTick = c * 1920;
            clip.lengthTick = 1920;
            clip.clipMuted = t == 3 && c == 1;
            for (int n = 0; n < 40; ++n)
            {
                Note note;
                note.id = createProjectId();
                note.pitch = 48 + (int) (rng() % 24);
                note.startTick = (int) (rng() % 1900);
                note.durationTick = 20 + (int) (rng() % 480);
                note.velocity = 1 + (int) (rng() % 127);
                clip.notes.push_back (note);
            }
            track.clips.push_back (std::move (clip));
        }
        song().tracks.push_back (std::move (track));
    }
    song().normaliseTabs();
    changed();
    auto view = open();
    view->setTrackVisible (5, false);
    auto& transport = editor->getTransport();
    transport.setPositionTicks (2500);
    transport.playState.store (1);
    ASSERT_EQ (view->getVisibleNotes().size(), (size_t) (11 * 6 * 40));
    expectKeptPicture (*view, "practice-view-crowded-lanes.png");

    // A note added after the lists were built: drawn from the song itself until the next refresh.
    Note added;
    added.id = createProjectId();
    added.pitch = 60;
    added.startTick = 900;
    added.durationTick = 300;
    song().tracks[11].clips[1].notes.push_back (added);
    changed();
    ASSERT_EQ (view->getVisibleNotes().size(), (size_t) (11 * 6 * 40));
    expectKeptPicture (*view, "practice-view-crowded-lanes-edited.png");
}

// Where the lanes end before the view's right edge (keys widened past pitch 127) the background
// shows; where they reach it, the lanes do. Beat-line rows and the playhead's rows are left out.
TEST_F (PracticeViewTest, BackgroundShowsWhereNoLaneIsDrawn)
{
    addNote (0, 125, 0);
    changed();
    const juce::Colour background (0xff0e0e10);

    struct Case { const char* name; int widenSteps; bool lanesReachTheEdge; };
    for (const auto& c : { Case { "48 keys from 80", 0, true }, Case { "68 keys from 80", 10, false } })
    {
        auto view = open();
        ASSERT_EQ (view->getLowestPitch(), 80) << c.name;
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = -1.0f;
        const juce::ModifierKeys widen (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier);
        for (int i = 0; i < c.widenSteps; ++i)
            view->mouseWheelMove (sideEditorMouse (*view, { 500, 200 }, widen), wheel);

        const int x = view->getWidth() - 3;
        ASSERT_EQ (view->xForPitch (127) + view->laneWidth (127) > x, c.lanesReachTheEdge) << c.name;

        const auto image = view->createComponentSnapshot (view->getLocalBounds());
        const int lb = view->lanesBottom();
        const auto onBeatLine = [&] (int y)
        {
            for (int t = 0; view->yForTick (t) >= 0; t += 480)
                if (std::abs (view->yForTick (t) - y) <= 1)
                    return true;
            return false;
        };
        int checked = 0;
        for (int y = 30; y < lb - 130; ++y)
        {
            if (onBeatLine (y))
                continue;
            ++checked;
            const auto pixel = image.getPixelAt (x, y);
            EXPECT_EQ (pixel.getAlpha(), 255) << c.name << ", row " << y;
            if (c.lanesReachTheEdge)
                EXPECT_NE (pixel, background) << c.name << ", row " << y;
            else
                EXPECT_EQ (pixel, background) << c.name << ", row " << y;
        }
        EXPECT_GT (checked, 100) << c.name;
    }
}

class PracticeEditTest : public PracticeViewTest
{
protected:
    int undoSteps() { return song().undoManager->history.getUndoDescriptions().size(); }

    // Screen point at the middle of a note's drawn bar, the position frozen at 0.
    juce::Point<int> pointOn (ResponsivePianoRollComponent& view, int pitch, int absStart, int duration)
    {
        return { view.xForPitch (pitch) + view.laneWidth (pitch) / 2, (view.yForTick (absStart) + view.yForTick (absStart + duration)) / 2 };
    }

    void press (ResponsivePianoRollComponent& view, juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view.mouseDown (sideEditorMouse (view, p, mods));
    }
    void drag (ResponsivePianoRollComponent& view, juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view.mouseDrag (sideEditorMouse (view, p, mods));
    }
    void release (ResponsivePianoRollComponent& view, juce::Point<int> p)
    {
        view.mouseUp (sideEditorMouse (view, p, {}));
        ASSERT_TRUE (waitForIdle());
    }
};

TEST_F (PracticeEditTest, InsertOutsideAnyClipMakesAClipThenTheNote)
{
    addNote (0, 60, 0);
    changed();
    editor->selectTrack (1);
    auto view = open();
    editor->getTransport().setPositionTicks (4 * 1920);

    // Bar 5 lies outside the track's only clip (0..1920).
    const int y = view->yForTick (4 * 1920 + 200);
    const int x = view->xForPitch (62) + 3;
    const int before = undoSteps();
    press (*view, { x, y });
    release (*view, { x, y });

    EXPECT_EQ (undoSteps(), before + 2);
    const auto& clips = song().tracks[1].clips;
    ASSERT_EQ (clips.size(), 2u);
    EXPECT_EQ (clips[1].name, "Clip");
    EXPECT_EQ (clips[1].startTick, 4 * 1920);
    EXPECT_EQ (clips[1].lengthTick, 16 * 480);
    ASSERT_EQ (clips[1].notes.size(), 1u);
    EXPECT_EQ (clips[1].notes[0].pitch, 62);
    EXPECT_EQ (clips[1].notes[0].startTick, 0); // snapped to the bar, the new clip's start
    EXPECT_EQ (clips[1].notes[0].durationTick, 480);
    EXPECT_EQ (editor->getSelectedClip(), 1);
}

TEST_F (PracticeEditTest, ResizeStopsAtHalfTheGridAndAPressWithoutMovementTakesNoStep)
{
    addNote (0, 60, 960, 960);
    changed();
    auto view = open();
    editor->getTransport().setPositionTicks (0);

    const int top = view->yForTick (1920);
    const int x = view->xForPitch (60) + view->laneWidth (60) / 2;
    const int before = undoSteps();
    press (*view, { x, top + 2 });
    release (*view, { x, top + 2 });
    EXPECT_EQ (undoSteps(), before);

    press (*view, { x, top + 2 });
    drag (*view, { x, top + 400 });
    drag (*view, { x, top + 600 });
    release (*view, { x, top + 600 });
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_EQ (song().tracks[0].clips[0].notes[0].durationTick, 240);
}

TEST_F (PracticeEditTest, SelectedNotesMoveTogetherAndAnUnselectedOneAlone)
{
    addNote (0, 60, 0, 240);
    addNote (0, 64, 480, 240);
    addNote (0, 67, 960, 240);
    changed();
    auto view = open();
    editor->getTransport().setPositionTicks (0);
    // Read afresh each time: an edit may give the track a new record (copy on write).
    const auto notes = [this] { return std::as_const (song()).tracks[0].clips[0].notes; };

    const auto a = pointOn (*view, 60, 0, 240), b = pointOn (*view, 64, 480, 240);
    press (*view, a);
    release (*view, a);
    press (*view, b, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    release (*view, b);
    ASSERT_EQ (view->getSelection().size(), 2u);

    // 480 ticks later (up) and one lane right.
    const int dy = (int) std::lround (480 * 0.12);
    const int dx = view->xForPitch (61) - view->xForPitch (60);
    press (*view, a);
    drag (*view, { a.x + dx, a.y - dy });
    release (*view, { a.x + dx, a.y - dy });
    EXPECT_EQ (notes()[0].startTick, 480);
    EXPECT_EQ (notes()[0].pitch, 61);
    EXPECT_EQ (notes()[1].startTick, 960);
    EXPECT_EQ (notes()[1].pitch, 65);
    EXPECT_EQ (notes()[2].startTick, 960);

    // The unselected third note moves alone.
    const auto c = pointOn (*view, 67, 960, 240);
    press (*view, c);
    drag (*view, { c.x, c.y - dy });
    release (*view, { c.x, c.y - dy });
    EXPECT_EQ (notes()[2].startTick, 1440);
    EXPECT_EQ (notes()[0].startTick, 480);
    EXPECT_EQ (notes()[1].startTick, 960);
}

TEST_F (PracticeEditTest, VelocityDragShiftsTheSelectionClampedAndDeleteRemovesIt)
{
    addNote (0, 60, 0, 480);
    addNote (0, 64, 480, 480);
    song().tracks[0].clips[0].notes[0].velocity = 100;
    song().tracks[0].clips[0].notes[1].velocity = 120;
    changed();
    const auto notes = [this] { return std::as_const (song()).tracks[0].clips[0].notes; };
    auto view = open();
    editor->getTransport().setPositionTicks (0);

    const auto a = pointOn (*view, 60, 0, 480), b = pointOn (*view, 64, 480, 480);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto shiftRight = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier);
    press (*view, a, right);
    release (*view, a);
    press (*view, b, shiftRight);
    drag (*view, { b.x, b.y - 5 }, shiftRight);  // +5: 120 -> 125, 100 -> 105
    drag (*view, { b.x, b.y - 15 }, shiftRight); // +10 more: 127 (clamped); the other follows the 2 applied
    release (*view, { b.x, b.y - 15 });
    EXPECT_EQ (notes()[1].velocity, 127);
    EXPECT_EQ (notes()[0].velocity, 107);

    const int before = undoSteps();
    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (song().tracks[0].clips[0].notes.size(), 0u);
    EXPECT_EQ (undoSteps(), before + 1);
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
}
// The falling-notes window's selection names its notes by their clip: an AI delete of the clip in
// front, its undo, and an insert in front made elsewhere move the index, never the selection.
// Delete then removes the note that was selected, and nothing of the clip in front.
TEST_F (PracticeEditTest, SelectionFollowsItsClipThroughAiEditsAndUndo)
{
    // Track 0: an empty clip at 0 in front of a clip at bar 3 holding the note the test selects.
    {
        MidiClip front, later;
        front.id = createProjectId();
        front.name = "Front";
        front.lengthTick = 960;
        later.id = createProjectId();
        later.name = "Later";
        later.startTick = 3840;
        later.lengthTick = 1920;
        Note n;
        n.id = createProjectId();
        n.pitch = 64;
        n.startTick = 0;
        n.durationTick = 480;
        later.notes.push_back (n);
        auto& clips = song().tracks[0].clips;
        clips.clear();
        clips.push_back (front);
        clips.push_back (later);
    }
    changed();
    song().clearUndoHistory();
    editor->showResponsivePianoRoll();
    auto* window = editor->getResponsivePianoRollWindow();
    ASSERT_NE (window, nullptr);
    auto& view = *dynamic_cast<ResponsivePianoRollComponent*> (window->getContentComponent());
    view.setSize (1100, 700);
    editor->getTransport().setPositionTicks (3840);
    view.refreshFromProject();

    const auto frontId = std::as_const (song()).tracks[0].clips[0].id;
    const auto laterId = std::as_const (song()).tracks[0].clips[1].id;
    const auto noteId = std::as_const (song()).tracks[0].clips[1].notes[0].id;
    const auto selectedClipId = [&]
    {
        const auto& sel = view.getSelection();
        if (sel.size() != 1)
            return juce::String ("<" + juce::String ((int) sel.size()) + " selected>");
        const auto& clips = std::as_const (song()).tracks[(size_t) sel.begin()->trackIndex].clips;
        return juce::isPositiveAndBelow (sel.begin()->clipIndex, (int) clips.size()) ? clips[(size_t) sel.begin()->clipIndex].id
                                                                                        : juce::String ("<gone>");
    };
    const auto p = pointOn (view, 64, 3840, 480);
    press (view, p);
    release (view, p);
    ASSERT_EQ (selectedClipId(), laterId);

    auto* o = new juce::DynamicObject();
    o->setProperty ("action", "delete");
    o->setProperty ("trackId", std::as_const (song()).tracks[0].id);
    o->setProperty ("kind", "midi");
    o->setProperty ("clipId", frontId);
    editor->getAiPanel()->executeDawOperationTool ("manage_clips", juce::var (o));
    ASSERT_TRUE (waitForIdle());
    ASSERT_EQ (song().tracks[0].clips.size(), 1u) << "the AI deleted the clip in front";
    EXPECT_EQ (selectedClipId(), laterId) << "after the AI delete";

    song().undo();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    ASSERT_EQ (song().tracks[0].clips.size(), 2u);
    EXPECT_EQ (selectedClipId(), laterId) << "after its undo";

    // Another clip inserted in front, then Delete.
    song().beginUndoableEdit ("elsewhere");
    {
        MidiClip extra;
        extra.id = createProjectId();
        extra.name = "Extra";
        extra.startTick = 960;
        extra.lengthTick = 960;
        song().tracks[0].clips.insert (song().tracks[0].clips.begin(), extra);
    }
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    EXPECT_EQ (selectedClipId(), laterId) << "after an insert in front";

    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    ASSERT_TRUE (waitForIdle());
    const auto& clips = std::as_const (song()).tracks[0].clips;
    ASSERT_EQ (clips.size(), 3u);
    EXPECT_TRUE (clips[0].notes.empty() && clips[1].notes.empty()) << "the clips in front keep what they have";
    EXPECT_EQ (clips[2].id, laterId);
    EXPECT_TRUE (std::none_of (clips[2].notes.begin(), clips[2].notes.end(), [&] (const Note& n) { return n.id == noteId; }))
        << "the selected note is the one deleted";
}

} // namespace velmora::test

namespace velmora::test
{
// The falling-notes selection names each note by its own id too: an AI edit_notes that puts a
// note earlier in time re-sorts the clip's notes, and the selection stays on the note chosen.
class PracticeSelectionFollow : public PracticeEditTest
{
public:
    ResponsivePianoRollComponent* view = nullptr;

    void undo()
    {
        song().undo();
        changed();
    }

    // The song as it stands, with no undo history, in a falling-notes view at bar 1.
    void openView()
    {
        changed();
        song().clearUndoHistory();
        editor->showResponsivePianoRoll();
        auto* window = editor->getResponsivePianoRollWindow();
        ASSERT_NE (window, nullptr);
        view = dynamic_cast<ResponsivePianoRollComponent*> (window->getContentComponent());
        ASSERT_NE (view, nullptr);
        view->setSize (1100, 700);
        editor->getTransport().setPositionTicks (0);
        view->refreshFromProject();
    }

    juce::String noteIdAt (int pitch)
    {
        for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
            if (n.pitch == pitch)
                return n.id;
        return {};
    }

    juce::StringArray noteIds()
    {
        juce::StringArray ids;
        for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
            ids.add (n.id);
        return ids;
    }

    juce::StringArray selectedIds()
    {
        juce::StringArray ids;
        const auto& tracks = std::as_const (song()).tracks;
        for (const auto& ref : view->getSelection())
        {
            const auto& notes = tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes;
            ids.add (juce::isPositiveAndBelow (ref.noteIndex, (int) notes.size()) ? notes[(size_t) ref.noteIndex].id : "<gone>");
        }
        return ids;
    }

    // One edit_notes change through the panel's undoable tool road.
    void aiEditNotes (const juce::String& action, int pitch, int start, const juce::String& noteId = {})
    {
        auto* change = new juce::DynamicObject();
        change->setProperty ("action", action);
        if (noteId.isNotEmpty())
            change->setProperty ("noteId", noteId);
        if (action != "delete")
        {
            change->setProperty ("startTick", start);
            if (action == "add")
            {
                change->setProperty ("pitch", pitch);
                change->setProperty ("durationTick", 240);
            }
        }
        auto* args = new juce::DynamicObject();
        args->setProperty ("trackId", std::as_const (song()).tracks[0].id);
        args->setProperty ("clipId", std::as_const (song()).tracks[0].clips[0].id);
        args->setProperty ("changes", juce::Array<juce::var> { juce::var (change) });
        const int steps = undoSteps();
        editor->getAiPanel()->executeDawOperationTool ("edit_notes", juce::var (args));
        ASSERT_TRUE (waitForIdle());
        ASSERT_EQ (undoSteps(), steps + 1) << "the tool applied as one undo step";
    }
};

TEST_F (PracticeSelectionFollow, SelectionStaysOnItsNotesThroughAiReSortsDeletesAndUndo)
{
    struct Change
    {
        const char* name;
        std::function<void (PracticeSelectionFollow&)> before; // runs before the note of pitch 64 is selected
        std::function<void (PracticeSelectionFollow&)> after;  // moves its index once it is
        bool selectedRemains;
    };
    const Change changes[] {
        { "an AI add of an earlier note", {}, [] (PracticeSelectionFollow& t) { t.aiEditNotes ("add", 67, 0); }, true },
        { "an AI update that moves the selected note first", {},
          [] (PracticeSelectionFollow& t) { t.aiEditNotes ("update", 0, 0, t.noteIdAt (64)); }, true },
        { "an AI delete of the earlier note", {},
          [] (PracticeSelectionFollow& t) { t.aiEditNotes ("delete", 0, 0, t.noteIdAt (60)); }, true },
        { "undo of an AI add of an earlier note", [] (PracticeSelectionFollow& t) { t.aiEditNotes ("add", 67, 0); },
          [] (PracticeSelectionFollow& t) { t.undo(); }, true },
        { "an AI delete of the selected note, a later one behind it",
          [] (PracticeSelectionFollow& t) { t.aiEditNotes ("add", 67, 1200); },
          [] (PracticeSelectionFollow& t) { t.aiEditNotes ("delete", 0, 0, t.noteIdAt (64)); }, false },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        song().tracks[0].clips[0].notes.clear();
        addNote (0, 60, 480, 240);
        addNote (0, 64, 720, 240);
        ASSERT_NO_FATAL_FAILURE (openView());
        if (change.before)
            change.before (*this);

        const auto chosen = noteIdAt (64);
        const int chosenIndex = noteIds().indexOf (chosen);
        const auto p = pointOn (*view, 64, 720, 240);
        press (*view, p);
        release (*view, p);
        ASSERT_EQ (selectedIds().joinIntoString (","), chosen) << noteIds().joinIntoString (",");

        change.after (*this);
        ASSERT_NE (noteIds().indexOf (chosen), chosenIndex) << "the change moved the note's index";
        if (! change.selectedRemains)
        {
            EXPECT_TRUE (view->getSelection().empty()) << "a deleted note leaves the selection, not passing it on";
            continue;
        }
        EXPECT_EQ (selectedIds().joinIntoString (","), chosen) << noteIds().joinIntoString (",");

        // Delete removes the chosen note and nothing else.
        auto expected = noteIds();
        expected.removeString (chosen);
        EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
        ASSERT_TRUE (waitForIdle());
        EXPECT_EQ (noteIds(), expected);
    }
}

// A note dragged while an AI edit re-sorts its clip stays the note under the pointer: the rest of
// the drag moves it, not the note that took its index.
TEST_F (PracticeSelectionFollow, DragKeepsToItsNoteThroughAnAiReSort)
{
    addNote (0, 60, 480, 240);
    addNote (0, 64, 960, 240);
    ASSERT_NO_FATAL_FAILURE (openView());

    const auto dragged = noteIdAt (64), other = noteIdAt (60);
    const auto p = pointOn (*view, 64, 960, 240);
    const auto laneOf = [this] (int pitch) { return view->xForPitch (pitch) + view->laneWidth (pitch) / 2; };
    press (*view, p);
    drag (*view, { laneOf (65), p.y });
    aiEditNotes ("add", 62, 0); // inside the shown pitch range: the lanes stay where they are
    ASSERT_EQ (noteIds().indexOf (dragged), 2) << "the added note went in front";
    drag (*view, { laneOf (67), p.y });
    release (*view, { laneOf (67), p.y });

    std::map<juce::String, std::pair<int, int>> placed; // id -> (start, pitch)
    for (const auto& n : std::as_const (song()).tracks[0].clips[0].notes)
        placed[n.id] = { n.startTick, n.pitch };
    EXPECT_EQ (placed[dragged], std::make_pair (960, 67));
    EXPECT_EQ (placed[other], std::make_pair (480, 60));
    EXPECT_EQ (placed[noteIdAt (62)], std::make_pair (0, 62));
    EXPECT_EQ (selectedIds().joinIntoString (","), dragged);
}
} // namespace velmora::test
