#include "SongEditTestSupport.h"

using namespace velmora::test::songedits;

namespace
{
using DawAutomation = SongEditTest;

juce::String pointsOf (const Track& t, const juce::String& param)
{
    for (const auto& lane : t.automationLanes)
        if (lane.param == param)
        {
            juce::StringArray parts;
            for (const auto& p : lane.points)
                parts.add (juce::String (p.tick) + "=" + juce::String (p.value));
            return parts.joinIntoString (",");
        }
    return "none";
}

TEST_F (DawAutomation, LanesAreMergedReplacedAndCleared)
{
    auto& lead = editTrack ("lead");
    lead.automationLanes = { AutomationLane { "pan", { { 0, 0.5f } } },
                             AutomationLane { "volume", { { 0, 0.1f }, { 480, 0.2f }, { 960, 0.3f } } } };

    const struct
    {
        const char* args;
        const char* failure;
        const char* volume;   // the volume lane afterwards
    } steps[] = {
        { R"({"trackId": "lead", "param": "volume", "action": "merge", "points": [{"tick": 960, "value": 1}, {"tick": 0, "value": 0.75}]})",
          nullptr, "0=0.75,480=0.2,960=1" },
        { R"({"trackId": "lead", "param": "volume", "action": "merge", "points": [{"tick": 480, "value": 0}, {"tick": 480, "value": 1}]})",
          "Duplicate automation tick", "0=0.75,480=0.2,960=1" },
        { R"({"trackId": "lead", "param": "volume", "action": "merge", "points": []})", "Provide points", "0=0.75,480=0.2,960=1" },
        { R"({"trackId": "lead", "param": "volume", "action": "replace"})", "Provide points", "0=0.75,480=0.2,960=1" },
        { R"({"trackId": "lead", "param": "volume", "action": "replace", "points": [{"tick": 960, "value": 1}, {"tick": 0, "value": 0.75}]})",
          nullptr, "0=0.75,960=1" },
        { R"({"trackId": "lead", "param": "volume", "action": "clear"})", nullptr, "none" },
        { R"({"trackId": "lead", "param": "volume", "action": "clear"})", nullptr, "none" },
        { R"({"trackId": "lead", "param": "volume", "action": "merge", "points": [{"tick": 1920, "value": 0.5}, {"tick": 0, "value": 0}]})",
          nullptr, "0=0,1920=0.5" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.args);
        const auto outcome = run ("set_automation", s.args);
        EXPECT_EQ (failureOf (outcome), juce::String (s.failure));
        EXPECT_EQ (pointsOf (track ("lead"), "volume"), s.volume);
        EXPECT_EQ (pointsOf (track ("lead"), "pan"), "0=0.5");
        if (outcome.failed())
            continue;
        if (juce::String (s.volume) == "none")
        {
            EXPECT_EQ (compactJson (result), juce::String (R"({"trackId": "lead", "cleared": "volume"})"));
        }
        else
        {
            const auto& lanes = track ("lead").automationLanes;
            EXPECT_EQ (compactJson (result["lane"]), compactJson (lanes.back().toVar()));
            EXPECT_EQ (lanes.back().param, "volume");
        }
    }
    EXPECT_EQ (track ("lead").automationLanes.size(), 2u);
}
} // namespace
