#pragma once

#include "ai/service/AISuggestion.h"
#include "model/RecentInstrumentStore.h"

#include <functional>
#include <map>
#include <vector>

class MusicProject;
class InstrumentTemplateStore;
class VstCollectionStore;
struct Track;

// Options of one apply call; the caller builds one per call.
struct SuggestionApplyContext
{
    InstrumentTemplateStore* instrumentTemplates = nullptr; // not owned, may be null
    VstCollectionStore* vstCollections = nullptr;           // not owned, may be null
    std::vector<RecentInstrument> recentInstruments;        // favourites and recents, most recent first
    bool reuseTracksByRole = true;          // ADD_TRACK may take an unused track of the same role
    bool replaceReusedTrackContent = false; // a reused track loses its clips; controllers re-anchored

    void setInstrumentTemplates (InstrumentTemplateStore* store) { instrumentTemplates = store; }
    void setVstCollections (VstCollectionStore* store) { vstCollections = store; }
    void setRecentInstruments (std::vector<RecentInstrument> list) { recentInstruments = std::move (list); }
};

// Every suggestion of a list is counted exactly once: applied + skipped == list size.
struct SuggestionApplyResult
{
    int applied = 0;
    int skipped = 0;
};

// Applies a model's suggestions to a project in one synchronous pass, in list order. Edits the
// project in place and records no undo: callers open MusicProject::beginUndoableEdit first (with
// a name containing "AI"), and save or notify afterwards. Runs on the caller's thread; the project
// must not be touched by another thread during the call. Never throws.
//
// Resolvers answer with positions: a track index into project.tracks or a clip index into a
// track's clips, -1 for none. Positions stay valid until the list changes.
class SuggestionApplier
{
public:
    using IdMap = std::map<juce::String, juce::String>;

    static SuggestionApplyResult applySuggestions (const SuggestionApplyContext& context, MusicProject& project,
                                                   const std::vector<AISuggestion>& suggestions);

    // ---- reference resolution
    static int findTrackByReference (const MusicProject& project, const juce::String& text);
    static int findClipByReference (const Track& track, const juce::String& text);
    static int findTrackByRole (const MusicProject& project, const juce::String& text);
    static int resolveTrack (const MusicProject& project, const AISuggestion& suggestion);
    static int pickDefaultTrack (const MusicProject& project);
    static int resolveMappedTrack (MusicProject& project, const AISuggestion& suggestion, bool createIfMissing,
                                   const IdMap& trackIdMap);
    static int resolveOrCreateTrack (MusicProject& project, const AISuggestion& suggestion, bool createIfMissing);
    static int resolveClip (MusicProject& project, int trackIndex, const AISuggestion& suggestion, bool createIfMissing);
    static int findClipById (const Track& track, const juce::String& clipId);
    static Track makeDefaultTrack (const MusicProject& project);
    static juce::String getTrimmedDetail (const juce::var& details, const juce::String& key);
    static juce::StringArray toStringList (const juce::var& value);

    // ---- track and instrument actions
    static void applyAddTrack (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyUpdateTrack (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetActiveTracks (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyDeleteTrack (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyClearTrack (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void normaliseTrackInstrument (Track& track);
    static int defaultGmProgramForRole (const juce::String& role);
    static juce::String nameFromInstrument (const Track& track);
    static bool isGenericTrackName (const juce::String& name);

    // ---- clip and note actions
    static void applyAddClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyAddNotes (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyReplaceNotes (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyDeleteNotes (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyTranspose (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyQuantizeNotes (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyResizeClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyMoveClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySplitClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyMergeClips (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyMuteClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyDeleteClip (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetDrumPattern (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyRenameTrack (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);

    // ---- song and effect actions
    static void applySetTempo (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTimeSignature (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetKeyScale (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterVolume (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTrackVolume (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTrackEq (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTrackCompressor (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTrackReverb (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetTrackDelay (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterEq (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterCompressor (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterLimiter (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterStereo (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applySetMasterSaturation (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);
    static void applyEqDetails (EqSettings& eq, const juce::var& details);
    static void applyCompressorDetails (CompressorSettings& comp, const juce::var& details);

    // ---- debugging and tests
    // Receives the trace lines of passes on the calling thread (none without a sink; they never
    // reach the application log). Pass an empty function to remove it.
    static void setTraceSinkForThisThread (std::function<void (const juce::String&)> sink);
    // Called before each handler of a pass on the calling thread, with the suggestion's action;
    // a throw from it counts as a throwing handler. For tests of the pass's guard.
    static void setHandlerHookForThisThread (std::function<void (const juce::String& action)> hook);

    // Whether a trace sink is set on this thread, and the line to it (for the handlers).
    static bool isTracing();
    static void trace (const juce::String& line);
};
