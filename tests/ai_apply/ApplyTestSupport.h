#pragma once

#include "ai/service/apply/SuggestionApplier.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace velmora::test::apply
{
// details given as JSON text ("" for none).
inline AISuggestion suggestion (const juce::String& action, const juce::String& detailsJson = {},
                                const juce::String& trackId = {}, const juce::String& clipId = {})
{
    AISuggestion s;
    s.action = action;
    if (detailsJson.isNotEmpty())
    {
        s.details = juce::JSON::parse (detailsJson);
        EXPECT_TRUE (s.details.isObject()) << detailsJson;
    }
    s.trackId = trackId;
    s.clipId = clipId;
    return s;
}

inline Note note (int pitch, int start, int duration = 120, int velocity = 100)
{
    Note n;
    n.id = createProjectId();
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = duration;
    n.velocity = velocity;
    return n;
}

inline MidiClip clip (const juce::String& name, int start, int length, std::vector<Note> notes = {})
{
    MidiClip c;
    c.id = createProjectId();
    c.name = name;
    c.startTick = start;
    c.lengthTick = length;
    c.notes = std::move (notes);
    return c;
}

inline Track track (const juce::String& name, const juce::String& role = "melody", std::vector<MidiClip> clips = {})
{
    Track t;
    t.id = createProjectId();
    t.name = name;
    t.role = role;
    t.instrument.preset = name;
    t.instrument.midiChannel = role == "drums" ? 10 : 1;
    t.clips = std::move (clips);
    return t;
}

// An empty project (no tracks, no tabs) holding the given tracks.
inline MusicProject projectWith (std::vector<Track> tracks)
{
    MusicProject p;
    p.clear();
    p.tabs.clear();
    p.activeTabIndex = 0;
    for (auto& t : tracks)
        p.tracks.push_back (std::move (t));
    return p;
}

inline SuggestionApplyResult apply (MusicProject& p, const std::vector<AISuggestion>& list,
                                    const SuggestionApplyContext& context = {})
{
    return SuggestionApplier::applySuggestions (context, p, list);
}

inline SuggestionApplyContext noReuse()
{
    SuggestionApplyContext c;
    c.reuseTracksByRole = false;
    return c;
}

// The project's file text with fixed tab ids (the file writer names unnamed tabs afresh).
inline juce::String stableJson (const MusicProject& p)
{
    MusicProject copy (p);
    copy.normaliseTabs();
    for (size_t i = 0; i < copy.tabs.size(); ++i)
        copy.tabs[i].id = "tab" + juce::String ((int) i);
    return copy.toJsonText();
}

inline const Track& trackNamed (const MusicProject& p, const juce::String& name)
{
    for (const auto& t : p.tracks)
        if (t.name == name)
            return t;
    ADD_FAILURE() << "no track " << name;
    static const Track none;
    return none;
}
} // namespace velmora::test::apply
