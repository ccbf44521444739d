#include "selftest/quor/QuorSelfTests.h"

#include "ai/quor/QuorCommandRouter.h"
#include "ai/quor/QuorEditMusic.h"
#include "ai/quor/QuorReduceTracks.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "model/MusicProject.h"
#include "selftest/quor/ScriptedQuorResponders.h"

#include <cmath>
#include <iostream>
#include <utility>

namespace
{
namespace commandCases
{
using namespace QuorChecks;

juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto object = juce::var (new juce::DynamicObject());
    for (const auto& [name, value] : members)
        object.getDynamicObject()->setProperty (name, value);
    return object;
}

ScriptedQuorChoices generic (const juce::String& action, const juce::String& target, const juce::String& bpm = "b137",
                             const juce::String& tempoMode = "exact", bool invalid = false)
{
    return makeScriptedQuorChoices (action, target, "half", invalid, bpm, tempoMode);
}

// Six tracks of eight C major chords in 3/4 at 960 ppq, one raw volume controller each, one tab.
MusicProject makeFixtureSong()
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    song.ppq = 960;
    song.numerator = 3;
    song.denominator = 4;
    const char* const roles[] = { "chords", "bass", "melody", "drums", "pad", "arpeggio" };
    const juce::uint8 volumeBytes[] = { 0xb0, 0x07, 0x5f };
    for (int i = 0; i < 6; ++i)
    {
        Track track;
        track.id = "track-" + juce::String (i);
        track.name = roles[i];
        track.role = roles[i];
        track.instrument.kind = i == 0 ? "vst3" : "builtin_synth";
        track.instrument.pluginId = i == 0 ? "test-plugin-id" : "";
        track.instrument.midiChannel = i == 3 ? 10 : 1;
        MidiClip clip;
        clip.id = "clip-" + juce::String (i);
        clip.startTick = 240;
        clip.lengthTick = 23040;
        clip.sourceMidi = true;
        for (int start = 0; start <= 20160; start += 2880)
            for (const int pitch : { 60, 64, 67 })
            {
                Note note;
                note.id = createProjectId();
                note.pitch = pitch;
                note.startTick = start;
                note.durationTick = 1900;
                clip.notes.push_back (note);
            }
        MidiClipEvent event;
        event.data = MidiEventBytes (volumeBytes, sizeof (volumeBytes));
        clip.midiEvents.push_back (event);
        track.clips.push_back (clip);
        song.tracks.push_back (track);
    }
    song.normaliseTabs();
    return song;
}

const Track& trackAt (const MusicProject& song, size_t i) { return std::as_const (song.tracks)[i]; }
const MidiClip& firstClip (const Track& track) { return std::as_const (track.clips)[0]; }
const Note& firstNote (const Track& track) { return firstClip (track).notes[0]; }
juce::String trackText (const Track& track) { return juce::JSON::toString (track.toVar()); }

const Track* findTrack (const MusicProject& song, const juce::String& id)
{
    for (const auto& track : std::as_const (song.tracks))
        if (track.id == id)
            return &track;
    return nullptr;
}

juce::var callArg (const QuorCommandPlan& plan, size_t call, const char* name)
{
    return call < plan.calls.size() ? plan.calls[call].args.getProperty (name, {}) : juce::var();
}

bool numberIs (const juce::var& value, double expected)
{
    return (value.isInt() || value.isInt64() || value.isDouble()) && (double) value == expected;
}

class CommandRun
{
public:
    explicit CommandRun (const QuorCommandCaseScript& s) : script (s) {}

    bool run()
    {
        song = makeFixtureSong();
        baseline = song.toJsonText();
        juce::Array<juce::var> entries;
        for (const auto& track : std::as_const (song.tracks))
            entries.add (jsonObject ({ { "id", track.id }, { "role", track.role }, { "volume", 0.8 } }));
        state = jsonObject ({ { "currentSong", jsonObject ({ { "tracks", entries }, { "tempo", 120 } }) },
                              { "selectedTrackId", "track-2" },
                              { "recentConversation", juce::Array<juce::var> { jsonObject ({ { "role", "user" }, { "text", text ("音源を変えて。LofiSoundにして") } }) } } });
        SoundChoice fixtureSound;
        fixtureSound.label = "Fixture VST3";
        fixtureSound.tool = "change_vst";
        fixtureSound.args = jsonObject ({ { "pluginName", "fixture-vst3" } });
        sounds = { fixtureSound };

        assignmentRouting();
        compoundRouting();
        assignmentPrompts();
        check (song.toJsonText() == baseline, "planning never mutates project");
        setPrompt (text ("半分にしろって"));
        trackReduction();
        state["currentSong"]["tracks"].getArray()->removeLast();
        check (route (makeScriptedResponderFunction (generic ("reduce_tracks", "all"))).keepCount == 3, "odd count 5 rounds half up to 3");
        refusalsAndTargets();
        volumeAndTempo();
        setPrompt ("Set tempo to 137.5 BPM");
        const auto fractional = route (makeScriptedResponderFunction (generic ("tempo", "all", "b137.5000")));
        check (fractional.error.isEmpty() && fractional.calls.size() == 1 && numberIs (callArg (fractional, 0, "bpm"), 137.5),
               "fractional explicit BPM is retained");
        musicEdits();
        operationsOnEmptyAndScore();
        conversationAndControllers();

        const bool passed = failures == 0;
        std::cout << (passed ? "PASS" : "FAIL") << " Quor command smoke checks=" << checks << " failures=" << failures
                  << " (scripted model responses; no live API)" << std::endl;
        return passed;
    }

private:
    void check (bool passed, const juce::String& label)
    {
        ++checks;
        if (passed)
            return;
        ++failures;
        std::cout << "FAIL Quor command: " << label << std::endl;
    }

    void setPrompt (const juce::String& prompt) { state.getDynamicObject()->setProperty ("latestPrompt", prompt); }

    QuorCommandPlan route (const CommandResponder& responder, const QuorCommands::CancelCheck& cancel = {},
                           const QuorCommands::ControlProvider& controls = {})
    {
        return routeWith (state, sounds, asTransport (responder), cancel, controls);
    }

    static QuorCommandPlan routeWith (const juce::var& s, const std::vector<SoundChoice>& list, const QuorCommands::RequestTransport& transport,
                                      const QuorCommands::CancelCheck& cancel = {}, const QuorCommands::ControlProvider& controls = {})
    {
        return QuorCommands::routeCommand (s, list, transport, cancel, controls, {});
    }

    // Cases 1-4.
    void assignmentRouting()
    {
        for (const char* prompt : { "音源を変えて。LofiSoundにして", "音源割り当てだ" })
        {
            setPrompt (text (prompt));
            bool sawSounds = false, askedIntent = false;
            const auto plan = route (lowConfidenceAssignmentResponder (&sawSounds, &askedIntent));
            check (plan.error.isEmpty() && plan.operation == "assign_sounds" && plan.calls.size() == 6 && sawSounds && askedIntent,
                   "low-confidence Japanese assignment verifies specific intent using sound evidence and history");
        }
        const auto clarified = route (makeScriptedResponderFunction (generic ("clarify", "all")));
        check (clarified.error.isEmpty() && clarified.operation == "assign_sounds", "a mistaken clarify classification gets a focused assignment check");
        const auto missing = route (missingSoundResponder());
        check (missing.operation == "assign_sounds" && missing.error.isNotEmpty() && missing.calls.empty(),
               "a missing named sound is an availability error and never a substituted instrument");
    }

    // Cases 5-7.
    void compoundRouting()
    {
        setPrompt (text ("テンポを137にして、音量を半分にして、VST音源も割り当てて"));
        const auto compound = makeScriptedResponderFunction (generic ("multiple", "all"));
        const auto first = route (compound);
        check (first.error.isEmpty() && first.calls.size() == 1 && first.calls[0].tool == "set_tempo"
                   && first.plannedOperations == juce::StringArray { "volume", "assign_sounds" },
               "compound request plans its first operation and retains the rest for fresh observation");
        check (route (compound, alwaysCancelled()).error.isNotEmpty(), "compound planning respects cancellation before any operation");
        const auto composition = route (compoundAsCompositionResponder());
        check (composition.error.isEmpty() && composition.operation == "compose" && composition.plannedOperations.isEmpty()
                   && composition.calls.empty(),
               "composition parameters are not replayed as independent edits");
    }

    // Cases 8-15.
    void assignmentPrompts()
    {
        for (const char* prompt : { "VST音源を適用できるか？", "音源を適用して。", "音源を適用して。VST３のやつを", "各トラックに音源を割り当てて" })
        {
            setPrompt (text (prompt));
            const auto plan = route (makeScriptedResponderFunction (generic ("assign_sounds", "all")));
            check (plan.error.isEmpty() && plan.operation == "assign_sounds" && plan.calls.size() == 6, "assignment emits a command for every track");
            check (plan.calls.empty() || (plan.calls[0].tool == "change_vst" && callArg (plan, 0, "pluginName").toString() == "fixture-vst3"),
                   "only observed VST identifiers reach executor");
        }
    }

    // Cases 17-24.
    void trackReduction()
    {
        const auto plan = route (makeScriptedResponderFunction (generic ("reduce_tracks", "all")));
        check (plan.error.isEmpty() && plan.keepCount == 3 && plan.calls.empty(), "half means 6 to 3, never composition");

        reduced.copyFrom (song);
        removed = selectTracksToRemove (reduced, plan.keepCount);
        const bool done = QuorCommands::applyReduceTracks (reduced, removed);
        check (done && reduced.getActiveTabTrackIndices().size() == 3, "reduction changes actual track count");
        for (const auto& track : std::as_const (reduced.tracks))
        {
            const auto* original = findTrack (song, track.id);
            check (original != nullptr && trackText (*original) == trackText (track),
                   "retained track bytes including MIDI and instrument unchanged");
        }
        check (! QuorCommands::applyReduceTracks (reduced, { "outside-tab" }), "absent target rejected");
        const auto firstId = reduced.tracks.size() > 0 ? trackAt (reduced, 0).id : juce::String();
        check (! QuorCommands::applyReduceTracks (reduced, { firstId, firstId }), "duplicate deletion rejected");

        shared.copyFrom (song);
        auto otherTab = shared.tabs.front();
        otherTab.id = "other-tab";
        shared.tabs.push_back (otherTab);
        const bool sharedDone = QuorCommands::applyReduceTracks (shared, removed);
        check (sharedDone && shared.tracks.size() == 6 && shared.tabs.size() == 2 && shared.tabs[1].trackIndices.size() == 6
                   && shared.tabs[0].trackIndices.size() == 3,
               "shared tracks remain intact in other tab");
    }

    // Cases 26-32.
    void refusalsAndTargets()
    {
        const auto assign = makeScriptedResponderFunction (generic ("assign_sounds", "all"));
        check (routeWith (state, {}, asTransport (assign)).error.isNotEmpty(), "no plugins does not silently fall back");
        check (route (makeScriptedResponderFunction (generic ("assign_sounds", "none"))).error.isNotEmpty(), "unknown track rejected");
        check (route (makeScriptedResponderFunction (generic ("compose", "all", "b137", "exact", true))).error.isNotEmpty(),
               "malformed model choice never defaults to generation");
        check (route (makeScriptedResponderFunction (generic ("compose", "all")), alwaysCancelled()).error.isNotEmpty(),
               "cancellation stops planning");
        check (routeWith (state, sounds, emptyAnswerResponder()).error.isNotEmpty(), "missing answers rejected");

        const auto selected = route (makeScriptedResponderFunction (generic ("assign_sounds", script.selectedTarget)));
        check (selected.error.isEmpty() && selected.calls.size() == 1 && callArg (selected, 0, "trackId").toString() == "track-2",
               "selected track exact ID");
        const auto matching = route (matchingTargetsResponder (state["currentSong"]["tracks"].size()));
        check (matching.error.isEmpty() && matching.calls.size() == 2 && callArg (matching, 0, "trackId").toString() == "track-0"
                   && callArg (matching, 1, "trackId").toString() == "track-2",
               "multiple target assignment does not modify unrelated tracks");
    }

    // Cases 33-39.
    void volumeAndTempo()
    {
        check (route (makeScriptedResponderFunction (generic ("volume", "none"))).error.isNotEmpty(),
               "an absent volume target cannot silently change every track");
        const auto halved = route (makeScriptedResponderFunction (generic ("volume", "all")));
        const auto volume = callArg (halved, 0, "volume");
        check (halved.error.isEmpty() && ! halved.calls.empty() && (volume.isInt() || volume.isInt64() || volume.isDouble())
                   && std::abs ((double) volume - 0.4) <= 0.001,
               "volume halving is independent of track count");

        const auto tempo = [this] (const char* bpm, const char* mode)
        {
            return route (makeScriptedResponderFunction (generic ("tempo", "all", bpm, mode)));
        };
        const auto free = tempo ("b96", "free");
        check (free.error.isEmpty() && free.note.isNotEmpty() && ! free.calls.empty() && numberIs (callArg (free, 0, "bpm"), 96),
               "an unspecified tempo change uses the tempo Quor chose");
        const auto unchanged = tempo ("b120", "free");
        check (unchanged.error.isNotEmpty() && unchanged.calls.empty(), "a rejected unchanged tempo never becomes a host-invented value");
        const auto faster = tempo ("b150", "faster");
        check (faster.error.isEmpty() && ! faster.calls.empty() && numberIs (callArg (faster, 0, "bpm"), 150),
               "faster uses the faster tempo Quor chose");
        const auto slower = tempo ("b100", "faster");
        check (slower.error.isNotEmpty() && slower.calls.empty(), "faster rejects a slower candidate without inventing another BPM");
        const auto exact = tempo ("b137", "exact");
        check (exact.error.isEmpty() && ! exact.calls.empty() && numberIs (callArg (exact, 0, "bpm"), 137), "exact BPM passed to command");
    }

    // Cases 41-49.
    void musicEdits()
    {
        auto plan = route (makeScriptedResponderFunction (generic ("edit_music", "all")));
        check (plan.error.isEmpty() && plan.orchestral && plan.harmony, "compound orchestral and harmonic edit");

        const auto& fixtureChords = trackAt (song, 0);
        edited.copyFrom (song);
        const int end = edited.getContentEndTick();
        const int changed = QuorCommands::applyEditMusic (edited, plan);
        check (changed > 0 && edited.getContentEndTick() == end, "in-place arrangement retains duration and PPQ");
        const bool hasTracks = edited.tracks.size() >= 3;
        check (hasTracks && trackAt (edited, 0).instrument.pluginId == "test-plugin-id", "arrangement preserves assigned VST");
        check (hasTracks && firstClip (trackAt (edited, 0)).notes.size() > firstClip (fixtureChords).notes.size(),
               "harmony adds real sevenths and ninths");
        const auto& editedEvents = firstClip (trackAt (edited, 0)).midiEvents;
        check (hasTracks && editedEvents.size() > 0 && editedEvents[0].data == firstClip (fixtureChords).midiEvents[0].data,
               "source MIDI controller bytes preserved");
        check (hasTracks && firstNote (trackAt (edited, 2)).pitch == firstNote (trackAt (song, 2)).pitch, "melody pitch preserved");
        check (hasTracks && firstNote (trackAt (edited, 1)).pitch <= 55, "orchestral bass moved to playable contrabass register");

        auto orchestralOnly = plan;
        orchestralOnly.harmony = false;
        orchestrated.copyFrom (song);
        QuorCommands::applyEditMusic (orchestrated, orchestralOnly);
        check (firstNote (trackAt (orchestrated, 0)).durationTick != firstNote (fixtureChords).durationTick,
               "orchestration changes articulation, not just labels");

        sharedEdit.copyFrom (song);
        auto tab = sharedEdit.tabs.front();
        tab.id = "shared-edit-tab";
        sharedEdit.tabs.push_back (tab);
        const auto before = sharedEdit.toJsonText();
        const int sharedChanges = QuorCommands::applyEditMusic (sharedEdit, plan);
        check (sharedChanges == 0 && sharedEdit.toJsonText() == before, "tab-local music edits cannot alter another tab through shared tracks");
    }

    // Cases 50-55.
    void operationsOnEmptyAndScore()
    {
        check (route (malformedProbabilityResponder()).error.isNotEmpty(), "invalid probability data cannot authorize destructive actions");
        check (route (uncertainReductionResponder()).error.isNotEmpty(), "uncertain routing refuses execution");

        const auto empty = jsonObject ({ { "currentSong", jsonObject ({ { "tracks", juce::Array<juce::var>() } }) } });
        const auto onEmpty = [&] (const char* action)
        {
            return routeWith (empty, sounds, asTransport (makeScriptedResponderFunction (generic (action, "all"))));
        };
        check (onEmpty ("assign_sounds").error.isNotEmpty(), "empty tab assignment cannot compose");
        check (onEmpty ("compose").operation == "compose", "new composition remains available");
        check (onEmpty ("compose_score").operation == "compose_score", "score-first composition is routable");

        const auto showScore = makeScriptedResponderFunction (generic ("show_score", "all"));
        const auto shown = route (showScore);
        bool again = false;
        if (shown.operation == "show_score")
            again = route (showScore).calls.empty();
        check (shown.operation == "show_score" && again, "showing the score never edits the song");
    }

    // Cases 56-61.
    void conversationAndControllers()
    {
        std::vector<ChatTurn> turns;
        const auto firstText = juce::String::repeatedString ("context ", 300) + "requested Piano sustain pedal";
        for (int k = 0; k < 20; ++k)
            turns.push_back ({ k % 2 == 0 ? "user" : "assistant", k == 0 ? firstText : "turn " + juce::String (k) });
        turns.push_back ({ "reasoning", "private reasoning" });
        const auto conversation = turnsToJsonArray (turns);
        check (conversation.isArray() && conversation.size() == 20 && conversation[0]["text"].toString() == firstText,
               "conversation retains older targets and full turn text without the old 12-turn/2000-character cut");

        state.getDynamicObject()->setProperty ("recentConversation", conversation);
        setPrompt (text ("サステインペダルを割り当て"));
        const auto pedal = route (sustainPedalResponder (127, false));
        const auto depth = callArg (pedal, 0, "depth");
        check (pedal.error.isEmpty() && pedal.calls.size() == 1 && pedal.calls[0].tool == "edit_controller"
                   && callArg (pedal, 0, "lane").toString() == "cc64" && callArg (pedal, 0, "trackId").toString() == "track-0"
                   && (depth.isInt() || depth.isInt64()) && (int) depth == 127,
               "natural sustain request maps to MIDI CC64 on the resolved track, never a sound or VST knob");
        const auto halfPedal = route (sustainPedalResponder (64, false));
        check (halfPedal.error.isEmpty() && ! halfPedal.calls.empty() && (int) callArg (halfPedal, 0, "depth") == 64,
               "controller correction can use the previous lane and target with exact half-pedal depth");
        const auto curve = route (sustainPedalResponder (127, true));
        check (curve.error.isNotEmpty() && curve.calls.empty(), "unsupported curve never becomes an unrequested whole-track edit");

        std::vector<QuorCommands::Control> controls;
        for (int l = 0; l < 300; ++l)
            controls.push_back ({ "Piano volume = " + juce::String (l),
                                  { { "configure_track", jsonObject ({ { "trackId", "track-0" }, { "volume", l / 300.0 } }) } } });
        const auto provider = fixedControlsProvider (controls);
        bool underLimit = true, sawPlanned = false, sawCategory = false;
        const auto hierarchy = route (dawControlHierarchyResponder (&underLimit, &sawPlanned, &sawCategory), {}, provider);
        check (hierarchy.error.isEmpty() && hierarchy.calls.size() == 1 && underLimit && sawPlanned && sawCategory,
               "dependent control hierarchy carries category, complete history and previous selections to each question");
        const auto timedOut = route (groupTimeoutResponder(), {}, provider);
        check (timedOut.error == "Quor request timed out." && timedOut.calls.empty(),
               "hierarchy preserves the actual HTTP/network failure instead of reporting missing group");
    }

    const QuorCommandCaseScript& script;
    int checks = 0;
    int failures = 0;
    MusicProject song, reduced, shared, edited, orchestrated, sharedEdit;
    juce::String baseline;
    juce::StringArray removed;
    juce::var state;
    std::vector<SoundChoice> sounds;
};
} // namespace commandCases
} // namespace

bool runQuorCommandCases (const QuorCommandCaseScript& script)
{
    return commandCases::CommandRun (script).run();
}
