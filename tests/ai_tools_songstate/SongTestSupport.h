#pragma once

#include "ai/tools/DawOperations.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace velmora::test::songstate
{
// Any JSON value as the program's JSON reader gives it (integers stay integers).
inline juce::var json (const juce::String& text)
{
    const auto parsed = JsonReader::parse ("[" + text + "]");
    return parsed.value[0];
}

inline juce::String failureOf (const juce::Result& r) { return r.wasOk() ? juce::String() : r.getErrorMessage(); }

inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

inline Note makeNote (const char* id, int pitch, int start, int duration, int velocity = 100)
{
    Note note;
    note.id = id;
    note.pitch = pitch;
    note.startTick = start;
    note.durationTick = duration;
    note.velocity = velocity;
    return note;
}

inline MidiClip makeClip (const char* id, int start, int length, std::vector<Note> notes = {})
{
    MidiClip clip;
    clip.id = id;
    clip.name = juce::String ("Clip ") + id;
    clip.startTick = start;
    clip.lengthTick = length;
    clip.notes = std::move (notes);
    return clip;
}

inline Track makeTrack (const char* id, const char* name, const char* role = "melody")
{
    Track track;
    track.id = id;
    track.name = name;
    track.role = role;
    return track;
}

// A project holding exactly these tracks and no tabs, markers or undo history.
inline MusicProject songOf (std::vector<Track> tracks)
{
    MusicProject song;
    song.tracks = std::move (tracks);
    song.tabs.clear();
    song.markers.clear();
    song.activeTabIndex = 0;
    song.clearUndoHistory();
    return song;
}

// Runs one operation on a working copy of live; the working copy and result are kept for checks.
struct Operation
{
    juce::Result run (const MusicProject& live, const char* tool, const juce::String& args)
    {
        result = juce::var();
        return DawOperations::execute (live, tool, json (args), working, result);
    }

    MusicProject working;
    juce::var result;
};

inline bool isFreshId (const juce::String& id)
{
    return id.length() == 32 && id.containsOnly ("0123456789abcdef") && id[12] == '4';
}
} // namespace velmora::test::songstate
