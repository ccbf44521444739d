#pragma once

#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <algorithm>
#include <vector>

// Small songs built in code for the Quor executors: one tab of the given tracks, 4/4 at 480 ppq,
// C major.
namespace quorcommands
{
struct NoteRow
{
    int pitch, start, length, velocity = 100;
};

inline Track makeTrack (const juce::String& id, const juce::String& role, const std::vector<NoteRow>& notes,
                        int clipStart = 0, int clipLength = 7680)
{
    Track track;
    track.id = id;
    track.name = id;
    track.role = role;
    track.instrument = MusicInstrument::builtinSynth (0);
    track.instrument.preset = "Keys Preset";
    MidiClip clip;
    clip.id = id + "-clip";
    clip.startTick = clipStart;
    clip.lengthTick = clipLength;
    int n = 0;
    for (const auto& row : notes)
    {
        Note note;
        note.id = id + "-n" + juce::String (n++);
        note.pitch = row.pitch;
        note.startTick = row.start;
        note.durationTick = row.length;
        note.velocity = row.velocity;
        clip.notes.push_back (note);
    }
    track.clips.push_back (clip);
    return track;
}

inline MusicProject makeSong (const std::vector<Track>& tracks)
{
    MusicProject project;
    project.tracks = tracks;
    ProjectTab tab;
    tab.id = "tab-main";
    tab.name = "Main";
    for (int i = 0; i < (int) tracks.size(); ++i)
        tab.trackIndices.push_back (i);
    project.tabs = { tab };
    project.activeTabIndex = 0;
    project.ppq = 480;
    project.numerator = 4;
    project.denominator = 4;
    project.keyRootNote = 0;
    project.scale = "major";
    return project;
}

inline const Track& trackById (const MusicProject& project, const juce::String& id)
{
    const auto& tracks = std::as_const (project.tracks);
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == id)
            return tracks[i];
    throw std::out_of_range ("no track " + id.toStdString());
}

// The pitches of the notes starting at a clip tick, ascending.
inline std::vector<int> pitchesAt (const Track& track, int start)
{
    std::vector<int> pitches;
    for (const auto& note : std::as_const (track.clips)[0].notes)
        if (note.startTick == start)
            pitches.push_back (note.pitch);
    std::sort (pitches.begin(), pitches.end());
    return pitches;
}
} // namespace quorcommands
