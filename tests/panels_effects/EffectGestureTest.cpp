#include "EffectTestSupport.h"

#include "model/ProjectJson.h"

#include <functional>
#include <set>

using namespace velmora::test;

namespace
{
template <typename Content, typename Window>
Content& contentOf (const std::unique_ptr<Window>& window)
{
    auto* content = dynamic_cast<Content*> (window->getContentComponent());
    if (content == nullptr)
        throw std::runtime_error ("window without its content");
    return *content;
}

juce::String instrumentText (const Track& track) { return ProjectJson::toJsonText (track.instrument.toVar()); }
} // namespace

TEST (EffectEditTracker, OpensOneStepPerGestureUnlessTheProjectMovedOn)
{
    MusicProject project;
    project.clearUndoHistory();
    EffectEditTracker tracker;
    EqSettings a, b;
    b.midGainDb = 3.0f;

    EXPECT_FALSE (tracker.registerChange (project, a.toVar(), a.toVar(), "change EQ")) << "equal texts";
    EXPECT_FALSE (project.canUndo());

    // Outside a drag every effective change is a step.
    EXPECT_TRUE (tracker.registerChange (project, a.toVar(), b.toVar(), "change EQ"));
    EXPECT_TRUE (tracker.registerChange (project, b.toVar(), a.toVar(), "change EQ"));
    EXPECT_EQ (project.undoManager->history.getUndoDescriptions().size(), 2);

    // A drag opens one step; an edit by someone else in between makes the next change open another.
    tracker.dragStarted();
    EXPECT_EQ (tracker.undoGeneration, -1);
    EXPECT_TRUE (tracker.registerChange (project, a.toVar(), b.toVar(), "change EQ"));
    EXPECT_EQ (tracker.undoGeneration, project.changeCounter);
    EXPECT_TRUE (tracker.registerChange (project, b.toVar(), a.toVar(), "change EQ"));
    EXPECT_EQ (project.undoManager->history.getUndoDescriptions().size(), 3);
    project.beginUndoableEdit ("edit");
    EXPECT_TRUE (tracker.registerChange (project, a.toVar(), b.toVar(), "change EQ"));
    EXPECT_EQ (project.undoManager->history.getUndoDescriptions(), juce::StringArray ({ "change EQ", "edit", "change EQ", "change EQ", "change EQ" }));
    tracker.dragEnded();
    EXPECT_FALSE (tracker.dragActive);
    EXPECT_EQ (tracker.undoGeneration, -1);
}

TEST_F (EffectEditorTest, EqDragIsOneUndoStepThatUndoesAndRedoesWhole)
{
    slots->openTrackEqWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    const auto instrumentBefore = instrumentText (std::as_const (song().tracks)[0]);
    const auto gainBefore = std::as_const (song().tracks)[0].eq.midGainDb;
    const auto generationBefore = generation();

    std::initializer_list<double> values { 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5, 5.0,
                                           5.5, 6.0, 6.5, 7.0, 7.5, 8.0, 8.5, 9.0, 9.5, 10.0 };
    drag (eq.bands[1].gainSlider, values);

    EXPECT_EQ (steps(), juce::StringArray ({ "change EQ" }));
    EXPECT_EQ (generation() - generationBefore, 20) << "one trackEffectsChanged per effective change";
    EXPECT_FLOAT_EQ (std::as_const (song().tracks)[0].eq.midGainDb, 10.0f);
    EXPECT_FLOAT_EQ (liveEffects (0).getEqSettings().midGainDb, 10.0f) << "each change reaches the processor";
    EXPECT_EQ (eq.bands[1].gainLabel.getText(), "+10.0");

    song().undo();
    EXPECT_FLOAT_EQ (std::as_const (song().tracks)[0].eq.midGainDb, gainBefore);
    EXPECT_EQ (instrumentText (std::as_const (song().tracks)[0]), instrumentBefore);
    eq.refreshFromSettings();
    EXPECT_DOUBLE_EQ (eq.bands[1].gainSlider.getValue(), (double) gainBefore);
    EXPECT_EQ (steps().size(), 0);

    song().redo();
    EXPECT_FLOAT_EQ (std::as_const (song().tracks)[0].eq.midGainDb, 10.0f);
}

TEST_F (EffectEditorTest, AnotherEditDuringACompressorDragOpensASecondStep)
{
    slots->openTrackCompressorWindow();
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    auto& slider = comp.sliders[CompWindow::CompContent::threshold];

    slider.onDragStart();
    slider.setValue (-30.0, juce::sendNotificationSync);
    slider.setValue (-31.0, juce::sendNotificationSync);
    song().beginUndoableEdit ("edit");
    slider.setValue (-32.0, juce::sendNotificationSync);
    slider.setValue (-33.0, juce::sendNotificationSync);
    slider.onDragEnd();

    EXPECT_EQ (steps(), juce::StringArray ({ "change compressor", "edit", "change compressor" }));
    EXPECT_FLOAT_EQ (std::as_const (song().tracks)[0].comp.thresholdDb, -33.0f);
    EXPECT_FLOAT_EQ (liveEffects (0).getCompressorSettings().thresholdDb, -33.0f);
}

// Every slider of every editor window, track and master: a mouse drag through twenty values is one
// step that one Ctrl+Z takes back whole; each wheel notch is a step of its own.
TEST_F (EffectEditorTest, EverySliderGestureOfEveryEditorIsOneUndoStep)
{
    struct Editor
    {
        const char* name;
        std::function<void()> open;
        std::function<std::vector<juce::Slider*>()> sliders;
        const char* step;
    };
    auto bandSliders = [this]
    {
        std::vector<juce::Slider*> all;
        for (auto& band : contentOf<EQWindow::EQContent> (slots->eqWindow).bands)
            for (auto* s : { &band.gainSlider, &band.frequencySlider, &band.qSlider })
                all.push_back (s);
        return all;
    };
    auto compSliders = [this]
    {
        std::vector<juce::Slider*> all;
        for (auto& s : contentOf<CompWindow::CompContent> (slots->compWindow).sliders)
            all.push_back (&s);
        return all;
    };
    const Editor editors[] = {
        { "reverb", [this] { slots->openTrackReverbWindow(); },
          [this]
          {
              std::vector<juce::Slider*> all;
              for (auto& s : contentOf<ReverbWindow::ReverbContent> (slots->reverbWindow).sliders)
                  all.push_back (&s);
              return all;
          },
          "change reverb" },
        { "delay", [this] { slots->openTrackDelayWindow(); },
          [this]
          {
              std::vector<juce::Slider*> all;
              for (auto& s : contentOf<DelayWindow::DelayContent> (slots->delayWindow).sliders)
                  all.push_back (&s);
              return all;
          },
          "change delay" },
        { "track EQ", [this] { slots->openTrackEqWindow(); }, bandSliders, "change EQ" },
        { "master EQ", [this] { slots->openMasterEqWindow(); }, bandSliders, "change EQ" },
        { "track compressor", [this] { slots->openTrackCompressorWindow(); }, compSliders, "change compressor" },
        { "master compressor", [this] { slots->openMasterCompressorWindow(); }, compSliders, "change compressor" },
    };

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& e : editors)
    {
        e.open();
        const auto sliders = e.sliders();
        for (size_t k = 0; k < sliders.size(); ++k)
        {
            SCOPED_TRACE (juce::String (e.name) + " slider " + juce::String ((int) k));
            auto& slider = *sliders[k];
            ASSERT_GE (slider.getWidth(), 120);
            song().clearUndoHistory();
            const auto songBefore = song().toJsonText();

            // Press, nineteen moves of 5 px and the release, as the slider receives them.
            const auto pressed = juce::Time::getCurrentTime();
            auto at = [&] (float x, juce::ModifierKeys mods, juce::Time when)
            {
                const juce::Point<float> p (x, (float) slider.getHeight() * 0.5f);
                return juce::MouseEvent (source, p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, when, { 10.0f, p.y },
                                         pressed, 1, true);
            };
            std::set<double> values;
            slider.mouseDown (at (10.0f, juce::ModifierKeys::leftButtonModifier, pressed));
            values.insert (slider.getValue());
            for (int i = 1; i < 20; ++i)
            {
                slider.mouseDrag (at (10.0f + 5.0f * (float) i, juce::ModifierKeys::leftButtonModifier, pressed));
                values.insert (slider.getValue());
            }
            slider.mouseUp (at (105.0f, {}, pressed));
            EXPECT_EQ (values.size(), 20u) << "twenty distinct values";
            EXPECT_EQ (steps(), juce::StringArray ({ e.step }));

            EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
            editor->keyStateChanged (false);
            EXPECT_EQ (song().toJsonText(), songBefore) << "one Ctrl+Z undoes the whole drag";

            // Two wheel notches (distinct event times), toward the far end, are two steps.
            song().clearUndoHistory();
            const float towardFarEnd = slider.valueToProportionOfLength (slider.getValue()) < 0.5 ? 0.1f : -0.1f;
            juce::MouseWheelDetails notch { 0.0f, towardFarEnd, false, false, false };
            slider.mouseWheelMove (at (50.0f, {}, pressed + juce::RelativeTime::milliseconds (1)), notch);
            slider.mouseWheelMove (at (50.0f, {}, pressed + juce::RelativeTime::milliseconds (2)), notch);
            EXPECT_EQ (steps(), juce::StringArray ({ e.step, e.step }));
        }
    }
}

TEST_F (EffectEditorTest, ApplyWithoutChangeMakesNoStepButResendsTheSettings)
{
    slots->openTrackEqWindow();
    slots->openTrackCompressorWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);

    // The processor holds something else; APPLY sends the model's record again.
    EqSettings stale;
    stale.midGainDb = 12.0f;
    CompressorSettings staleComp;
    staleComp.ratio = 17.0f;
    engine().modifyTrackProcessor (0, [&] (TrackProcessor& p) { p.setEqSettings (stale); p.setCompressorSettings (staleComp); });
    const auto generationBefore = generation();

    eq.applyButton.triggerClick();
    comp.applyButton.triggerClick();
    pump (50);

    EXPECT_EQ (steps().size(), 0);
    EXPECT_EQ (generation(), generationBefore) << "no trackEffectsChanged";
    EXPECT_EQ (ProjectJson::toJsonText (liveEffects (0).getEqSettings().toVar()),
               ProjectJson::toJsonText (std::as_const (song().tracks)[0].eq.toVar()));
    EXPECT_FLOAT_EQ (liveEffects (0).getCompressorSettings().ratio, std::as_const (song().tracks)[0].comp.ratio);

    // Refreshing from the model is silent too.
    slots->refreshVisibleWindows();
    EXPECT_EQ (steps().size(), 0);
}

TEST_F (EffectEditorTest, ResetIsAlwaysOneNamedStepAndSwitchesTheEffectOff)
{
    slots->openTrackEqWindow();
    slots->openTrackCompressorWindow();
    slots->openTrackReverbWindow();
    slots->openTrackDelayWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    auto& reverb = contentOf<ReverbWindow::ReverbContent> (slots->reverbWindow);
    auto& delay = contentOf<DelayWindow::DelayContent> (slots->delayWindow);

    // At the defaults already: still one step each.
    {
        auto& track = song().tracks[0];
        track.eq = {};
        track.comp = {};
        track.reverb = {};
        track.delay = {};
    }
    eq.resetButton.triggerClick();
    comp.resetButton.triggerClick();
    reverb.resetButton.triggerClick();
    delay.resetButton.triggerClick();
    pump (50);
    EXPECT_EQ (steps(), juce::StringArray ({ "reset delay", "reset reverb", "reset masterComp", "reset masterEq" }));

    // Switched on, changed and carrying preset texts: back to the defaults, off, texts cleared.
    song().clearUndoHistory();
    {
        auto& track = song().tracks[0];
        track.eq.eqEnabled = true;
        track.eq.highQ = 3.0f;
        track.comp.enabled = true;
        track.comp.attackMs = 55.0f;
        track.reverb.enabled = true;
        track.reverb.roomSize = 0.9f;
        track.reverb.preset = "Big Hall";
        track.delay.enabled = true;
        track.delay.preset = "Echo";
    }
    slots->refreshVisibleWindows();
    EXPECT_EQ (eq.powerButton.getButtonText(), "EQ On");
    reverb.resetToDefaults();
    EXPECT_EQ (steps(), juce::StringArray ({ "reset reverb" }));
    eq.resetToDefaults();
    comp.resetToDefaults();
    delay.resetToDefaults();

    const auto& track = std::as_const (song().tracks)[0];
    EXPECT_EQ (ProjectJson::toJsonText (track.eq.toVar()), ProjectJson::toJsonText (EqSettings {}.toVar()));
    EXPECT_EQ (ProjectJson::toJsonText (track.comp.toVar()), ProjectJson::toJsonText (CompressorSettings {}.toVar()));
    EXPECT_EQ (ProjectJson::toJsonText (track.reverb.toVar()), ProjectJson::toJsonText (ReverbSettings {}.toVar()));
    EXPECT_EQ (ProjectJson::toJsonText (track.delay.toVar()), ProjectJson::toJsonText (DelaySettings {}.toVar()));
    EXPECT_EQ (steps().size(), 4);
    EXPECT_EQ (eq.powerButton.getButtonText(), "EQ Off");
    EXPECT_EQ (reverb.powerToggle.getButtonText(), "Reverb Off");
    EXPECT_FALSE (liveEffects (0).getReverbSettings().enabled) << "the defaults reach the engine";
    EXPECT_FLOAT_EQ (liveEffects (0).getCompressorSettings().attackMs, 10.0f);

    song().undo();
    song().undo();
    song().undo();
    song().undo();
    EXPECT_EQ (std::as_const (song().tracks)[0].reverb.preset, "Big Hall");
}

TEST_F (EffectEditorTest, PresetsSetSlidersCommitOnceAndNeverSwitchTheEffectOn)
{
    slots->openTrackEqWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    ASSERT_FALSE (std::as_const (song().tracks)[0].eq.eqEnabled);

    eq.presetButtons[1].triggerClick(); // Bass Punch
    pump (50);
    const auto& punched = std::as_const (song().tracks)[0].eq;
    EXPECT_FALSE (punched.eqEnabled);
    EXPECT_FLOAT_EQ (punched.lowGainDb, 4.0f);
    EXPECT_FLOAT_EQ (punched.lowFreq, 80.0f);
    EXPECT_FLOAT_EQ (punched.midGainDb, -1.0f);
    EXPECT_FLOAT_EQ (punched.midFreq, 400.0f);
    EXPECT_FLOAT_EQ (punched.highFreq, 8000.0f);
    EXPECT_FLOAT_EQ (punched.midQ, 0.707f) << "Q untouched";
    EXPECT_EQ (steps(), juce::StringArray ({ "change EQ" }));
    EXPECT_EQ (eq.bands[0].frequencyLabel.getText(), "80");

    song().clearUndoHistory();
    eq.applyPreset (0); // Vocal Clarity
    eq.applyPreset (0);
    EXPECT_EQ (steps(), juce::StringArray ({ "change EQ" })) << "the second press finds no change";
    EXPECT_EQ (eq.bands[2].frequencyLabel.getText(), "8.0k");

    // The other windows' presets keep their power state and the preset text.
    slots->openTrackReverbWindow();
    slots->openTrackCompressorWindow();
    song().tracks[0].reverb.preset = "Custom";
    auto& reverb = contentOf<ReverbWindow::ReverbContent> (slots->reverbWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    reverb.applyPreset (3); // Cathedral
    comp.applyPreset (3);   // Parallel Crush
    const auto& track = std::as_const (song().tracks)[0];
    EXPECT_EQ (track.reverb.preset, "Custom");
    EXPECT_FALSE (track.reverb.enabled);
    EXPECT_FLOAT_EQ (track.reverb.roomSize, 0.95f);
    EXPECT_EQ (reverb.valueLabels[ReverbWindow::ReverbContent::mix].getText(), "Mix 45%");
    EXPECT_FALSE (track.comp.enabled);
    EXPECT_FLOAT_EQ (track.comp.ratio, 10.0f);
    EXPECT_FLOAT_EQ (track.comp.makeupGainDb, 6.0f);
}

TEST_F (EffectEditorTest, PowerControlsCommitAndNameTheirState)
{
    slots->openTrackEqWindow();
    slots->openTrackDelayWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& delay = contentOf<DelayWindow::DelayContent> (slots->delayWindow);
    EXPECT_EQ (eq.powerButton.getButtonText(), "EQ Off");

    eq.powerButton.triggerClick();
    delay.powerToggle.triggerClick();
    pump (50);
    EXPECT_TRUE (std::as_const (song().tracks)[0].eq.eqEnabled);
    EXPECT_TRUE (std::as_const (song().tracks)[0].delay.enabled);
    EXPECT_TRUE (liveEffects (0).getEqSettings().eqEnabled);
    EXPECT_EQ (eq.powerButton.getButtonText(), "EQ On");
    EXPECT_EQ (delay.powerToggle.getButtonText(), "Delay On");
    EXPECT_EQ (steps(), juce::StringArray ({ "change delay", "change EQ" }));
}

TEST_F (EffectEditorTest, MasterWindowsReplaceTrackWindowsAndEditTheMasterRecords)
{
    slots->openTrackEqWindow();
    juce::Component::SafePointer<juce::Component> trackWindow (slots->eqWindow.get());
    EXPECT_EQ (slots->eqWindow->getName(), "EQ");
    EXPECT_EQ (slots->eqWindow->getWidth(), 720);
    EXPECT_EQ (slots->eqWindow->getHeight(), 500);

    slots->openMasterEqWindow();
    EXPECT_EQ (trackWindow.getComponent(), nullptr) << "the track window is deleted";
    EXPECT_EQ (slots->eqWindow->getName(), "Master EQ");
    EXPECT_TRUE (slots->eqWindow->isVisible());
    slots->openMasterCompressorWindow();
    EXPECT_EQ (slots->compWindow->getName(), "Master Comp");

    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    const auto trackEq = ProjectJson::toJsonText (std::as_const (song().tracks)[0].eq.toVar());
    eq.bands[2].gainSlider.setValue (-4.5, juce::sendNotificationSync);
    comp.powerToggle.triggerClick();
    pump (50);
    EXPECT_FLOAT_EQ (song().masterEq.highGainDb, -4.5f);
    EXPECT_TRUE (song().masterComp.enabled);
    EXPECT_EQ (ProjectJson::toJsonText (std::as_const (song().tracks)[0].eq.toVar()), trackEq);
    EXPECT_EQ (steps(), juce::StringArray ({ "change compressor", "change EQ" }));

    comp.resetToDefaults();
    EXPECT_FALSE (song().masterComp.enabled);
    EXPECT_EQ (steps()[0], "reset masterComp");

    // Closing only hides; a hidden window is not refreshed.
    slots->eqWindow->closeButtonPressed();
    EXPECT_FALSE (slots->eqWindow->isVisible());
    song().masterEq.highGainDb = 2.0f;
    slots->refreshVisibleWindows();
    EXPECT_DOUBLE_EQ (eq.bands[2].gainSlider.getValue(), -4.5);
}

TEST_F (EffectEditorTest, TrackOpenersNeedAValidSelection)
{
    song().tracks.clear();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    slots->openTrackEqWindow();
    slots->openTrackReverbWindow();
    EXPECT_EQ (slots->eqWindow, nullptr);
    EXPECT_EQ (slots->reverbWindow, nullptr);
}

TEST_F (EffectEditorTest, WindowsOfAVanishedTrackOrTheMasterReverbIgnoreInput)
{
    slots->openTrackEqWindow();
    slots->openTrackCompressorWindow();
    slots->openTrackReverbWindow();
    slots->openTrackDelayWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    auto& reverb = contentOf<ReverbWindow::ReverbContent> (slots->reverbWindow);
    auto& delay = contentOf<DelayWindow::DelayContent> (slots->delayWindow);

    // Delete every track, as the inspector's Delete Track does.
    while (! song().tracks.empty())
    {
        song().beginDefaultUndoableEdit();
        ASSERT_TRUE (song().removeTrack (0));
        editor->projectChanged (true);
    }
    ASSERT_TRUE (waitForIdle());
    song().clearUndoHistory();
    const auto before = song().toJsonText();
    const auto generationBefore = generation();

    eq.bands[0].gainSlider.setValue (5.0, juce::sendNotificationSync);
    eq.presetButtons[0].triggerClick();
    eq.resetButton.triggerClick();
    comp.sliders[0].setValue (-10.0, juce::sendNotificationSync);
    comp.resetButton.triggerClick();
    reverb.sliders[0].setValue (0.9, juce::sendNotificationSync);
    reverb.powerToggle.triggerClick();
    reverb.resetButton.triggerClick();
    delay.sliders[1].setValue (0.9, juce::sendNotificationSync);
    delay.resetButton.triggerClick();
    pump (50);

    EXPECT_EQ (steps().size(), 0);
    EXPECT_EQ (generation(), generationBefore);
    EXPECT_EQ (song().toJsonText(), before);
    EXPECT_DOUBLE_EQ (eq.bands[0].gainSlider.getValue(), -2.0) << "the controls still move (the preset's LOW gain)";

    // A reverb or delay content built for the master keeps its construction state.
    ReverbWindow::ReverbContent masterReverb (*editor, -1);
    DelayWindow::DelayContent masterDelay (*editor, -1);
    EXPECT_EQ (masterReverb.powerToggle.getButtonText(), "REVERB ON");
    EXPECT_EQ (masterDelay.powerToggle.getButtonText(), "DELAY ON");
    masterReverb.sliders[0].setValue (0.1, juce::sendNotificationSync);
    masterDelay.resetToDefaults();
    EXPECT_EQ (song().toJsonText(), before);
    EXPECT_EQ (steps().size(), 0);
}

TEST_F (EffectEditorTest, WindowFramesFollowTheirTable)
{
    slots->openTrackEqWindow();
    slots->openTrackCompressorWindow();
    slots->openTrackReverbWindow();
    slots->openTrackDelayWindow();
    const struct { juce::DocumentWindow* window; const char* title; int w, h; } cases[] = {
        { slots->eqWindow.get(), "EQ", 720, 500 },
        { slots->compWindow.get(), "PRO-COMP", 700, 450 },
        { slots->reverbWindow.get(), "REVERB", 600, 350 },
        { slots->delayWindow.get(), "DELAY", 550, 320 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.window->getName(), c.title);
        EXPECT_EQ (c.window->getWidth(), c.w);
        EXPECT_EQ (c.window->getHeight(), c.h);
        EXPECT_FALSE (c.window->isUsingNativeTitleBar());
        EXPECT_EQ (c.window->getCloseButton() != nullptr, true);
        EXPECT_EQ (c.window->getMinimiseButton(), nullptr);
        EXPECT_EQ (c.window->getMaximiseButton(), nullptr);
        EXPECT_TRUE (c.window->isResizable());
        EXPECT_EQ (c.window->getBackgroundColour(), juce::Colour (0xff141416));
        auto* content = c.window->getContentComponent();
        ASSERT_NE (content, nullptr);
        const auto border = c.window->getContentComponentBorder();
        EXPECT_GT (border.getTop(), border.getBottom()) << "the title bar";
        EXPECT_EQ (content->getWidth(), c.w - border.getLeftAndRight()) << "the content fills the window inside its frame";
        EXPECT_EQ (content->getHeight(), c.h - border.getTopAndBottom());
        EXPECT_TRUE (c.window->isVisible());
    }
    const auto* limits = slots->eqWindow->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 700);
    EXPECT_EQ (limits->getMaximumWidth(), 1100);
    EXPECT_EQ (limits->getMinimumHeight(), 500);
    EXPECT_EQ (limits->getMaximumHeight(), 820);

    // Only the EQ has limits: the compressor window grows to show its lowest rows.
    slots->compWindow->setSize (700, 600);
    auto& comp = *dynamic_cast<CompWindow::CompContent*> (slots->compWindow->getContentComponent());
    EXPECT_LE (comp.valueLabels[4].getBottom(), comp.getHeight());
}

TEST_F (EffectEditorTest, AMouseDragOnAnEqSliderIsOneStep)
{
    EQWindow::EQContent eq (*editor, 0);
    auto& slider = eq.bands[1].gainSlider;
    ASSERT_GT (slider.getWidth(), 40);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto start = juce::Time::getCurrentTime();
    auto event = [&] (float x, int clicks)
    {
        const juce::Point<float> at (x, (float) slider.getHeight() * 0.5f);
        return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider,
                                 juce::Time::getCurrentTime(), slider.getLocalBounds().getCentre().toFloat(), start, clicks, true);
    };

    const float mid = (float) slider.getWidth() * 0.5f;
    slider.mouseDown (event (mid, 1));
    for (int i = 1; i <= 12; ++i)
        slider.mouseDrag (event (mid + 2.0f * (float) i, 1));
    slider.mouseUp (event (mid + 24.0f, 1));

    EXPECT_GT (std::as_const (song().tracks)[0].eq.midGainDb, 0.5f);
    EXPECT_EQ (steps(), juce::StringArray ({ "change EQ" }));
    EXPECT_FALSE (eq.tracker.dragActive);
}

// An undo changes the song behind an open editor. Refreshing its power button brings the power
// control and the sliders back in line with the song: applying the controls then adds no step,
// and the next slider value is an edit again even when it equals the one shown before the undo.
TEST_F (EffectEditorTest, RefreshingThePowerButtonAfterAnUndoLeavesNothingToApply)
{
    slots->openTrackEqWindow();
    slots->openTrackCompressorWindow();
    slots->openTrackReverbWindow();
    slots->openTrackDelayWindow();
    auto& eq = contentOf<EQWindow::EQContent> (slots->eqWindow);
    auto& comp = contentOf<CompWindow::CompContent> (slots->compWindow);
    auto& reverb = contentOf<ReverbWindow::ReverbContent> (slots->reverbWindow);
    auto& delay = contentOf<DelayWindow::DelayContent> (slots->delayWindow);

    struct Case
    {
        const char* name;
        juce::Button& power;
        juce::Slider& slider;
        std::function<void()> refresh, apply;
    };
    const Case cases[] = {
        { "EQ", eq.powerButton, eq.bands[0].gainSlider, [&] { eq.refreshPowerButton(); }, [&] { eq.applyControls(); } },
        { "compressor", comp.powerToggle, comp.sliders[CompWindow::CompContent::threshold], [&] { comp.refreshPowerButton(); },
          [&] { comp.applyControls(); } },
        { "reverb", reverb.powerToggle, reverb.sliders[ReverbWindow::ReverbContent::mix], [&] { reverb.refreshPowerButton(); },
          [&] { reverb.applyControls(); } },
        { "delay", delay.powerToggle, delay.sliders[DelayWindow::DelayContent::time], [&] { delay.refreshPowerButton(); },
          [&] { delay.applyControls(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        song().clearUndoHistory();
        const auto shownBefore = c.slider.getValue();
        c.power.triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return song().canUndo(); }));
        drag (c.slider, { c.slider.getMinimum() });
        ASSERT_TRUE (c.power.getToggleState());
        song().undo();
        song().undo();
        ASSERT_FALSE (song().canUndo());

        c.refresh();
        EXPECT_FALSE (c.power.getToggleState()) << "the power control follows the song";
        EXPECT_EQ (c.slider.getValue(), shownBefore) << "the slider follows the song";
        c.apply();
        EXPECT_FALSE (song().canUndo()) << "nothing left to apply";

        drag (c.slider, { c.slider.getMinimum() });
        EXPECT_TRUE (song().canUndo()) << "the earlier value is an edit again";
    }
}
