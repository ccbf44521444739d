#pragma once

#include <juce_core/juce_core.h>

#include "model/SharedArray.h"

class MusicProject;
struct Track;
struct MidiClip;
struct AudioClip;
struct VideoClip;

// The executor of the DAW-operation tools. Every operation runs on a working copy of the song;
// the caller commits it (undo step, backup, swap into the live project) only on success, so each
// operation is all-or-nothing. No operation throws. The thread that owns the live project.
namespace DawOperations
{
// Runs one operation: looks the tool up ("Unknown DAW operation"), validates args against its
// parameters with the path "args", copies the live project into working (which leaves the copy
// with an empty undo history) and dispatches on the copy. On a failed look-up or validation
// neither working nor result is written. The live project is only read.
juce::Result execute (const MusicProject& live, const juce::String& name, const juce::var& args,
                      MusicProject& working, juce::var& result);

// The handler call behind execute, on the working copy. result becomes a new object; a tool that
// names a track resolves trackId in the active tab and starts result with that track's stable id.
juce::Result dispatch (MusicProject& working, const juce::String& name, const juce::var& args, juce::var& result);

// The song-state report of get_daw_state: args are validated first (path "args"; on failure
// state is left as it was), then state becomes {revision, ppq, ...} for the scope: the summary
// of the song and its active tab, or one active-tab track ("track"), its automation lanes, its
// drum pattern or one page of a MIDI clip's notes (any other scope). Track-scope failures leave
// the head (and trackId) in state. Reads only; "capabilities" is the caller's to answer.
juce::Result getDawState (const MusicProject& project, const juce::var& args, juce::var& state);

// Handlers: each writes its fields into result and returns success or its failure text. The
// track ones get a track of the working copy that dispatch resolved.
juce::Result setLoop (MusicProject& working, const juce::var& args, juce::var& result);
juce::Result setMasterEffects (MusicProject& working, const juce::var& args, juce::var& result);
juce::Result manageTabs (MusicProject& working, const juce::var& args, juce::var& result);
juce::Result manageMarkers (MusicProject& working, const juce::var& args, juce::var& result);
juce::Result addTrack (MusicProject& working, const juce::var& args, juce::var& result);
juce::Result editDrums (MusicProject& working, Track& track, const juce::var& args, juce::var& result);
juce::Result manageTrack (MusicProject& working, Track& track, int trackIndex, const juce::var& args, juce::var& result);
juce::Result configureTrack (Track& track, const juce::var& args, juce::var& result);
juce::Result setTrackEffects (Track& track, const juce::var& args, juce::var& result);
juce::Result setAutomation (Track& track, const juce::var& args, juce::var& result);
juce::Result manageClips (Track& track, const juce::var& args, juce::var& result);
juce::Result editNotes (Track& track, const juce::var& args, juce::var& result);

// manage_clips actions other than "add" on one kind's clip list; the clip is resolved first.
juce::Result editMidiClip (SharedArray<MidiClip>& clips, const juce::var& args, juce::var& result);
juce::Result editAudioClip (SharedArray<AudioClip>& clips, const juce::var& args, juce::var& result);
juce::Result editVideoClip (SharedArray<VideoClip>& clips, const juce::var& args, juce::var& result);
} // namespace DawOperations
