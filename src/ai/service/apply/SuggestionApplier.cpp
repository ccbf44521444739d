#include "ai/service/apply/ApplyDetails.h"

#include <algorithm>
#include <set>

// The one pass over a suggestion list: reference bookkeeping, dispatch, reuse of tracks by role
// and the re-anchoring of a reused track's controller gestures.

namespace
{
thread_local std::function<void (const juce::String&)> applierTraceSink;
thread_local std::function<void (const juce::String&)> applierHandlerHook;

using Handler = void (*) (const SuggestionApplyContext&, MusicProject&, const AISuggestion&);

enum class PostStep
{
    none,
    registerTrack,
    clear,
    registerClip,
    current
};

struct ActionRow
{
    bool takesTrack = false;
    bool takesClip = false;
    PostStep post = PostStep::none;
    Handler handler = nullptr; // null: no edit of its own
};

using SA = SuggestionApplier;

const std::map<juce::String, ActionRow>& actionTable()
{
    static const std::map<juce::String, ActionRow> table {
        { "SET_TEMPO",             { false, false, PostStep::none, &SA::applySetTempo } },
        { "SET_TIME_SIGNATURE",    { false, false, PostStep::none, &SA::applySetTimeSignature } },
        { "ADD_TRACK",             { false, false, PostStep::registerTrack, &SA::applyAddTrack } },
        { "DELETE_TRACK",          { true,  false, PostStep::clear, &SA::applyDeleteTrack } },
        { "REMOVE_TRACK",          { false, false, PostStep::none, &SA::applyDeleteTrack } },
        { "CLEAR_TRACK",           { true,  false, PostStep::clear, &SA::applyClearTrack } },
        { "UPDATE_TRACK",          { true,  false, PostStep::current, &SA::applyUpdateTrack } },
        { "SET_TRACK_STATE",       { true,  false, PostStep::current, &SA::applyUpdateTrack } },
        { "SET_ACTIVE_TRACKS",     { false, false, PostStep::none, &SA::applySetActiveTracks } },
        { "MUTE_UNUSED_TRACKS",    { false, false, PostStep::none, &SA::applySetActiveTracks } },
        { "SET_RECORD_TARGET",     { true,  false, PostStep::current, nullptr } },
        { "SELECT_TRACK",          { true,  false, PostStep::current, nullptr } },
        { "SET_TRACK_VOLUME",      { true,  false, PostStep::current, &SA::applySetTrackVolume } },
        { "ADD_CLIP",              { true,  false, PostStep::registerClip, &SA::applyAddClip } },
        { "ADD_NOTES",             { true,  true,  PostStep::current, &SA::applyAddNotes } },
        { "REPLACE_NOTES",         { true,  true,  PostStep::current, &SA::applyReplaceNotes } },
        { "DELETE_NOTES",          { true,  true,  PostStep::current, &SA::applyDeleteNotes } },
        { "TRANSPOSE",             { true,  true,  PostStep::current, &SA::applyTranspose } },
        { "SET_TRACK_EQ",          { false, false, PostStep::none, &SA::applySetTrackEq } },
        { "SET_TRACK_COMPRESSOR",  { false, false, PostStep::none, &SA::applySetTrackCompressor } },
        { "SET_TRACK_REVERB",      { true,  false, PostStep::none, &SA::applySetTrackReverb } },
        { "SET_TRACK_DELAY",       { true,  false, PostStep::none, &SA::applySetTrackDelay } },
        { "SET_MASTER_EQ",         { false, false, PostStep::none, &SA::applySetMasterEq } },
        { "SET_MASTER_COMPRESSOR", { false, false, PostStep::none, &SA::applySetMasterCompressor } },
        { "SET_MASTER_LIMITER",    { false, false, PostStep::none, &SA::applySetMasterLimiter } },
        { "SET_MASTER_STEREO",     { false, false, PostStep::none, &SA::applySetMasterStereo } },
        { "SET_MASTER_SATURATION", { false, false, PostStep::none, &SA::applySetMasterSaturation } },
        { "SET_MASTER_VOLUME",     { false, false, PostStep::none, &SA::applySetMasterVolume } },
        { "SPLIT_CLIP",            { false, false, PostStep::none, &SA::applySplitClip } },
        { "MERGE_CLIPS",           { false, false, PostStep::none, &SA::applyMergeClips } },
        { "MOVE_CLIP",             { false, false, PostStep::none, &SA::applyMoveClip } },
        { "MUTE_CLIP",             { false, false, PostStep::none, &SA::applyMuteClip } },
        { "RENAME_TRACK",          { false, false, PostStep::none, &SA::applyRenameTrack } },
        { "DELETE_CLIP",           { false, false, PostStep::none, &SA::applyDeleteClip } },
        { "REMOVE_CLIP",           { false, false, PostStep::none, &SA::applyDeleteClip } },
        { "QUANTIZE_NOTES",        { true,  true,  PostStep::none, &SA::applyQuantizeNotes } },
        { "SET_DRUM_PATTERN",      { true,  false, PostStep::none, &SA::applySetDrumPattern } },
        { "RESIZE_CLIP",           { true,  true,  PostStep::none, &SA::applyResizeClip } },
        { "SET_KEY_SCALE",         { false, false, PostStep::none, &SA::applySetKeyScale } },
        { "CREATE_TAB",            { false, false, PostStep::none, nullptr } },
        { "SWITCH_TAB",            { false, false, PostStep::none, nullptr } },
    };
    return table;
}

// State of one pass.
struct PassState
{
    juce::String currentTrackId;
    juce::String currentClipId;
    SuggestionApplier::IdMap trackIdMap;
    SuggestionApplier::IdMap clipIdMap;
    std::set<juce::String> usedTrackIds;
    std::map<juce::String, std::vector<MidiClipEvent>> savedControllerEvents;
};

juce::String lastClipId (const Track& track)
{
    return track.clips.empty() ? juce::String() : track.clips.back().id;
}

void mapReference (SuggestionApplier::IdMap& map, const juce::String& reference, const juce::String& id)
{
    if (const auto key = reference.trim(); key.isNotEmpty())
        map[key] = id;
}

bool isGestureEvent (const MidiClipEvent& event)
{
    if (event.data.getSize() == 0)
        return false;
    const int nibble = event.data[0] & 0xF0;
    return nibble == 0xB0 || nibble == 0xD0 || nibble == 0xE0;
}

// ADD_TRACK taking an existing track of its role; false when none is free or reuse is off.
bool reuseTrackByRole (const SuggestionApplyContext& context, MusicProject& project, const AISuggestion& original,
                       PassState& state)
{
    using namespace suggestion_details;

    auto role = foldedOf (original.details, "role");
    if (role.isEmpty())
        role = "melody";

    if (! context.reuseTracksByRole || flagOf (original.details, "createNewTrack"))
        return false;

    int found = -1;
    for (size_t i = 0; i < project.tracks.size() && found < 0; ++i)
    {
        const auto& track = std::as_const (project).tracks[i];
        if (track.role == role && state.usedTrackIds.count (track.id) == 0)
            found = (int) i;
    }

    if (found < 0)
        return false;

    const auto trackId = std::as_const (project).tracks[(size_t) found].id;
    state.usedTrackIds.insert (trackId);

    if (context.replaceReusedTrackContent)
    {
        auto& track = project.tracks[(size_t) found];
        auto& saved = state.savedControllerEvents[trackId];

        for (const auto& clip : std::as_const (track).clips)
            for (const auto& event : clip.midiEvents)
                if (isGestureEvent (event))
                {
                    auto copy = event;
                    copy.tick = clampToInt ((juce::int64) event.tick + clip.startTick);
                    saved.push_back (copy);
                }

        track.clips.clear();
    }

    const auto& track = std::as_const (project).tracks[(size_t) found];
    state.currentTrackId = track.id;
    state.currentClipId = lastClipId (track);

    mapReference (state.trackIdMap, original.trackId, track.id);
    mapReference (state.trackIdMap, trimmedOf (original.details, "name"), track.id);

    if (SuggestionApplier::isTracing())
        trace ("[SuggestionApplier] Reusing existing track '" + track.name + "' (role=" + role + ") instead of ADD_TRACK");

    return true;
}

void reanchorControllerEvents (MusicProject& project, const PassState& state)
{
    for (const auto& [trackId, events] : state.savedControllerEvents)
    {
        int trackIndex = -1;
        for (size_t i = 0; i < project.tracks.size() && trackIndex < 0; ++i)
            if (std::as_const (project).tracks[i].id == trackId)
                trackIndex = (int) i;

        if (trackIndex < 0)
            continue;

        auto& track = project.tracks[(size_t) trackIndex];
        std::vector<size_t> touched;

        for (const auto& event : events)
        {
            for (size_t c = 0; c < track.clips.size(); ++c)
            {
                const auto& clip = std::as_const (track).clips[c];
                const juce::int64 start = clip.startTick;
                if (start <= event.tick && (juce::int64) event.tick <= start + clip.lengthTick)
                {
                    auto moved = event;
                    moved.tick = event.tick - clip.startTick;
                    track.clips[c].midiEvents.push_back (moved);
                    if (std::find (touched.begin(), touched.end(), c) == touched.end())
                        touched.push_back (c);
                    break;
                }
            }
        }

        for (const auto c : touched)
        {
            auto& clip = track.clips[c];

            int channel = juce::jlimit (1, 16, track.instrument.midiChannel);
            for (const auto& event : std::as_const (clip).midiEvents)
                if (event.data.getSize() > 0 && event.data[0] >= 0x80 && event.data[0] <= 0xEF)
                {
                    channel = (event.data[0] & 0x0F) + 1;
                    break;
                }

            for (int controller = 64; controller <= 69; ++controller)
            {
                const MidiClipEvent* last = nullptr;
                for (const auto& event : std::as_const (clip).midiEvents)
                    if (event.data.getSize() == 3 && (event.data[0] & 0xF0) == 0xB0 && event.data[1] == controller
                        && event.tick <= clip.lengthTick && (last == nullptr || event.tick >= last->tick))
                        last = &event;

                if (last != nullptr && (last->data[2] & 0x7F) >= 64)
                {
                    auto release = makeControllerEvent (clip.lengthTick, controller, 0, channel);
                    release.order = -1;
                    clip.midiEvents.push_back (release);
                }
            }

            std::vector<MidiClipEvent> sorted (clip.midiEvents.begin(), clip.midiEvents.end());
            std::stable_sort (sorted.begin(), sorted.end(), [] (const MidiClipEvent& a, const MidiClipEvent& b)
            {
                return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
            });
            clip.midiEvents = std::move (sorted);
        }
    }
}

int notesCount (const juce::var& details)
{
    if (const auto* notes = suggestion_details::get (details, "notes").getArray())
        return notes->size();
    return 0;
}
} // namespace

void SuggestionApplier::setTraceSinkForThisThread (std::function<void (const juce::String&)> sink)
{
    applierTraceSink = std::move (sink);
}

void SuggestionApplier::setHandlerHookForThisThread (std::function<void (const juce::String& action)> hook)
{
    applierHandlerHook = std::move (hook);
}

bool SuggestionApplier::isTracing()
{
    return static_cast<bool> (applierTraceSink);
}

void SuggestionApplier::trace (const juce::String& line)
{
    if (applierTraceSink)
        applierTraceSink (line);
}

SuggestionApplyResult SuggestionApplier::applySuggestions (const SuggestionApplyContext& context, MusicProject& project,
                                                           const std::vector<AISuggestion>& suggestions)
{
    using namespace suggestion_details;

    SuggestionApplyResult result;
    PassState state;

    if (isTracing())
        trace ("[SuggestionApplier] Applying " + juce::String ((int) suggestions.size()) + " suggestions to project with "
               + juce::String ((int) project.tracks.size()) + " tracks");

    for (size_t index = 0; index < suggestions.size(); ++index)
    {
        const auto& original = suggestions[index];

        try
        {
            if (isTracing())
                trace ("[SuggestionApplier] [" + juce::String ((int) index) + "] action=" + original.action
                       + " trackId=" + original.trackId + " clipId=" + original.clipId
                       + " notes=" + juce::String (notesCount (original.details)));

            const auto& table = actionTable();
            const auto row = table.find (original.action);
            const bool known = row != table.end();
            const bool takesTrack = known && row->second.takesTrack;
            const bool takesClip = known && row->second.takesClip;

            auto s = original;
            if (takesTrack && s.trackId.isEmpty() && state.currentTrackId.isNotEmpty())
                s.trackId = state.currentTrackId;
            if (takesClip && s.clipId.isEmpty() && state.currentClipId.isNotEmpty())
                s.clipId = state.currentClipId;
            if (takesTrack && s.trackId.isNotEmpty())
                if (const auto mapped = state.trackIdMap.find (s.trackId.trim()); mapped != state.trackIdMap.end())
                    s.trackId = mapped->second;
            if (takesClip && s.clipId.isNotEmpty())
                if (const auto mapped = state.clipIdMap.find (s.clipId.trim()); mapped != state.clipIdMap.end())
                    s.clipId = mapped->second;

            if ((s.action == "ADD_CLIP" || s.action == "ADD_NOTES")
                && resolveMappedTrack (project, s, false, state.trackIdMap) < 0)
            {
                ++result.skipped;
                continue;
            }

            if (! known)
            {
                ++result.skipped;
                continue;
            }

            if (applierHandlerHook)
                applierHandlerHook (s.action);

            if (s.action == "ADD_TRACK" && reuseTrackByRole (context, project, original, state))
            {
                ++result.applied;
                continue;
            }

            if (s.action == "CREATE_TAB" || s.action == "SWITCH_TAB")
            {
                ++result.applied;
                continue;
            }

            if (row->second.handler != nullptr)
                row->second.handler (context, project, s);

            switch (row->second.post)
            {
                case PostStep::registerTrack:
                {
                    if (project.tracks.empty())
                        break;
                    const auto& track = std::as_const (project).tracks.back();
                    state.usedTrackIds.insert (track.id);
                    state.currentTrackId = track.id;
                    state.currentClipId = lastClipId (track);
                    mapReference (state.trackIdMap, original.trackId, track.id);
                    mapReference (state.trackIdMap, trimmedOf (s.details, "name"), track.id);
                    mapReference (state.trackIdMap, trimmedOf (s.details, "trackName"), track.id);

                    if (isTracing())
                        trace ("[SuggestionApplier] Mapped AI trackId '" + original.trackId.trim() + "' / name '"
                               + trimmedOf (s.details, "name") + "' -> UUID " + track.id);
                    break;
                }
                case PostStep::clear:
                    state.currentTrackId.clear();
                    state.currentClipId.clear();
                    break;
                case PostStep::registerClip:
                {
                    const int trackIndex = resolveMappedTrack (project, s, false, state.trackIdMap);
                    if (trackIndex < 0)
                        break;
                    const auto& track = std::as_const (project).tracks[(size_t) trackIndex];
                    state.currentTrackId = track.id;
                    state.currentClipId = lastClipId (track);
                    if (! track.clips.empty())
                    {
                        mapReference (state.clipIdMap, original.clipId, track.clips.back().id);
                        mapReference (state.clipIdMap, trimmedOf (s.details, "name"), track.clips.back().id);
                    }
                    break;
                }
                case PostStep::current:
                {
                    const int trackIndex = resolveMappedTrack (project, s, false, state.trackIdMap);
                    if (trackIndex < 0)
                        break;
                    state.currentTrackId = std::as_const (project).tracks[(size_t) trackIndex].id;
                    const int clipIndex = resolveClip (project, trackIndex, s, false);
                    if (clipIndex >= 0)
                        state.currentClipId = std::as_const (project).tracks[(size_t) trackIndex].clips[(size_t) clipIndex].id;
                    break;
                }
                case PostStep::none:
                    break;
            }

            ++result.applied;
        }
        catch (...)
        {
            ++result.skipped;
        }
    }

    if (! state.savedControllerEvents.empty())
    {
        try
        {
            reanchorControllerEvents (project, state);
        }
        catch (...)
        {
            // Storage exhausted: the events already placed stay; the counts are final.
        }
    }

    return result;
}
