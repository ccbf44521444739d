// The release quality run's agent sound and generated import group on a windowless editor, started
// where the run leaves it: right after the ten-track group, right after the sampler group, or on ten
// tracks running sound instruments. With the run's values every check passes in order; each broken case makes its check
// fail.
#include "ReleaseQualityEditorTest.h"

#include "model/MusicProject.h"
#include "selftest/ReleaseQualityImportChecks.h"
#include "selftest/ReleaseQualitySamplerChecks.h"
#include "selftest/ReleaseQualityTenTrackChecks.h"

namespace velmora::test
{
namespace
{
const char* const importLabels[] = {
    "external agent UPDATE_TRACK accepts sound edit",
    "pending agent sound survives edit notification",
    "agent sound processor rebuild completes",
    "same-plugin model edit reaches live sound selector",
    "saved preset processor rebuild completes",
    "saved preset restores into an existing instance",
    "generated import fixture rebuild completes",
    "generated song applies directly into an empty active tab",
    "empty-tab generated import processor rebuild completes",
    "generated import fixture resets after empty-tab apply",
    "candidate audition starts without a device",
    "generated import processor rebuild completes",
    "generated import stops audition",
    "generated import creates and activates a new tab",
    "generated tab contains only the generated tracks",
    "generated import preserves original tabs and notes",
    "repeated generated import processor rebuild completes",
    "the same candidate can create another new tab",
};

enum class Start
{
    afterSamplerGroup,
    tenSoundTracks,
    afterTenTrackGroup
};

const char* startName (Start start)
{
    switch (start)
    {
        case Start::afterSamplerGroup: return "AfterSamplerGroup";
        case Start::tenSoundTracks: return "TenSoundTracks";
        case Start::afterTenTrackGroup: return "AfterTenTrackGroup";
    }
    return "";
}

void PrintTo (Start start, std::ostream* os)
{
    *os << startName (start);
}

class ReleaseQualityImportChecks : public ReleaseQualityEditorTest
{
protected:
    void start (Start from)
    {
        if (from == Start::tenSoundTracks)
        {
            makeReleaseQualitySoundTracks (*editor, 10);
            return;
        }

        const auto output = appData.folder().getChildFile ("quality-output");
        ASSERT_TRUE (output.createDirectory());
        bool earlierVerdict = true;
        const auto lines = printedLines ([&]
        {
            runReleaseQualitySamplerChecks (*editor, output, earlierVerdict);
            if (from == Start::afterTenTrackGroup)
                runReleaseQualityTenTrackChecks (*editor, earlierVerdict);
        });
        ASSERT_TRUE (earlierVerdict) << lines.joinIntoString ("\n");
    }

    // The group's printed lines.
    juce::StringArray run (bool& verdict, const ReleaseQualityImportOptions& options)
    {
        return printedLines ([&] { runReleaseQualityImportChecks (*editor, verdict, options); });
    }
};

class ReleaseQualityImportChecksFrom : public ReleaseQualityImportChecks,
                                       public testing::WithParamInterface<Start>
{
};

TEST_P (ReleaseQualityImportChecksFrom, PassesEveryCheckInOrder)
{
    start (GetParam());
    bool verdict = true;
    const auto lines = run (verdict, {});
    EXPECT_TRUE (verdict) << lines.joinIntoString ("\n");
    ASSERT_EQ (lines.size(), (int) std::size (importLabels)) << lines.joinIntoString ("\n");
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], juce::String ("PASS ") + importLabels[i]);

    // The song ends with the original track and the two imports' four, each import in its own tab.
    const auto& song = std::as_const (editor->getProject());
    ASSERT_EQ (song.tracks.size(), 5u);
    EXPECT_EQ (song.tracks[0].id, "quality-original");
    ASSERT_EQ (song.tabs.size(), 3u);
    EXPECT_NE (song.tabs[1].id, song.tabs[2].id);
}

INSTANTIATE_TEST_SUITE_P (Starts, ReleaseQualityImportChecksFrom,
                          testing::Values (Start::afterSamplerGroup, Start::tenSoundTracks, Start::afterTenTrackGroup),
                          [] (const testing::TestParamInfo<Start>& info) { return std::string (startName (info.param)); });

struct BrokenCase
{
    const char* name;
    ReleaseQualityImportOptions options;
    const char* failingLabel;
};

void PrintTo (const BrokenCase& broken, std::ostream* os)
{
    *os << broken.name;
}

class ReleaseQualityImportChecksBroken : public ReleaseQualityImportChecks,
                                         public testing::WithParamInterface<BrokenCase>
{
};

TEST_P (ReleaseQualityImportChecksBroken, FailsItsCheck)
{
    start (Start::tenSoundTracks);
    bool verdict = true;
    const auto lines = run (verdict, GetParam().options);
    EXPECT_FALSE (verdict);
    EXPECT_TRUE (lines.contains (juce::String ("FAIL ") + GetParam().failingLabel)) << lines.joinIntoString ("\n");
}

ReleaseQualityImportOptions withTargetTabTracks (std::vector<int> tracks)
{
    ReleaseQualityImportOptions options;
    options.targetTabTracks = std::move (tracks);
    return options;
}

ReleaseQualityImportOptions withAgentProgram (const juce::String& name)
{
    ReleaseQualityImportOptions options;
    options.agentProgramName = name;
    return options;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ReleaseQualityImportChecksBroken,
    testing::Values (
        // A track in the target tab before the empty-tab apply.
        BrokenCase { "TrackInTargetTab", withTargetTabTracks ({ 0 }), "generated song applies directly into an empty active tab" },
        // The agent names the sound that already plays: the live selector stays on "Warm Piano".
        BrokenCase { "AgentNamesTheCurrentSound", withAgentProgram ("Warm Piano"), "same-plugin model edit reaches live sound selector" }),
    [] (const testing::TestParamInfo<BrokenCase>& info) { return std::string (info.param.name); });
} // namespace
} // namespace velmora::test
