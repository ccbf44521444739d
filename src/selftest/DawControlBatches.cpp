// Group 5 of the DAW-control self-test, the last one: a composition result staged and applied as a
// candidate (twice, and with VST3 instruments), a batch of ordered tool calls during an engine
// rebuild, a Quor sound assignment to a real plug-in patch and its failure, the sustain-pedal tool,
// a failed Quor planning step kept in the conversation, and the labels of the prompt row. It
// switches the editor's plug-in hosting back on, and leaves the panel's model and chat session as
// it found them; the entry then ends the run.
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/AIPanelSuggestions.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/quor/SoundChoice.h"
#include "audio/AudioEngine.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "model/ReferenceVariations.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/ScenarioCallbacks.h"

#include <cmath>
#include <iostream>
#include <utility>

namespace DawBatchRows
{
constexpr int group = 5;
constexpr double quickRebuildTimeoutMs = 15000.0;
const juce::String brightPiano ("Bright Piano");

const MusicProject& song (DawSmokeRun& run) { return std::as_const (run.main.getProject()); }

const Track* firstTrack (DawSmokeRun& run)
{
    const auto& tracks = song (run).tracks;
    return tracks.empty() ? nullptr : &tracks[0];
}

juce::String firstClipJson (DawSmokeRun& run)
{
    const auto* track = firstTrack (run);
    return track == nullptr || track->clips.empty() ? juce::String() : juce::JSON::toString (track->clips[0].toVar(), false, 15);
}

Note makeNote (const juce::String& id, int pitch, int start, int duration)
{
    Note note;
    note.id = id;
    note.pitch = pitch;
    note.startTick = start;
    note.durationTick = duration;
    note.velocity = 100;
    return note;
}

Track makeTrack (const juce::String& id, const juce::String& name, const juce::String& role, const MusicInstrument& instrument,
                 const juce::String& clipId, int length, std::initializer_list<Note> notes)
{
    MidiClip clip;
    clip.id = clipId;
    clip.startTick = 0;
    clip.lengthTick = length;
    for (const auto& note : notes)
        clip.notes.push_back (note);

    Track track;
    track.id = id;
    track.name = name;
    track.role = role;
    track.instrument = instrument;
    track.clips.edit().push_back (clip);
    return track;
}

Track makeQuorDrumsTrack()
{
    return makeTrack ("quor-drums-test", "Drums", "drums", MusicInstrument::gmDrums(), "quor-test-clip", 1920,
                      { makeNote ("quor-test-note", 36, 0, 480) });
}

Track makeSustainTrack()
{
    auto instrument = MusicInstrument::builtinSynth (0);
    instrument.midiChannel = 3;
    return makeTrack ("pedal-piano", "Piano", "solo", instrument, "pedal-clip", 3840,
                      { makeNote ("pedal-note-0", 60, 0, 1800), makeNote ("pedal-note-1", 65, 1920, 1800) });
}

// The song replaced by one fixture track in one tab.
void replaceSong (DawSmokeRun& run, Track track)
{
    auto& project = run.main.getProject();
    project.clear();
    project.tracks.push_back (std::move (track));
    project.tabs.clear();
    project.normaliseTabs();
    run.main.projectChanged (false);
}

// Controller-64 events of the first clip in event order, as (tick, status byte, value).
struct PedalEvent
{
    int tick, status, value;
};

std::vector<PedalEvent> pedalEvents (DawSmokeRun& run)
{
    std::vector<PedalEvent> events;
    const auto* track = firstTrack (run);
    if (track == nullptr || track->clips.empty())
        return events;
    for (const auto& event : track->clips[0].midiEvents)
        if (event.data.getSize() == 3 && (event.data[0] & 0xf0) == 0xb0 && event.data[1] == 64)
            events.push_back ({ event.tick, event.data[0], event.data[2] });
    return events;
}

juce::var objectOf (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

// One block of the instrument: it must be the parameter fixture and sound.
juce::Result checkParameterFixtureAudio (HostedPlugin& instance, bool& passed)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.process (buffer, midi);
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    passed = instance.getName().containsIgnoreCase ("Parameter Fixture") && peak > 0.01f;
    if (! passed)
        std::cout << "VST candidate diagnostic: " << instance.getName() << ", magnitude=" << peak << std::endl;
    return juce::Result::ok();
}

juce::Font textButtonFont (juce::TextButton& button)
{
    return button.getLookAndFeel().getTextButtonFont (button, button.getHeight());
}

juce::String typefaceName (const juce::Font& font)
{
    const auto typeface = font.getTypefacePtr();
    return typeface != nullptr ? typeface->getName() : juce::String ("missing");
}

class BatchRows
{
public:
    explicit BatchRows (DawSmokeRun& r)
        : run (r), panel (r.panel),
          testPlugin (testPluginReference (juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_VST3", {}).trim()))
    {
    }

    void runRows()
    {
        // The plug-in loads this group makes fail on purpose are reported by the editor: on
        // standard error rather than in alert windows nobody answers.
        makeEditorUnattended (run.main);
        run.main.getProject().clear();
        run.main.projectChanged (false);
        run.waitForProcessorIdle();
        run.main.storePluginHostingEnabled (true);
        panel.runDemoComposition();

        candidates();
        templateSnapshots();
        batch();
        quorAssignment();
        sustain();
        conversation();
        labels();

        panel.modelId = rememberedModelId;
        panel.activeSessionId = rememberedSessionId;
        panel.sessionStore.setActiveSessionId (rememberedSessionId);
        panel.updateModelButton();
    }

private:
    DawSmokeRun& run;
    AIPanelComponent& panel;
    // VELMORA_TEST_VST3, a path below the working folder made absolute.
    const juce::String testPlugin;
    juce::String rememberedModelId, rememberedSessionId;

    std::vector<int> activeTracks() const { return std::as_const (run.main.getProject()).getActiveTabTrackIndices(); }

    void candidates()
    {
        run.afterOperation (group, 1);
        const bool staged = ! panel.candidates.empty();
        run.record ("real composition result stages a playable candidate", staged);
        if (! staged)
            return;

        auto candidate = panel.candidates.back();
        candidate.newSongFork = false;
        candidate.arrangeEdit = true;
        candidate.previewTabId = song (run).getActiveTabId();
        const bool applied = panel.applyStagedCandidate (candidate);
        run.afterOperation (group, 2);
        run.record ("edit candidate applies through the production commit path", applied);
        run.waitForProcessorIdle();

        const int notes = countProjectNotes (song (run));
        const auto tracks = song (run).tracks.size();
        const bool reapplied = panel.applyStagedCandidate (candidate);
        run.afterOperation (group, 3);
        run.record ("edit candidate can be applied again without accumulating notes or tracks",
                    reapplied && countProjectNotes (song (run)) == notes && song (run).tracks.size() == tracks);
        run.waitForProcessorIdle();
        panel.setSize (420, 800);
        panel.resized();
        run.saveDawSmokePng ("ai-candidate-after-reapply.png", panel);

        if (testPlugin.isEmpty())
            return;
        vstCandidate (candidate);
    }

    void vstCandidate (MusicCandidate& candidate)
    {
        for (auto& suggestion : candidate.suggestions)
        {
            if (suggestion.action != "ADD_TRACK")
                continue;
            auto details = suggestion.details.isObject() ? suggestion.details.clone() : juce::var (new juce::DynamicObject());
            details.getDynamicObject()->setProperty ("instrumentKind", "vst3");
            details.getDynamicObject()->setProperty ("pluginId", testPlugin);
            suggestion.details = details;
        }
        candidate.newSongFork = true;
        candidate.arrangeEdit = false;

        MusicProject preview;
        juce::String error;
        const bool built = panel.buildCandidatePreview (candidate, preview, error);
        run.afterOperation (group, 4);
        {
            const auto& p = std::as_const (preview);
            const auto shown = p.getActiveTabTrackIndices();
            bool kept = built && ! shown.empty();
            for (const int index : shown)
                kept = kept && juce::isPositiveAndBelow (index, (int) p.tracks.size())
                       && p.tracks[(size_t) index].instrument.kind == "vst3" && p.tracks[(size_t) index].instrument.pluginId == testPlugin;
            run.record ("candidate preview keeps selected real VST3 assignments", kept);
        }

        const bool applied = panel.applyStagedCandidate (candidate);
        run.waitForProcessorIdle();
        run.afterOperation (group, 5);
        const auto shown = activeTracks();
        {
            bool kept = applied && ! shown.empty();
            for (const int index : shown)
                kept = kept && juce::isPositiveAndBelow (index, (int) song (run).tracks.size())
                       && song (run).tracks[(size_t) index].instrument.kind == "vst3"
                       && song (run).tracks[(size_t) index].instrument.pluginId.isNotEmpty();
            run.record ("applied candidate retains VST3 instead of switching to built-in MIDI", kept);
        }

        bool ran = false, passed = false;
        if (applied && ! shown.empty())
        {
            const auto error = run.main.getAudioEngine().withLoadedPlugin (
                song (run), shown.front(), -1, [&ran, &passed] (HostedPlugin& instance)
                {
                    ran = true;
                    return checkParameterFixtureAudio (instance, passed);
                });
            if (error.isNotEmpty())
                std::cout << "VST candidate diagnostic: " << error << std::endl;
        }
        run.afterOperation (group, 6);
        run.record ("applied AI candidate loads the actual VST3 processor and renders audio", ran && passed);
    }

    void templateSnapshots()
    {
        panel.setActivePage (1);
        panel.resized();
        run.saveDawSmokePng ("ai-templates-simple.png", panel);
        if (panel.templatesContent != nullptr)
            run.saveDawSmokePng ("ai-templates-content-simple.png", *panel.templatesContent);
        panel.setActivePage (0);
    }

    void batch()
    {
        panel.requestMode = 3;
        panel.requestSongTabId = song (run).getActiveTabId();
        panel.requestAgentAccess = 0;
        panel.generating = true;
        // As the tool run of a Quor plan: the batch ends the request instead of asking a model again.
        panel.agentFinalStep = true;
        run.main.rebuildProcessorsAsync (nullptr, false);

        const auto summary = objectOf ({ { "scope", "summary" } });
        panel.executeToolCalls ({ { "get_daw_state", summary }, { "get_plugin_status", objectOf ({}) }, { "get_daw_state", summary } },
                                "Inspect state, plugins, then state again", panel.modelId);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while ((run.main.isRebuildPending() || panel.deferredToolStep != nullptr || panel.generating.load())
               && juce::Time::getMillisecondCounterHiRes() - start < quickRebuildTimeoutMs)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        juce::StringArray order;
        for (const auto& message : panel.agentStepResults)
            if (message.startsWith ("get_daw_state") || message.startsWith ("get_plugin_status"))
                order.add (message.startsWith ("get_daw_state") ? "get_daw_state" : "get_plugin_status");
        run.afterOperation (group, 7);
        run.record ("real multi-tool batch survives processor rebuild and preserves repeated ordered instructions",
                    order == juce::StringArray { "get_daw_state", "get_plugin_status", "get_daw_state" }
                        && panel.deferredToolStep == nullptr && ! panel.generating.load());
        panel.agentFinalStep = false;
    }

    // One sound assignment as a Quor tool run with the continuation in the panel's slot; the load
    // check, the restore of a failed track and the end of the run complete inside the wait.
    void assign (const juce::var& arguments, std::function<void()> continuation)
    {
        panel.soundAssignmentContinuation = std::move (continuation);
        panel.generating = true;
        panel.agentFinalStep = true;
        panel.agentStepResults.clear();
        panel.gatherToolMessages = true;
        panel.pendingInstrumentLoads.clear();
        panel.assignmentUndoOpened = false;
        panel.runChangeVstTool (arguments);
        if (panel.pendingInstrumentLoads.empty())
            panel.continueAgentLoop();
        else
            panel.flushPendingInstrumentLoads();
        run.waitForPanelIdle();
        panel.gatherToolMessages = false;
        panel.agentFinalStep = false;
    }

    void quorAssignment()
    {
        if (testPlugin.isEmpty())
            return;
        run.waitForProcessorIdle();
        const auto found = resolvePlugin (run.main.getPluginHost(), testPlugin, "VST3");
        run.afterOperation (group, 8);
        run.record ("Quor assignment fixture discovered", ! found.isEmpty());
        if (found.isEmpty())
            return;

        run.main.getPluginHost().knownPlugins.addType (found.getReference (0));
        replaceSong (run, makeQuorDrumsTrack());
        run.waitForProcessorIdle();
        const auto clipJson = firstClipJson (run);
        panel.requestSongTabId = song (run).getActiveTabId();
        panel.requestAgentAccess = 1;

        auto arguments = objectOf ({ { "trackId", "quor-drums-test" },
                                     { "pluginName", found.getReference (0).createIdentifierString() },
                                     { "soundName", brightPiano } });
        int counterA = 0, counterB = 0;
        bool loaded = false;
        assign (arguments, makeBrightPianoContinuation (run.main.getAudioEngine(), run.main.getProject(), counterA, loaded));
        run.afterOperation (group, 9);
        run.record ("Quor assignment loads the real requested patch before continuation", counterA == 1 && loaded);

        run.afterOperation (group, 10);
        {
            const auto* track = firstTrack (run);
            run.record ("Quor VST assignment preserves drum channel and source MIDI",
                        track != nullptr && track->instrument.midiChannel == 10 && firstClipJson (run) == clipJson);
        }

        const auto choices = panel.collectSoundChoices();
        run.afterOperation (group, 11);
        {
            bool patch = false, lastProgram = false;
            for (const auto& choice : choices)
            {
                patch = patch || choice.soundName() == brightPiano;
                const auto program = choice.args.getProperty ("gmProgram", {});
                lastProgram = lastProgram || (program.isInt() && (int) program == 127);
            }
            run.record ("Quor catalog includes live exposed VST patches and built-in sounds", patch && lastProgram);
        }

        const auto before = firstTrack (run) != nullptr ? firstTrack (run)->instrument : MusicInstrument();
        arguments.getDynamicObject()->setProperty ("soundName", "Definitely absent patch");
        assign (arguments, makeCallCounter (counterB));
        run.afterOperation (group, 12);
        {
            const auto* track = firstTrack (run);
            run.record ("failed Quor patch selection restores the original instrument and stops dependent commands",
                        counterB == 0 && track != nullptr && track->instrument.pluginId == before.pluginId
                            && track->instrument.pluginProgramName == before.pluginProgramName
                            && track->instrument.midiChannel == before.midiChannel && firstClipJson (run) == clipJson
                            && run.collectedMessages().joinIntoString ("\n").contains ("[error]"));
        }
    }

    void sustain()
    {
        run.waitForProcessorIdle();
        replaceSong (run, makeSustainTrack());
        run.waitForProcessorIdle();

        auto arguments = objectOf ({ { "trackId", "pedal-piano" }, { "lane", "cc64" }, { "action", "auto_pedal" }, { "depth", 127 } });
        panel.runEditControllerTool (arguments);
        run.afterOperation (group, 13);
        const auto written = pedalEvents (run);
        {
            bool pressed = false, released = false, channelKept = ! written.empty();
            for (const auto& event : written)
            {
                pressed = pressed || event.value == 127;
                released = released || event.value == 0;
                channelKept = channelKept && (event.status & 0x0f) == 2;
            }
            const auto* track = firstTrack (run);
            const auto* clip = track != nullptr && ! track->clips.empty() ? &track->clips[0] : nullptr;
            const bool notesKept = clip != nullptr && clip->notes.size() == 2 && clip->notes[0].pitch == 60 && clip->notes[1].pitch == 65;
            run.record ("natural sustain plan writes real CC64 press/release events without changing MIDI notes or instrument",
                        pressed && released && channelKept && notesKept && track->instrument.kind == "builtin_synth"
                            && track->instrument.midiChannel == 3);
        }

        arguments.getDynamicObject()->setProperty ("action", "depth");
        arguments.getDynamicObject()->setProperty ("depth", 64);
        panel.runEditControllerTool (arguments);
        run.afterOperation (group, 14);
        {
            const auto corrected = pedalEvents (run);
            bool half = false, aboveHalf = false, ticksKept = corrected.size() == written.size();
            for (size_t i = 0; i < corrected.size(); ++i)
            {
                half = half || corrected[i].value == 64;
                aboveHalf = aboveHalf || corrected[i].value > 64;
                ticksKept = ticksKept && corrected[i].tick == written[i].tick;
            }
            run.record ("half-pedal correction reaches depth 64 while retaining all existing event positions",
                        half && ! aboveHalf && ticksKept);
        }

        const auto suggested = collectDawControlCandidates (panel, juce::String (juce::CharPointer_UTF8 (
                                                                       "\xe3\x82\xb5\xe3\x82\xb9\xe3\x83\x86\xe3\x82\xa4\xe3\x83\xb3"
                                                                       "\xe3\x83\x9a\xe3\x83\x80\xe3\x83\xab\xe3\x82\x92\xe5\x89\xb2"
                                                                       "\xe3\x82\x8a\xe5\xbd\x93\xe3\x81\xa6")));
        run.afterOperation (group, 15);
        {
            bool offered = false;
            if (const auto* entries = suggested.getArray())
                for (const auto& entry : *entries)
                    offered = offered || (entry.getProperty ("tool", {}).toString() == "edit_controller"
                                          && entry.getProperty ("args", {}).getProperty ("action", {}).toString() == "auto_pedal");
            run.record ("observed DAW controls expose sustain editing instead of only VST knobs", offered);
        }
    }

    void conversation()
    {
        rememberedSessionId = panel.activeSessionId;
        rememberedModelId = panel.modelId;
        const auto session = panel.sessionStore.createSession ("Quor context smoke");
        panel.activeSessionId = session;
        panel.sessionStore.setActiveSessionId (session);
        panel.modelId = "quor/quor-latest";
        panel.updateModelButton();
        panel.gatherToolMessages = false;
        panel.suppressSessionRecording = false;

        panel.sessionStore.appendTurn (session, "user", "Apply sustain to Piano");
        panel.appendMessage ("error", "Synthetic planning failure");
        panel.sessionStore.appendTurn (session, "user", "Make it half");
        const auto history = panel.conversationTurnsForRequest ("Make it half");
        run.afterOperation (group, 16);
        run.record ("failed Quor planning is retained for the next natural-language correction",
                    history.size() == 2 && history[0].text == "Apply sustain to Piano" && history[1].text.contains ("Operation failed")
                        && history[1].text.contains ("Synthetic planning failure"));
    }

    juce::Rectangle<int> inputRowArea() const
    {
        return panel.promptEditor.getBounds().getUnion (panel.sendButton.getBounds()).getUnion (panel.modeButton.getBounds()).expanded (4);
    }

    void labels()
    {
        panel.setSize (355, 800);
        panel.resized();
        auto& model = panel.modelButton;
        run.afterOperation (group, 17);
        run.record ("Quor alpha suffix is part of the ordinary model name",
                    model.getButtonText() == "quor-composer-alpha" && ! model.getProperties().contains ("aiRightTag"));
        run.saveDawSmokePng ("ai-quor-alpha-355.png", panel);

        const auto modeFont = textButtonFont (panel.modeButton);
        const auto modelFont = textButtonFont (model);
        run.afterOperation (group, 18);
        run.record ("model and Auto use the same font size, weight and resolved typeface",
                    modeFont.getHeight() == modelFont.getHeight() && modeFont.isBold() == modelFont.isBold()
                        && modeFont.getTypefacePtr() != nullptr && modelFont.getTypefacePtr() != nullptr
                        && typefaceName (modeFont) == typefaceName (modelFont));
        run.addInformationLine ("INFO input fonts: language=" + uiLanguageName (currentUiLanguage()) + " Auto="
                                + juce::String (modeFont.getHeight()) + " model=" + juce::String (modelFont.getHeight())
                                + " AutoTypeface=" + typefaceName (modeFont) + " modelTypeface=" + typefaceName (modelFont));

        auto& access = panel.accessButton;
        run.afterOperation (group, 19);
        run.record ("355px panel keeps the Quor name readable with ordinary label spacing",
                    model.getWidth() >= (int) std::ceil (modelFont.getStringWidthFloat ("quor-composer")) + 24
                        && ! model.getBounds().intersects (access.getBounds()) && access.getWidth() == 30);

        static const struct
        {
            int level;
            const char* english;
            const char* japanese;
            const char* word;
        } levels[] = { { 0, "Inspect", "\xe7\xa2\xba\xe8\xaa\x8d\xe3\x81\xae\xe3\x81\xbf", "read_only" },
                       { 1, "DAW access", "DAW\xe6\x93\x8d\xe4\xbd\x9c", "project" },
                       { 2, "Full access", "\xe3\x83\x95\xe3\x83\xab\xe3\x82\xa2\xe3\x82\xaf\xe3\x82\xbb\xe3\x82\xb9", "full" } };
        for (const auto& level : levels)
        {
            panel.setAgentAccess (level.level);
            run.afterOperation (group, 20);
            const auto label = uiText (level.english, level.japanese);
            run.record ("access icon preserves its current permission label and popup action",
                        access.getIcon() != nullptr && access.getTitle().contains (label)
                            && access.getTooltip().startsWith (access.getTitle()) && access.onClick != nullptr);
            saveArea ("ai-input-access-" + juce::String (level.word) + "-355.png", inputRowArea());
        }

        panel.setSize (420, 800);
        panel.resized();
        run.afterOperation (group, 21);
        run.record ("ordinary Quor model label fits its full alpha suffix when space is available",
                    model.getWidth() >= modelFont.getStringWidthFloat ("quor-composer-alpha") + 24.0f);
        saveArea ("ai-input-model-name-420.png", inputRowArea());
    }

    // The part of the panel inside area as its own picture, replacing an earlier file.
    void saveArea (const juce::String& fileName, juce::Rectangle<int> area)
    {
        writeSnapshotPng (run.outputFolder.getChildFile (fileName),
                          panel.createComponentSnapshot (area.getIntersection (panel.getLocalBounds()), true, 1.0f));
    }
};
} // namespace DawBatchRows

void runDawBatchAndLabelChecks (DawSmokeRun& run)
{
    DawBatchRows::BatchRows (run).runRows();
}
