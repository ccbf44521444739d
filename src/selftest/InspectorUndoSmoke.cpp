#include "selftest/InspectorUndoSmoke.h"

#include "audio/AudioEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "panels/InspectorComponent.h"
#include "panels/ToolbarComponent.h"
#include "panels/effects/CompWindow.h"
#include "panels/effects/EQWindow.h"
#include "panels/effects/ReverbDelayWindows.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"
#include "selftest/HoverHintsSmoke.h"
#include "selftest/InspectorPicture.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/ScenarioCallbacks.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <functional>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace
{
constexpr double rebuildWaitLimitMs = 15000.0;
constexpr int rebuildWaitSliceMs = 20;

// The six effect editors of the run, built for the editor without being put on the desktop.
struct EffectEditors
{
    explicit EffectEditors (MainComponent& main)
        : trackEq (main, 0, false), masterEq (main, -1, false), trackComp (main, 0, false), masterComp (main, -1, false),
          reverb (main, 0, false), delay (main, 0, false)
    {
    }

    EQWindow::EQContent& trackEqContent() { return contentOf<EQWindow::EQContent> (trackEq); }
    EQWindow::EQContent& masterEqContent() { return contentOf<EQWindow::EQContent> (masterEq); }
    CompWindow::CompContent& trackCompContent() { return contentOf<CompWindow::CompContent> (trackComp); }
    CompWindow::CompContent& masterCompContent() { return contentOf<CompWindow::CompContent> (masterComp); }
    ReverbWindow::ReverbContent& reverbContent() { return contentOf<ReverbWindow::ReverbContent> (reverb); }
    DelayWindow::DelayContent& delayContent() { return contentOf<DelayWindow::DelayContent> (delay); }

    void refreshPowerButtons()
    {
        trackEqContent().refreshPowerButton();
        masterEqContent().refreshPowerButton();
        trackCompContent().refreshPowerButton();
        masterCompContent().refreshPowerButton();
        reverbContent().refreshPowerButton();
        delayContent().refreshPowerButton();
    }

    bool anyHasPeer (const MainComponent& main) const
    {
        for (const juce::Component* c : { (const juce::Component*) &main, (const juce::Component*) &trackEq,
                                          (const juce::Component*) &trackComp, (const juce::Component*) &reverb,
                                          (const juce::Component*) &delay })
            if (c->getPeer() != nullptr)
                return true;
        return false;
    }

    EQWindow trackEq, masterEq;
    CompWindow trackComp, masterComp;
    ReverbWindow reverb;
    DelayWindow delay;

private:
    // Each window owns its content from construction on.
    template <typename Content>
    static Content& contentOf (juce::DocumentWindow& window)
    {
        return *dynamic_cast<Content*> (window.getContentComponent());
    }
};

// One control: the field it edits, its value before (set straight into the song) and after the
// edit, and the edit itself.
struct UndoCycle
{
    const char* undoLabel;
    std::function<void()> setBefore;
    std::function<void()> edit;
    std::function<bool()> holdsBefore;
    std::function<bool()> holdsAfter;
};

class InspectorUndoRun final
{
public:
    InspectorUndoRun (MainComponent& editor, const juce::File& outputFolder)
        : main (editor), folder (outputFolder), reportFile (outputFolder.getChildFile ("inspector-undo-report.txt"))
    {
    }

    bool run()
    {
        folder.createDirectory();
        waitForRebuild();
        buildFixtureSong();

        EffectEditors editors (main);
        check ("verification editors have no native windows", ! editors.anyHasPeer (main));

        for (const auto& cycle : makeCycles (editors))
            runCycle (cycle, editors);

        checkUnchangedValues (editors);
        runRealPluginCycle (editors);

        checkInspectorLanguage (UiLanguage::Japanese, "Japanese");
        checkInspectorLanguage (UiLanguage::English, "English");

        if (auto* tip = main.getTooltipWindow(); tip != nullptr && main.getHoverHintsRouter() != nullptr)
            HoverHintsSmoke::run (main, *tip, *main.getHoverHintsRouter(), folder,
                                  [this] (const juce::String& label, bool passed) { check (label, passed); });
        else
            check ("tooltip follows detached editor instead of DAW window", false);

        return allPassed;
    }

private:
    MusicProject& song() { return main.getProject(); }
    Track& track() { return song().tracks[0]; }
    const Track& readTrack() { return std::as_const (song().tracks)[0]; }
    bool hasTrack() { return song().tracks.size() > 0; }
    int gmProgram() { return hasTrack() ? readTrack().instrument.gmProgram : -1; }

    void check (const juce::String& label, bool passed)
    {
        recordSmokeCheck (label, passed, lines, allPassed, reportFile);
    }

    void waitForRebuild()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (main.isRebuildPending() && juce::Time::getMillisecondCounterHiRes() - start < rebuildWaitLimitMs)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (rebuildWaitSliceMs);
        check ("processor rebuild completes", ! main.isRebuildPending());
    }

    void buildFixtureSong()
    {
        main.hideProjectHome();
        main.setSize (1400, 860);

        Track fixture;
        fixture.id = "undo-instrument";
        fixture.instrument = MusicInstrument::builtinSynth (0);
        MidiClip clip;
        Note note;
        note.pitch = 60;
        clip.notes.push_back (note);
        fixture.clips.edit().push_back (clip);

        song().clear();
        song().tracks.push_back (fixture);
        song().normaliseTabs();
        main.selectTrack (0);
        main.projectChanged (false);
        waitForRebuild();
    }

    // The instrument set back to GM 0 without history, then changed to GM 11 as the one undo step
    // before the control edit.
    void resetToInstrumentChange (EffectEditors& editors)
    {
        if (hasTrack())
            track().instrument = MusicInstrument::builtinSynth (0);
        main.projectChanged (false);
        waitForRebuild();
        song().clearUndoHistory();
        main.changeTrackInstrument (0, MusicInstrument::builtinSynth (11));
        waitForRebuild();
        editors.refreshPowerButtons();
    }

    void pressHistoryKey (bool redo)
    {
        const auto modifiers = juce::ModifierKeys::ctrlModifier | (redo ? juce::ModifierKeys::shiftModifier : 0);
        main.keyPressed (juce::KeyPress ('Z', juce::ModifierKeys (modifiers), 0));
        waitForRebuild();
        printState (redo ? "redo" : "undo");
    }

    void printState (const char* step)
    {
        std::ostringstream line;
        line << "INFO " << step << " GM=" << gmProgram() << " tempo=" << song().tempoBpm
             << " EQ=" << (hasTrack() ? readTrack().eq.lowGainDb : 0.0f) << " canUndo=" << (song().canUndo() ? 1 : 0)
             << " canRedo=" << (song().canRedo() ? 1 : 0);
        std::cout << line.str() << std::endl;
    }

    void runCycle (const UndoCycle& cycle, EffectEditors& editors)
    {
        if (hasTrack())
            cycle.setBefore();
        resetToInstrumentChange (editors);
        if (hasTrack())
            cycle.edit();
        check ("later control edit reaches model", hasTrack() && cycle.holdsAfter());

        pressHistoryKey (false);
        check (cycle.undoLabel, hasTrack() && cycle.holdsBefore() && gmProgram() == 11);
        pressHistoryKey (false);
        check ("next undo restores instrument separately", gmProgram() == 0);
        pressHistoryKey (true);
        pressHistoryKey (true);
        check ("redo restores instrument and later edit in order", hasTrack() && cycle.holdsAfter() && gmProgram() == 11);
        editors.refreshPowerButtons();
    }

    std::vector<UndoCycle> makeCycles (EffectEditors& editors)
    {
        auto set = [] (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); };
        auto& trackEqGain = editors.trackEqContent().bands[0].gainSlider;
        auto& masterEqGain = editors.masterEqContent().bands[0].gainSlider;
        auto& trackThreshold = editors.trackCompContent().sliders[CompWindow::CompContent::threshold];
        auto& masterThreshold = editors.masterCompContent().sliders[CompWindow::CompContent::threshold];
        auto& reverbMix = editors.reverbContent().sliders[ReverbWindow::ReverbContent::mix];
        auto& delayTime = editors.delayContent().sliders[DelayWindow::DelayContent::time];
        auto& delayReset = editors.delayContent().resetButton;

        return {
            { "tempo drag undo leaves selected instrument intact",
              [this] { song().tempoBpm = 120.0f; },
              [this]
              {
                  auto* toolbar = main.getToolbar();
                  if (toolbar == nullptr)
                      return;
                  // A drag in progress whose first value has not opened its step yet.
                  toolbar->tempoDragActive = true;
                  toolbar->tempoUndoCounter = -1;
                  toolbar->applyTempoEdit (140.0f, false);
                  toolbar->applyTempoEdit (150.0f, false);
                  toolbar->applyTempoEdit (150.0f, true);
              },
              [this] { return song().tempoBpm == 120.0f; },
              [this] { return song().tempoBpm == 150.0f; } },
            { "EQ drag undo leaves selected instrument intact",
              [this] { track().eq.lowGainDb = 0.0f; },
              [&trackEqGain, set]
              {
                  if (trackEqGain.onDragStart)
                      trackEqGain.onDragStart();
                  set (trackEqGain, 3.0);
                  set (trackEqGain, 6.0);
                  if (trackEqGain.onDragEnd)
                      trackEqGain.onDragEnd();
              },
              [this] { return readTrack().eq.lowGainDb == 0.0f; },
              [this] { return readTrack().eq.lowGainDb == 6.0f; } },
            { "master EQ undo leaves selected instrument intact",
              [this] { song().masterEq.lowGainDb = 0.0f; },
              [&masterEqGain, set] { set (masterEqGain, 3.0); },
              [this] { return song().masterEq.lowGainDb == 0.0f; },
              [this] { return song().masterEq.lowGainDb == 3.0f; } },
            { "compressor undo leaves selected instrument intact",
              [this] { track().comp.thresholdDb = -18.0f; },
              [&trackThreshold, set] { set (trackThreshold, -24.0); },
              [this] { return readTrack().comp.thresholdDb == -18.0f; },
              [this] { return readTrack().comp.thresholdDb == -24.0f; } },
            { "master compressor undo leaves selected instrument intact",
              [this] { song().masterComp.thresholdDb = -18.0f; },
              [&masterThreshold, set] { set (masterThreshold, -24.0); },
              [this] { return song().masterComp.thresholdDb == -18.0f; },
              [this] { return song().masterComp.thresholdDb == -24.0f; } },
            { "reverb undo leaves selected instrument intact",
              [this] { track().reverb.mix = 0.2f; },
              [&reverbMix, set] { set (reverbMix, 0.6); },
              [this] { return readTrack().reverb.mix == 0.2f; },
              [this] { return readTrack().reverb.mix == 0.6f; } },
            { "delay undo leaves selected instrument intact",
              [this] { track().delay.timeMs = 250.0f; },
              [&delayTime, set] { set (delayTime, 500.0); },
              [this] { return readTrack().delay.timeMs == 250.0f; },
              [this] { return readTrack().delay.timeMs == 500.0f; } },
            { "effect reset undo leaves selected instrument intact",
              [this] { track().delay.mix = 0.6f; },
              [&delayReset]
              {
                  if (delayReset.onClick)
                      delayReset.onClick();
              },
              [this] { return readTrack().delay.mix == 0.6f; },
              [this] { return readTrack().delay.mix == 0.3f; } },
            { "note edit undo leaves selected instrument intact",
              [this] { track().clips[0].notes[0].pitch = 60; },
              [this]
              {
                  song().beginUndoableEdit ("note edit");
                  track().clips[0].notes[0].pitch = 72;
                  main.projectChanged (false);
              },
              [this] { return notePitch() == 60; },
              [this] { return notePitch() == 72; } },
            { "volume undo leaves selected instrument intact",
              [this] { track().volume = 0.75f; },
              [this]
              {
                  main.setTrackVolume (0, 0.25f);
                  song().performTrackVolumeChange (0, 0.75f, 0.25f);
                  main.trackMixChanged();
              },
              [this] { return readTrack().volume == 0.75f; },
              [this] { return readTrack().volume == 0.25f; } },
        };
    }

    int notePitch()
    {
        const auto& clips = readTrack().clips;
        if (clips.size() == 0 || clips[0].notes.size() == 0)
            return -1;
        return clips[0].notes[0].pitch;
    }

    void checkUnchangedValues (EffectEditors& editors)
    {
        song().clearUndoHistory();
        editors.refreshPowerButtons();
        editors.trackEqContent().applyControls();
        editors.trackCompContent().applyControls();
        editors.reverbContent().applyControls();
        editors.delayContent().applyControls();
        if (auto* toolbar = main.getToolbar())
            toolbar->applyTempoEdit (song().tempoBpm, true);
        check ("model refresh and unchanged values create no history", ! song().canUndo());
    }

    // Succeeds when track 0's loaded instrument plays the sound "Bright Piano".
    bool brightPianoIsLoaded()
    {
        return main.getAudioEngine().withLoadedPlugin (song(), 0, -1, makeBrightPianoSoundCheck()).isEmpty();
    }

    void runRealPluginCycle (EffectEditors& editors)
    {
        const auto value = testPluginReference (juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_VST3", {}).trim());
        const auto found = value.isNotEmpty() ? resolvePlugin (main.getPluginHost(), value, "VST3")
                                              : juce::Array<juce::PluginDescription>();
        check ("real VST fixture is available", ! found.isEmpty());
        if (found.isEmpty() || ! hasTrack())
            return;

        const auto& description = found.getReference (0);
        const auto identifier = description.createIdentifierString();
        main.getPluginHost().knownPlugins.addType (description);
        song().clearUndoHistory();

        MusicInstrument instrument;
        instrument.kind = "vst3";
        instrument.pluginId = identifier;
        instrument.preset = description.name;
        instrument.pluginProgramIndex = 1;
        instrument.pluginProgramName = "Bright Piano";
        main.changeTrackInstrument (0, instrument);
        waitForRebuild();
        check ("requested VST and sound are actually loaded", brightPianoIsLoaded());

        editors.refreshPowerButtons();
        const float mixBefore = readTrack().reverb.mix;
        const double edited = mixBefore == 0.3f ? 0.5 : 0.3;
        editors.reverbContent().sliders[ReverbWindow::ReverbContent::mix].setValue (edited, juce::sendNotificationSync);

        pressHistoryKey (false);
        check ("effect undo preserves live VST instance and selected sound",
               readTrack().reverb.mix == mixBefore && readTrack().instrument.pluginId == identifier && brightPianoIsLoaded());
        pressHistoryKey (false);
        check ("following undo restores prior instrument without swallowing effect edit",
               readTrack().instrument.kind == "builtin_synth" && gmProgram() == 11);
        pressHistoryKey (true);
        pressHistoryKey (true);
        check ("redo reloads real VST sound then restores effect edit",
               readTrack().reverb.mix == (float) edited && brightPianoIsLoaded());
    }

    void checkInspectorLanguage (UiLanguage language, const juce::String& languageName)
    {
        setCurrentUiLanguage (language);
        InspectorComponent inspector (main);
        inspector.setSize (250, 778);
        inspector.refreshFromSelection();

        int letters = 0;
        for (auto* child : inspector.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
            {
                const auto text = button->getButtonText();
                if ((text == "M" || text == "S" || text == "I")
                    && button->getProperties()["trackStateIcon"].toString().isEmpty())
                    ++letters;
            }
        check ("inspector M S I buttons use their original letters", letters == 3);
        check ("inspector native renderer snapshot",
               saveInspectorPicture (inspector, folder.getChildFile ("inspector-" + languageName + ".png"), 2.0f));
    }

    MainComponent& main;
    const juce::File folder, reportFile;
    juce::StringArray lines;
    bool allPassed = true;
};
} // namespace

bool runInspectorUndoSmoke (MainComponent& main, const juce::File& folder)
{
    InspectorUndoRun run (main, folder);
    return run.run();
}
