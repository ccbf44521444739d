#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "audio/TransportState.h"
#include "core/JsonReader.h"
#include "editor/MainComponent.h"
#include "editor/midi/StepInput.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"

#include <iostream>
#include <utility>

namespace
{
constexpr double processorIdleTimeoutMs = 15000.0;
constexpr double panelIdleTimeoutMs = 20000.0;
constexpr int waitSliceMs = 20;

template <typename Busy>
void waitWhile (Busy&& busy, double timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (busy() && juce::Time::getMillisecondCounterHiRes() - start < timeoutMs)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (waitSliceMs);
}

// The live song, read only: the checks must never copy-on-write a shared track by looking at it.
const MusicProject& song (DawSmokeRun& run) { return std::as_const (run.main.getProject()); }

const Track* firstTrack (DawSmokeRun& run)
{
    const auto& tracks = song (run).tracks;
    return tracks.empty() ? nullptr : &tracks[0];
}

const MidiClip* firstClip (DawSmokeRun& run)
{
    const auto* track = firstTrack (run);
    return track == nullptr || track->clips.empty() ? nullptr : &track->clips[0];
}

const Note* clipNote (DawSmokeRun& run, size_t index)
{
    const auto* clip = firstClip (run);
    return clip == nullptr || clip->notes.size() <= index ? nullptr : &clip->notes[index];
}

int firstNotePitch (DawSmokeRun& run)
{
    const auto* note = clipNote (run, 0);
    return note != nullptr ? note->pitch : -1;
}

juce::String projectJson (DawSmokeRun& run) { return song (run).toJsonText(); }

juce::var objectOf (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
} // namespace

//==============================================================================
DawSmokeRun::DawSmokeRun (MainComponent& m, AIPanelComponent& p, const juce::File& folder, const DawControlSmokeHooks& h)
    : main (m), panel (p), outputFolder (folder), hooks (h)
{
}

void DawSmokeRun::record (const juce::String& label, bool passed)
{
    recordSmokeCheck (label, passed, lines, allPassed, reportFile());
}

void DawSmokeRun::addInformationLine (const juce::String& line)
{
    lines.add (line);
    rewriteReport();
}

void DawSmokeRun::rewriteReport() const
{
    writeSmokeReportFile (reportFile(), lines.joinIntoString ("\n") + "\n");
}

void DawSmokeRun::afterOperation (int group, int row)
{
    if (hooks.afterOperation)
        hooks.afterOperation (main, group, row);
}

void DawSmokeRun::callDawTool (const juce::String& name, const juce::String& argsJson)
{
    waitForProcessorIdle();
    // The panel gathers the messages the tool shows; a successful operation adds its "confirmed"
    // line there itself.
    panel.agentStepResults.clear();
    panel.gatherToolMessages = true;
    panel.executeDawOperationTool (name, JsonReader::parse (argsJson).value);
    panel.gatherToolMessages = false;
    for (const auto& message : panel.agentStepResults)
        if (message.startsWith ("[error]"))
            std::cout << message << std::endl;
    waitForProcessorIdle();
}

const juce::StringArray& DawSmokeRun::collectedMessages() const
{
    return panel.agentStepResults;
}

void DawSmokeRun::waitForProcessorIdle()
{
    waitWhile ([this] { return main.isRebuildPending(); }, processorIdleTimeoutMs);
}

void DawSmokeRun::waitForPanelIdle()
{
    waitWhile ([this] { return main.isRebuildPending() || panel.deferredToolStep != nullptr || panel.generating.load(); },
               panelIdleTimeoutMs);
}

bool DawSmokeRun::saveDawSmokePng (const juce::String& fileName, juce::Component& component)
{
    return saveUiSnapshot (outputFolder.getChildFile (fileName), component);
}

//==============================================================================
bool runDawProjectEditChecks (DawSmokeRun& run)
{
    auto& project = run.main.getProject();
    constexpr int group = 1;

    run.callDawTool ("manage_tracks", R"({"action":"add","name":"Piano","gmProgram":0})");
    run.afterOperation (group, 1);
    run.record ("AI handler creates active-tab track",
                song (run).tracks.size() == 1 && song (run).getActiveTabTrackIndices().size() == 1);
    if (song (run).tracks.empty())
        return false;

    run.callDawTool ("manage_clips", R"({"action":"add","trackId":"1","startTick":0,"lengthTick":1920})");
    run.callDawTool ("edit_notes", R"({"trackId":"1","clipId":"1","changes":[)"
                                   R"({"action":"add","pitch":60,"startTick":0,"durationTick":480,"velocity":90},)"
                                   R"({"action":"add","pitch":64,"startTick":480,"durationTick":480}]})");
    run.afterOperation (group, 2);
    run.record ("AI handlers create MIDI clip and actual notes",
                firstClip (run) != nullptr && firstTrack (run)->clips.size() == 1 && firstClip (run)->notes.size() == 2);

    auto snapshot = projectJson (run);
    run.callDawTool ("edit_notes", R"({"trackId":"1","clipId":"1","changes":[)"
                                   R"({"action":"add","pitch":67,"startTick":960,"durationTick":480},)"
                                   R"({"action":"update","noteId":"missing","pitch":70}]})");
    run.afterOperation (group, 3);
    run.record ("failed multi-note edit is atomic", projectJson (run) == snapshot);

    run.callDawTool ("edit_notes", R"({"trackId":"1","clipId":"1","transpose":12,"velocity":70})");
    run.afterOperation (group, 4);
    {
        const auto* second = clipNote (run, 1);
        run.record ("transpose changes notes and preserves clip identity",
                    firstNotePitch (run) == 72 && second != nullptr && second->velocity == 70);
    }

    project.undo();
    run.main.projectChanged (false);
    run.afterOperation (group, 5);
    run.record ("AI edit undo restores notes", firstNotePitch (run) == 60);

    project.redo();
    run.main.projectChanged (false);
    run.afterOperation (group, 6);
    run.record ("AI edit redo restores changed notes", firstNotePitch (run) == 72);

    run.callDawTool ("set_track_effects", R"({"trackId":"1","delay":{"enabled":true,"timeMs":375,"mix":0.25},)"
                                          R"("reverb":{"enabled":true,"roomSize":0.8}})");
    run.afterOperation (group, 7);
    {
        const auto* track = firstTrack (run);
        run.record ("AI built-in delay and reverb reach project",
                    track != nullptr && track->delay.enabled && track->delay.timeMs == 375.0f && track->reverb.roomSize == 0.8f);
    }

    run.callDawTool ("set_master_effects", R"({"volume":0.8,"eq":{"eqEnabled":true,"lowGainDb":-3},"comp":{"enabled":true,"ratio":3},)"
                                           R"("limiter":{"enabled":true,"ceilingDbtp":-2},"stereo":{"enabled":true,"widthPercent":120},)"
                                           R"("saturation":{"enabled":true,"type":"tube","drive":20}})");
    run.afterOperation (group, 8);
    {
        const auto& p = song (run);
        run.record ("AI controls every built-in master processor",
                    p.masterVolume == 0.8f && p.masterEq.lowGainDb == -3.0f && p.masterComp.ratio == 3.0f
                        && p.masterLimiter.ceilingDbtp == -2.0f && p.masterStereo.widthPercent == 120.0f
                        && p.masterSaturation.type == "tube");
    }

    run.callDawTool ("set_master_effects", R"({"eq":{"highGainDb":2}})");
    run.afterOperation (group, 9);
    {
        const auto& eq = song (run).masterEq;
        run.record ("partial settings preserve existing parameters",
                    eq.lowGainDb == -3.0f && eq.highGainDb == 2.0f && eq.eqEnabled);
    }

    snapshot = projectJson (run);
    run.callDawTool ("set_master_effects", R"({"volume":0.2,"limiter":{"ceilingDbtp":9}})");
    run.afterOperation (group, 10);
    run.record ("invalid nested value rejects whole edit", projectJson (run) == snapshot);

    run.callDawTool ("set_loop", R"({"enabled":true,"startTick":480,"endTick":1920})");
    run.afterOperation (group, 11);
    {
        const auto& transport = run.main.getTransport();
        run.record ("AI loop reaches actual transport",
                    transport.loopEnabled.load() && transport.loopStartTick.load() == 480 && transport.loopEndTick.load() == 1920);
    }

    run.callDawTool ("manage_markers", R"({"action":"add","tick":960,"name":"Verse"})");
    run.afterOperation (group, 12);
    {
        const auto& markers = song (run).getActiveMarkersConst();
        run.record ("AI creates current-tab markers", markers.size() == 1 && markers[0].name == "Verse");
    }

    run.callDawTool ("set_automation", R"({"trackId":"1","param":"volume","action":"replace",)"
                                       R"("points":[{"tick":0,"value":0.2},{"tick":960,"value":0.8}]})");
    run.afterOperation (group, 13);
    {
        const auto* track = firstTrack (run);
        run.record ("AI writes interpolated mixer automation",
                    track != nullptr && ! track->automationLanes.empty() && track->automationLanes[0].points.size() == 2
                        && std::abs (track->automationLanes[0].valueAt (480, -1.0f) - 0.5f) < 1.0e-4f);
    }

    run.callDawTool ("set_automation", R"({"trackId":"1","param":"volume","action":"merge","points":[{"tick":960,"value":0.6}]})");
    run.afterOperation (group, 14);
    {
        const auto* track = firstTrack (run);
        run.record ("automation merge updates matching tick",
                    track != nullptr && ! track->automationLanes.empty() && track->automationLanes[0].points.size() == 2
                        && track->automationLanes[0].points[1].value == 0.6f);
    }

    run.callDawTool ("configure_track", R"({"trackId":"1","midiChannel":3,"midiExpression":80,"automationRead":false})");
    run.afterOperation (group, 15);
    {
        const auto* track = firstTrack (run);
        run.record ("AI MIDI and automation config reaches track",
                    track != nullptr && track->instrument.midiChannel == 3 && track->midiExpression == 80 && ! track->automationRead);
    }

    run.callDawTool ("configure_editor", R"({"trackId":"1","clipId":"1","snapGridTicks":120,"rangeStartTick":0,)"
                                         R"("rangeEndTick":960,"stepTicks":240,"editTool":"split"})");
    run.afterOperation (group, 16);
    {
        auto& main = run.main;
        run.record ("AI selection range snap step and edit tool reach editor",
                    main.getSelectedTrack() == 0 && main.getSelectedClip() == 0 && main.rangeSelectionEndTick == 960
                        && song (run).snapGridTicks == 120 && main.getStepInput().stepLength == 240
                        && main.getEditTool() == 1);
    }

    run.callDawTool ("get_daw_state", R"({"scope":"notes","trackId":"1","clipId":"1","limit":1})");
    run.afterOperation (group, 17);
    {
        const auto joined = run.collectedMessages().joinIntoString (" ");
        const auto* note = clipNote (run, 0);
        run.record ("AI note discovery returns stable ID and pagination",
                    joined.contains ("nextOffset") && note != nullptr && note->id.isNotEmpty() && joined.contains (note->id));
    }

    const auto rememberedTrackId = firstTrack (run) != nullptr ? firstTrack (run)->id : juce::String();
    const auto rememberedClipId = firstClip (run) != nullptr ? firstClip (run)->id : juce::String();
    const auto rememberedNoteId = clipNote (run, 0) != nullptr ? clipNote (run, 0)->id : juce::String();
    run.callDawTool ("edit_drums", R"({"trackId":"1","numSteps":16,"rows":[)"
                                   R"({"pitch":36,"steps":[{"step":1,"velocity":90},{"step":9}]},)"
                                   R"({"pitch":38,"steps":[{"step":5},{"step":13}]}]})");
    run.afterOperation (group, 18);
    {
        const auto* track = firstTrack (run);
        run.record ("AI drum pattern generates playable notes without replacing existing music",
                    track != nullptr && track->hasDrumPattern && track->drumPattern.rows.size() == 2 && track->clips.size() == 2
                        && track->clips[1].notes.size() == 4 && track->clips[0].id == rememberedClipId);
    }

    snapshot = projectJson (run);
    run.callDawTool ("edit_drums", R"({"trackId":"1","numSteps":16,"rows":[{"pitch":36,"steps":[{"step":17}]}]})");
    run.afterOperation (group, 19);
    run.record ("invalid drum step is atomic", projectJson (run) == snapshot);

    run.callDawTool ("manage_tracks", R"({"action":"duplicate","trackId":"1","name":"Piano copy"})");
    run.afterOperation (group, 20);
    {
        const auto& tracks = song (run).tracks;
        bool fresh = tracks.size() == 2;
        if (fresh)
        {
            const auto& copy = tracks[1];
            fresh = copy.id != rememberedTrackId && ! copy.clips.empty() && copy.clips[0].id != rememberedClipId
                    && ! copy.clips[0].notes.empty() && copy.clips[0].notes[0].id != rememberedNoteId;
        }
        run.record ("AI duplicate regenerates track clip note IDs", fresh);
    }

    run.callDawTool ("manage_tracks", R"({"action":"reorder","trackId":"2","position":1})");
    run.afterOperation (group, 21);
    {
        const auto& p = song (run);
        run.record ("AI reorder changes tab order without moving global tracks",
                    ! p.tabs.empty() && ! p.tabs[0].trackIndices.empty() && p.tabs[0].trackIndices[0] == 1
                        && ! p.tracks.empty() && p.tracks[0].id == rememberedTrackId);
    }

    const auto rememberedTabId = song (run).tabs.empty() ? juce::String() : song (run).tabs[0].id;
    run.callDawTool ("manage_tabs", R"({"action":"create","name":"Other"})");
    run.afterOperation (group, 22);
    run.record ("AI new tab is active and empty", song (run).tabs.size() == 2 && song (run).activeTabIndex == 1
                                                      && song (run).getActiveTabTrackIndices().empty());

    snapshot = projectJson (run);
    run.callDawTool ("configure_track", R"({"trackId":"1","midiChannel":9})");
    run.afterOperation (group, 23);
    run.record ("empty tab never falls back to another song", projectJson (run) == snapshot);

    run.panel.executeDawOperationTool ("manage_tabs", objectOf ({ { "action", "switch" }, { "tabId", rememberedTabId } }));
    run.afterOperation (group, 24);
    run.record ("AI tab switch updates request target",
                song (run).activeTabIndex == 0 && run.panel.requestSongTabId == rememberedTabId);
    run.waitForProcessorIdle();

    run.panel.executeDawOperationTool ("manage_tabs", objectOf ({ { "action", "duplicate" }, { "tabId", rememberedTabId } }));
    run.waitForProcessorIdle();
    run.afterOperation (group, 25);
    {
        const auto& p = song (run);
        run.record ("AI tab duplicate copies separate music", p.tabs.size() == 3 && p.activeTabIndex == 2
                                                                  && p.tabs[2].trackIndices.size() == 2 && p.tracks.size() == 4);
    }

    MusicProject reloaded;
    const bool read = reloaded.loadFromJsonText (projectJson (run));
    run.afterOperation (group, 26);
    {
        const auto& r = std::as_const (reloaded);
        run.record ("DAW edits survive save/reload", read && r.masterLimiter.ceilingDbtp == -2.0f && ! r.tracks.empty()
                                                         && r.tracks[0].delay.timeMs == 375.0f && r.tabs.size() == 3);
    }
    return true;
}

//==============================================================================
bool AIPanelComponent::runDAWControlSmoke (MainComponent& main, juce::File outputFolder)
{
    return runDAWControlSmoke (main, outputFolder, DawControlSmokeHooks {});
}

bool AIPanelComponent::runDAWControlSmoke (MainComponent& main, juce::File outputFolder, const DawControlSmokeHooks& hooks)
{
    auto* panel = main.getAiPanel();
    if (panel == nullptr)
        return false;

    DawSmokeRun run (main, *panel, outputFolder, hooks);
    outputFolder.createDirectory();
    run.waitForProcessorIdle();
    run.record ("initial processor lifecycle completed", ! main.isRebuildPending());
    main.getProject().clear();

    if (! runDawProjectEditChecks (run))
        return false;
    runDawSchemaAndParameterChecks (run);
    runDawWorkspaceChecks (run);
    runDawAgentAccessChecks (run);
    runDawBatchAndLabelChecks (run);

    outputFolder.createDirectory();
    run.rewriteReport();
    std::cout << run.lines.joinIntoString ("\n") << std::endl;
    return run.allPassed;
}
