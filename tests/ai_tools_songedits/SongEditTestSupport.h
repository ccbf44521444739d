#pragma once

#include "TestAppData.h"

#include "ai/tools/DawOperations.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

namespace velmora::test::songedits
{
inline juce::var jsonArgs (const juce::String& text)
{
    const auto parsed = JsonReader::parse ("[" + text + "]");
    jassert (parsed.value.isArray());
    return parsed.value[0];
}

inline juce::String failureOf (const juce::Result& r) { return r.wasOk() ? juce::String() : r.getErrorMessage(); }

inline juce::String compactJson (const juce::var& value) { return juce::JSON::toString (value, true); }

// The template song (tracks "lead", "keys" and "kit" in one tab "Tab 1"), committed the way the
// callers commit: execute on a working copy, swap it in on success.
class SongEditTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        const char* ids[] = { "lead", "keys", "kit" };
        for (size_t i = 0; i < live.tracks.size() && i < 3; ++i)
            live.tracks[i].id = ids[i];
        live.normaliseTabs();
    }

    // Runs one tool; a success becomes the live song.
    juce::Result run (const char* tool, const juce::String& args)
    {
        result = juce::var();
        MusicProject working;
        const auto outcome = DawOperations::execute (live, tool, jsonArgs (args), working, result);
        if (outcome.wasOk())
            swapMusicProjects (live, working);
        return outcome;
    }

    const Track& track (const juce::String& id) const
    {
        for (const auto& t : live.tracks)
            if (t.id == id)
                return t;
        ADD_FAILURE() << "no track " << id;
        static const Track none;
        return none;
    }

    Track& editTrack (const juce::String& id)
    {
        for (size_t i = 0; i < live.tracks.size(); ++i)
            if (live.tracks[i].id == id)
                return live.tracks[i];
        throw std::runtime_error ("no track");
    }

    MusicProject live;
    juce::var result;
};
} // namespace velmora::test::songedits
