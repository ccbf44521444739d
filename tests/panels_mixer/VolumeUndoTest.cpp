#include "MixerTestSupport.h"

using namespace velmora::test;

namespace
{
// Presses at `from`, drags through `to` and releases there.
template <typename Target>
void dragOn (Target& target, juce::Point<float> from, juce::Point<float> to)
{
    target.mouseDown (mouseAt (target, from));
    target.mouseDrag (mouseAt (target, to));
    target.mouseUp (mouseAt (target, to));
}
} // namespace

TEST_F (MixerTest, MixerTrackDragIsOneVolumeStepThatUndoes)
{
    song().tracks[0].volume = 1.0f;
    MixerWorkspaceComponent mixer (*editor);
    mixer.setSize (900, 600);
    const auto strip = mixer.getStripBounds (0);
    const auto fader = MixerWorkspaceComponent::getFaderBounds (strip);
    ASSERT_FALSE (fader.isEmpty());
    const auto yOf = [&] (float gain) { return (float) fader.getY() + (1.0f - gainToFaderPosition (gain)) * (float) fader.getHeight(); };
    const auto x = (float) fader.getCentreX();

    const auto before = editor->projectGeneration;
    dragOn (mixer, { x, yOf (1.0f) }, { x, yOf (0.5f) });
    EXPECT_NEAR (song().tracks[0].volume, 0.5f, 0.01f);
    EXPECT_NEAR (engine().getTrackProcessor (0)->volume.load(), song().tracks[0].volume, 1e-6f);
    EXPECT_GT (editor->projectGeneration, before);
    EXPECT_EQ (steps(), juce::StringArray ({ "volume" }));
    EXPECT_EQ (mixer.draggedStrip, -2);

    song().undo();
    EXPECT_NEAR (song().tracks[0].volume, 1.0f, 0.01f);
}

TEST_F (MixerTest, MasterDragWithTenTracksTouchesNoTrack)
{
    growSongTo (10);
    song().masterVolume = 1.0f;
    std::vector<float> trackVolumes;
    for (const auto& t : std::as_const (song()).tracks)
        trackVolumes.push_back (t.volume);

    MixerWorkspaceComponent mixer (*editor);
    mixer.setSize (650, 600);
    mixer.mouseDown (mouseAt (mixer, { 568.0f, 350.0f }));
    EXPECT_EQ (mixer.draggedStrip, -1);
    const auto pressed = song().masterVolume;
    EXPECT_NE (pressed, 1.0f);
    mixer.mouseDrag (mouseAt (mixer, { 568.0f, 480.0f }));
    EXPECT_LT (song().masterVolume, pressed);
    EXPECT_FLOAT_EQ (engine().getMasterVolumeLive(), song().masterVolume);
    mixer.mouseUp (mouseAt (mixer, { 568.0f, 480.0f }));

    EXPECT_EQ (steps(), juce::StringArray ({ "volume" }));
    for (size_t i = 0; i < trackVolumes.size(); ++i)
        EXPECT_EQ (std::as_const (song()).tracks[i].volume, trackVolumes[i]) << i;
    song().undo();
    EXPECT_FLOAT_EQ (song().masterVolume, 1.0f);
}

TEST_F (MixerTest, UnmovedDragMakesNoStepButRefreshes)
{
    song().tracks[0].volume = 1.0f;
    MixerWorkspaceComponent mixer (*editor);
    mixer.setSize (900, 600);
    const auto fader = MixerWorkspaceComponent::getFaderBounds (mixer.getStripBounds (0));
    const juce::Point<float> at ((float) fader.getCentreX(),
                                 (float) fader.getY() + (1.0f - gainToFaderPosition (1.0f)) * (float) fader.getHeight());
    mixer.mouseDown (mouseAt (mixer, at));
    song().tracks[0].volume = 1.0f; // the press itself may round; put it back before release
    const auto before = editor->projectGeneration;
    mixer.mouseUp (mouseAt (mixer, at));
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_GT (editor->projectGeneration, before); // trackMixChanged ran
}

TEST_F (MixerTest, RightButtonNeverDragsAndAddTrackStopsAtEight)
{
    MixerWorkspaceComponent mixer (*editor);
    mixer.setSize (1600, 600);
    const auto fader = MixerWorkspaceComponent::getFaderBounds (mixer.getStripBounds (0));
    mixer.mouseDown (mouseAt (mixer, fader.getCentre().toFloat(), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (mixer.draggedStrip, -2);

    const auto addStripCentre = [&]
    {
        const auto layout = mixer.getLayout();
        return juce::Point<float> ((float) (layout.stripsArea.getX() + (layout.slotCount - 1) * 144 + 68),
                                   (float) layout.stripsArea.getCentreY());
    };
    // The add strip opens the "Choose Instrument" dialog, and no more once eight tracks show.
    const int windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();
    mixer.mouseDown (mouseAt (mixer, addStripCentre()));
    ASSERT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 1);
    delete juce::TopLevelWindow::getTopLevelWindow (windowsBefore);

    growSongTo (8);
    mixer.resized();
    mixer.mouseDown (mouseAt (mixer, addStripCentre()));
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
}

TEST_F (MixerTest, InspectorFadersClickDragResetAndUndo)
{
    auto& inspector = *editor->getInspector();
    inspector.setSize (250, 800);
    auto& faders = *inspector.faders;
    ASSERT_GT (faders.getHeight(), 94);
    song().masterVolume = 1.0f;
    song().tracks[0].volume = 1.0f;

    // A press at the very bottom of the master lane is silence, the top is +6 dB.
    const auto master = faders.getFaderArea (0);
    const auto lane = std::max (master.getHeight() - 54, 40);
    const auto cx = (float) master.getCentreX();
    dragOn (faders, { cx, (float) (master.getY() + 6 + lane) }, { cx, (float) (master.getY() + 6 + lane) });
    EXPECT_EQ (song().masterVolume, 0.0f);
    EXPECT_EQ (steps(), juce::StringArray ({ "volume" }));
    dragOn (faders, { cx, (float) (master.getY() + 6 + lane) }, { cx, (float) master.getY() });
    EXPECT_FLOAT_EQ (song().masterVolume, 2.0f);
    EXPECT_EQ (gainToDecibelText (song().masterVolume), "6.0");
    EXPECT_EQ (steps().size(), 2);

    // Double-click resets to 0 dB in one step; undo brings the old value back.
    faders.mouseDoubleClick (mouseAt (faders, { cx, (float) master.getCentreY() }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_FLOAT_EQ (song().masterVolume, 1.0f);
    EXPECT_EQ (steps().size(), 3);
    song().undo();
    EXPECT_FLOAT_EQ (song().masterVolume, 2.0f);

    // The track fader follows the selected track and never touches the master.
    const auto track = faders.getFaderArea (1);
    const auto tx = (float) track.getCentreX();
    dragOn (faders, { tx, (float) (track.getY() + 6) }, { tx, (float) (track.getY() + 6 + lane / 2) });
    EXPECT_LT (song().tracks[0].volume, 1.0f);
    EXPECT_FLOAT_EQ (song().masterVolume, 2.0f);

    // Right button never drags; with no track the track fader is dead.
    const auto count = steps().size();
    faders.mouseDown (mouseAt (faders, { cx, (float) master.getY() + 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (faders.dragIndex, -1);
    editor->selectTrack (-1);
    EXPECT_EQ (faders.hitTestFader ({ (int) tx, track.getCentreY() }), -1);
    faders.mouseDown (mouseAt (faders, { tx, (float) track.getCentreY() }));
    faders.mouseUp (mouseAt (faders, { tx, (float) track.getCentreY() }));
    EXPECT_EQ (steps().size(), count);
}
