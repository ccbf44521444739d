#include "selftest/ReleaseQualityImportChecks.h"

#include "ai/service/apply/SuggestionApplier.h"
#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/ReleaseQualityTenTrackChecks.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/TestInstruments.h"

#include <memory>

namespace
{
using SoundInstrument = PluginSoundSmoke::SoundInstrument;

const juce::String soundTrackPrefix = "performance-";
const juce::String soundTrackId = soundTrackPrefix + "0";

MidiClip fixtureClip()
{
    const auto track = makeReleaseQualityFixtureTrack();
    return track.clips[0];
}

int findTrack (const MusicProject& song, const juce::String& id)
{
    for (size_t i = 0; i < song.tracks.size(); ++i)
        if (song.tracks[i].id == id)
            return (int) i;
    return -1;
}

// The sound instrument the engine runs for the track with this id now (a rebuild may have moved or
// replaced it), or null.
SoundInstrument* liveSoundInstrument (MainComponent& editor, const juce::String& trackId)
{
    auto& engine = editor.getAudioEngine();
    for (int i = 0; i < engine.getNumTrackProcessors(); ++i)
        if (auto* processor = engine.getTrackProcessor (i); processor != nullptr && processor->trackId == trackId)
            return selfTestInstrumentOf<SoundInstrument> (processor);
    return nullptr;
}

Track makeGeneratedTrack (const juce::String& id)
{
    Track track;
    track.id = id;
    track.name = "Generated fixture";
    track.clips = std::vector<MidiClip> { fixtureClip() };
    return track;
}

juce::String jsonTextOf (const Track& track)
{
    return juce::JSON::toString (track.toVar());
}

// The agent's sound edit reaches the live instrument; a saved preset restores into it.
void checkAgentSoundEdits (MainComponent& editor, bool& verdict, const ReleaseQualityImportOptions& options)
{
    auto& song = editor.getProject();
    if (liveSoundInstrument (editor, soundTrackId) == nullptr)
        makeReleaseQualitySoundTracks (editor, 1);

    auto* const kept = liveSoundInstrument (editor, soundTrackId);
    const int readsBefore = kept != nullptr ? kept->stateCaptures : 0;
    // The kept instance, while the engine still runs it for the track: not a reloaded one.
    const auto sameInstance = [&editor, kept]
    {
        auto* live = liveSoundInstrument (editor, soundTrackId);
        return live != nullptr && live == kept ? live : nullptr;
    };
    const auto programName = [&song]
    {
        const int index = findTrack (song, soundTrackId);
        return index < 0 ? juce::String() : std::as_const (song).tracks[(size_t) index].instrument.pluginProgramName;
    };

    AISuggestion suggestion;
    suggestion.action = "UPDATE_TRACK";
    auto* details = new juce::DynamicObject();
    details->setProperty ("pluginProgramName", options.agentProgramName);
    suggestion.details = juce::var (details);
    suggestion.trackId = soundTrackId;
    const auto result = SuggestionApplier::applySuggestions (SuggestionApplyContext(), song, { suggestion });
    printSmokeCheck ("external agent UPDATE_TRACK accepts sound edit", result.applied == 1, verdict);

    editor.projectChanged (false);
    const auto* afterRefresh = sameInstance();
    printSmokeCheck ("pending agent sound survives edit notification",
                     programName() == "Bright Piano" && afterRefresh != nullptr && afterRefresh->stateCaptures == readsBefore, verdict);
    printSmokeCheck ("agent sound processor rebuild completes", waitForQuickRebuild (editor), verdict);
    const auto* afterRebuild = sameInstance();
    printSmokeCheck ("same-plugin model edit reaches live sound selector",
                     afterRebuild != nullptr && afterRebuild->sound->getIndex() == 1 && programName() == "Bright Piano", verdict);

    // The preset holds "Bright Piano"; the instance is on "Warm Piano" when it comes back.
    editor.capturePluginStatesIntoProject();
    const int track = findTrack (song, soundTrackId);
    const auto preset = track >= 0 ? std::as_const (song).tracks[(size_t) track].instrument : MusicInstrument();
    if (auto* live = sameInstance())
        *live->sound = 0;
    editor.capturePluginStatesIntoProject();
    editor.changeTrackInstrument (track, preset);
    printSmokeCheck ("saved preset processor rebuild completes", waitForQuickRebuild (editor), verdict);
    const auto* restored = sameInstance();
    const int trackNow = findTrack (song, soundTrackId);
    printSmokeCheck ("saved preset restores into an existing instance",
                     restored != nullptr && restored->sound->getIndex() == 1 && trackNow >= 0
                         && ! std::as_const (song).tracks[(size_t) trackNow].instrument.pendingStateRestore,
                     verdict);
}

// A generated song enters an empty active tab directly, and new tabs on import, leaving the
// song's own tracks and tabs alone.
void checkGeneratedImports (MainComponent& editor, bool& verdict, const ReleaseQualityImportOptions& options)
{
    auto& song = editor.getProject();
    editor.stopPlayback();
    song.tracks = std::vector<Track> { makeReleaseQualityFixtureTrack() };
    song.tabs.clear();
    song.normaliseTabs();
    editor.projectChanged (false);
    printSmokeCheck ("generated import fixture rebuild completes", waitForQuickRebuild (editor), verdict);

    const std::vector<Track> keptTracks (std::as_const (song).tracks.begin(), std::as_const (song).tracks.end());
    const auto keptTabs = song.tabs;
    const int n = (int) keptTracks.size();
    const int g = (int) keptTabs.size();

    MusicProject candidate;
    candidate.tracks = std::vector<Track> { makeGeneratedTrack ("new-tab-fixture"), makeGeneratedTrack ("new-tab-fixture-2") };
    candidate.normaliseTabs();

    ProjectTab target;
    target.id = "empty-generated-target";
    target.name = "Empty target";
    target.trackIndices = options.targetTabTracks;
    song.tabs.push_back (target);
    const auto tabsBefore = song.tabs.size();
    editor.setActiveTab ((int) song.tabs.size() - 1);
    const bool applied = editor.applyAiCandidate (candidate, true);
    printSmokeCheck ("generated song applies directly into an empty active tab",
                     applied && song.tabs.size() == tabsBefore && song.getActiveTabTrackIndices().size() == 2, verdict);
    printSmokeCheck ("empty-tab generated import processor rebuild completes", waitForQuickRebuild (editor), verdict);

    MusicProject fresh;
    fresh.tracks = keptTracks;
    fresh.tabs = keptTabs;
    fresh.activeTabIndex = 0;
    song = fresh;
    editor.projectChanged (false);
    printSmokeCheck ("generated import fixture resets after empty-tab apply", waitForQuickRebuild (editor), verdict);

    editor.previewGeneratedProject (candidate, "new-tab-fixture");
    printSmokeCheck ("candidate audition starts without a device", editor.isPreviewActive(), verdict);

    const auto shows = [&song] (std::vector<int> indices) { return song.getActiveTabTrackIndices() == indices; };

    editor.importProjectIntoNewTab (candidate, "Generated fixture", true);
    printSmokeCheck ("generated import processor rebuild completes", waitForQuickRebuild (editor), verdict);
    printSmokeCheck ("generated import stops audition", ! editor.isPreviewActive(), verdict);
    printSmokeCheck ("generated import creates and activates a new tab",
                     (int) song.tabs.size() == g + 1 && song.activeTabIndex == g, verdict);
    printSmokeCheck ("generated tab contains only the generated tracks", shows ({ n, n + 1 }), verdict);

    bool preserved = (int) song.tracks.size() == n + 2;
    for (int i = 0; preserved && i < n; ++i)
        preserved = jsonTextOf (std::as_const (song).tracks[(size_t) i]) == jsonTextOf (keptTracks[(size_t) i]);
    for (int i = 0; preserved && i < g; ++i)
        preserved = song.tabs[(size_t) i].id == keptTabs[(size_t) i].id
                    && song.tabs[(size_t) i].trackIndices == keptTabs[(size_t) i].trackIndices;
    printSmokeCheck ("generated import preserves original tabs and notes", preserved, verdict);

    editor.importProjectIntoNewTab (candidate, "Generated fixture", true);
    printSmokeCheck ("repeated generated import processor rebuild completes", waitForQuickRebuild (editor), verdict);
    printSmokeCheck ("the same candidate can create another new tab",
                     (int) song.tabs.size() == g + 2 && song.activeTabIndex == g + 1 && shows ({ n + 2, n + 3 }), verdict);
}
} // namespace

void runReleaseQualityImportChecks (MainComponent& editor, bool& verdict, const ReleaseQualityImportOptions& options)
{
    checkAgentSoundEdits (editor, verdict, options);
    checkGeneratedImports (editor, verdict, options);
}
