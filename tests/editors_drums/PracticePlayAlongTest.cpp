#include "SideEditorTestSupport.h"

#include "audio/TransportState.h"
#include "editors/practice/ResponsivePianoRollComponent.h"

#include <gtest/gtest.h>

namespace velmora::test
{

class PracticePlayAlongTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        song().clear();
        song().ppq = 480;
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
    }

    void TearDown() override { editor->getTransport().playState.store (0); }

    void changed()
    {
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }

    void addNote (int track, int clip, int pitch, int start, int duration = 240)
    {
        Note n;
        n.id = createProjectId();
        n.pitch = pitch;
        n.startTick = start;
        n.durationTick = duration;
        n.velocity = 20 + (start / 7 + pitch) % 100;
        song().tracks[(size_t) track].clips[(size_t) clip].notes.push_back (n);
    }

    std::unique_ptr<ResponsivePianoRollComponent> open()
    {
        auto view = std::make_unique<ResponsivePianoRollComponent> (*editor);
        view->setSize (1100, 700);
        return view;
    }

    static bool press (ResponsivePianoRollComponent& view, int keyCode) { return view.keyPressed (juce::KeyPress (keyCode)); }
};

TEST_F (PracticePlayAlongTest, PressesAreJudgedByTheFirstVisibleNoteWithinHalfABeat)
{
    addNote (0, 0, 60, 960);
    addNote (0, 0, 60, 1100);
    addNote (1, 0, 62, 960); // hidden below: never judged
    changed();
    auto view = open();
    view->setTrackVisible (1, false);
    view->startPlayAlong();
    auto& transport = editor->getTransport();

    using J = ResponsivePianoRollComponent::Judgement;
    struct Case { int position; int key; J judgement; int frames; };
    const Case cases[] = {
        { 960, 'Q', J::perfect, 30 },      // d 0
        { 1020, 'q', J::perfect, 30 },     // d 60 = ppq / 8, lower-case key code
        { 860, 'Q', J::great, 30 },        // d 100
        { 1100, 'Q', J::good, 25 },        // the note at 960 comes first (d 140), not the exact one
        { 960, 'W', J::miss, 20 },         // pitch 62 only on the hidden track
        { 600, 'Q', J::miss, 20 },         // d 360 > ppq / 2
        { 1340, 'Q', J::good, 25 },        // d 240 = ppq / 2 to the note at 1100: still in reach
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        transport.setPositionTicks (c.position);
        EXPECT_TRUE (press (*view, c.key)) << i;
        EXPECT_EQ (view->getLastJudgement(), c.judgement) << i;
        EXPECT_EQ (view->getJudgementFrames(), c.frames) << i;
    }

    const auto& s = view->getPlayAlongScore();
    EXPECT_EQ (s.score, 300 + 300 + 100 + 50 + 50);
    EXPECT_EQ (s.perfect, 2);
    EXPECT_EQ (s.great, 1);
    EXPECT_EQ (s.miss, 2);
    EXPECT_EQ (s.combo, 1);
    EXPECT_EQ (s.bestCombo, 4);

    // The timer counts the judgement down, one frame a tick.
    view->timerCallback();
    EXPECT_EQ (view->getJudgementFrames(), 24);
}

TEST_F (PracticePlayAlongTest, ModeKeysHeldPitchesAndExits)
{
    addNote (0, 0, 60, 960);
    changed();
    auto view = open();
    auto& transport = editor->getTransport();
    transport.setPositionTicks (960);

    // Off: mapped keys are not handled, Left seeks.
    EXPECT_FALSE (view->isPlayAlong());
    EXPECT_FALSE (press (*view, 'Q'));
    EXPECT_TRUE (press (*view, juce::KeyPress::leftKey));
    EXPECT_EQ (transport.positionTicks.load(), 480);

    view->startPlayAlong();
    EXPECT_TRUE (view->isPlayAlong());
    EXPECT_FALSE (press (*view, juce::KeyPress::leftKey)); // no seeking in the mode
    EXPECT_EQ (transport.positionTicks.load(), 480);
    EXPECT_FALSE (press (*view, 'A'));                      // unmapped

    // Held pitches light their keys like mouse-held ones, even while stopped.
    EXPECT_TRUE (press (*view, 'Z'));
    EXPECT_TRUE (press (*view, 'U'));
    EXPECT_EQ (view->getHeldPitches(), (std::set<int> { 48, 71 }));
    EXPECT_TRUE (view->isKeyActive (48));
    const auto [colour, intensity] = view->keyGlow (71, 480);
    EXPECT_EQ (colour, juce::Colour (0xff96969b));
    EXPECT_EQ (intensity, 1.0f);
    EXPECT_EQ (view->getPlayAlongScore().miss, 2);

    // Escape leaves the mode, forgets the held keys and keeps the score until the next start.
    EXPECT_TRUE (press (*view, juce::KeyPress::escapeKey));
    EXPECT_FALSE (view->isPlayAlong());
    EXPECT_TRUE (view->getHeldPitches().empty());
    EXPECT_FALSE (view->isKeyActive (48));
    EXPECT_EQ (view->getPlayAlongScore().miss, 2);
    EXPECT_FALSE (press (*view, juce::KeyPress::escapeKey));

    view->startPlayAlong();
    EXPECT_EQ (view->getPlayAlongScore().miss, 0);
    EXPECT_EQ (view->getLastJudgement(), ResponsivePianoRollComponent::Judgement::none);

    // Key map: Z..M the octave from 48, Q..U the one from 60.
    const std::pair<int, int> keys[] = { { 'Z', 48 }, { 'S', 49 }, { 'M', 59 }, { 'Q', 60 }, { '2', 61 }, { '7', 70 }, { 'U', 71 }, { 'P', -1 } };
    for (const auto& [key, pitch] : keys)
        EXPECT_EQ (view->pitchForKeyCode (key), pitch) << (char) key;
}

TEST_F (PracticePlayAlongTest, ScorePanelAndJudgementAreDrawnOnlyWhenDue)
{
    addNote (0, 0, 60, 960);
    changed();
    auto view = open();
    editor->getTransport().setPositionTicks (960);
    const auto plain = view->createComponentSnapshot (view->getLocalBounds());

    view->startPlayAlong();
    press (*view, 'Q');
    const auto shown = view->createComponentSnapshot (view->getLocalBounds());
    savePng (shown, "practice-play-along.png");

    // Score panel below the header, judgement text above the keyboard.
    EXPECT_NE (shown.getPixelAt (300, 40), plain.getPixelAt (300, 40));
    const int c = (view->getWidth() - 160) / 2, bottom = view->getHeight() - 80;
    bool textDrawn = false;
    for (int x = c + 80; x < c + 240 && ! textDrawn; ++x)
        for (int y = bottom - 108; y < bottom - 78; ++y)
            textDrawn = textDrawn || shown.getPixelAt (x, y) != plain.getPixelAt (x, y);
    EXPECT_TRUE (textDrawn);

    // Left, with the judgement faded out: the picture is the plain one again.
    view->stopPlayAlong();
    for (int i = 0; i < 30; ++i)
        view->timerCallback();
    const auto after = view->createComponentSnapshot (view->getLocalBounds());
    for (int y = 0; y < after.getHeight(); y += 3)
        for (int x = 0; x < after.getWidth(); x += 3)
            ASSERT_EQ (after.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << "," << y;
}

// With fresh lists the view skips the clips whose notes all lie outside it (by the note spans
// the lists keep); when the lists lag behind the project it walks every clip near the view.
// Both must give the same picture.
TEST_F (PracticePlayAlongTest, ListPaintingMatchesTheProjectWalk)
{
    for (int t = 0; t < 3; ++t)
    {
        auto& clips = song().tracks[(size_t) t].clips;
        clips[0].lengthTick = 20000;
        MidiClip second = clips[0];
        second.id = createProjectId();
        second.startTick = 20000;
        second.clipMuted = t == 1;
        clips.push_back (second);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 160; ++i)
                addNote (t, c, 40 + (i * 7 + t * 11) % 50, i * 120 + (t * 37) % 120, 60 + (i * 53 + c * 400) % 2400);
        addNote (t, 0, 64, 0, 30000); // far longer than the rest, crossing every view
    }
    song().tracks[2].muted = true;
    changed();

    auto view = open();
    view->setTrackVisible (1, false);
    view->setTrackVisible (1, true);
    auto& transport = editor->getTransport();
    transport.playState.store (1);

    for (int position : { 0, 6000, 19990, 20500, 38000 })
    {
        transport.setPositionTicks (position);
        const auto fromLists = view->createComponentSnapshot (view->getLocalBounds());
        ++song().changeCounter; // the lists no longer match: the view walks the project
        const auto fromProject = view->createComponentSnapshot (view->getLocalBounds());
        view->refreshFromProject();

        int differing = 0;
        for (int y = 0; y < fromLists.getHeight(); ++y)
            for (int x = 0; x < fromLists.getWidth(); ++x)
                differing += fromLists.getPixelAt (x, y) != fromProject.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << position;
    }
}

} // namespace velmora::test
