#include "ai/quor/QuorHarmony.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

using namespace QuorCommands;

namespace
{
juce::var chordsOf (std::initializer_list<std::vector<int>> chords)
{
    juce::Array<juce::var> list;
    for (const auto& chord : chords)
    {
        juce::Array<juce::var> pitches;
        for (const int p : chord)
            pitches.add (p);
        list.add (pitches);
    }
    return list;
}

juce::String jsonOf (const juce::var& v) { return juce::JSON::toString (v, true); }

Track roleTrack (const juce::String& role)
{
    Track track;
    track.id = "quor-track-1";
    track.role = role;
    return track;
}

PhraseWindow windowAt (int firstBar, int barTicks, int totalBars, int sectionStart = 0, int totalTicks = -1)
{
    PhraseWindow w;
    w.firstBar = firstBar;
    w.sectionStartBar = sectionStart;
    w.barTicks = barTicks;
    w.windowStart = firstBar * barTicks;
    const int end = totalTicks < 0 ? totalBars * barTicks : totalTicks;
    w.windowEnd = std::min ((firstBar + 2) * barTicks, end);
    w.totalBars = totalBars;
    return w;
}

struct NoteFacts
{
    int pitch, start, duration, velocity;
    bool operator== (const NoteFacts& o) const
    {
        return pitch == o.pitch && start == o.start && duration == o.duration && velocity == o.velocity;
    }
};

std::vector<NoteFacts> factsOf (const std::vector<Note>& notes)
{
    std::vector<NoteFacts> facts;
    for (const auto& n : notes)
        facts.push_back ({ n.pitch, n.startTick, n.durationTick, n.velocity });
    return facts;
}

std::vector<NoteFacts> inBar (const std::vector<Note>& notes, int from, int to)
{
    std::vector<NoteFacts> facts;
    for (const auto& n : notes)
        if (n.startTick >= from && n.startTick < to)
            facts.push_back ({ n.pitch, n.startTick, n.durationTick, n.velocity });
    return facts;
}
} // namespace

TEST (QuorPhrases, HarmonyOptionsInMajorAndPentatonic)
{
    const auto major = buildHarmonyOptions (scaleIntervals ("major"), 0);
    EXPECT_EQ (jsonOf (major["h0"]), jsonOf (chordsOf ({ { 48, 52, 55 }, { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 } })));
    EXPECT_EQ (jsonOf (major["h3"]), jsonOf (chordsOf ({ { 50, 53, 57 }, { 55, 59, 62 }, { 48, 52, 55 }, { 57, 60, 64 } })));
    juce::StringArray keys;
    for (const auto& p : major.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "h0,h1,h2,h3,h4,h5");

    const auto pentatonic = buildHarmonyOptions (scaleIntervals ("pentatonic"), 9);
    EXPECT_EQ (jsonOf (pentatonic["h0"]), jsonOf (chordsOf ({ { 57, 61, 66 }, { 69, 73, 78 }, { 64, 69, 73 }, { 66, 71, 76 } })));
}
