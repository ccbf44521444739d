// The release quality run's sampler group on a windowless editor holding the run's fixture track:
// with the run's sounds every check passes in order; a snapshot saved with the later sound makes
// the reopen check fail, as an editor that kept the live sound would.
#include "ReleaseQualityEditorTest.h"

#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "selftest/ReleaseQualitySamplerChecks.h"

namespace velmora::test
{
namespace
{
const char* const samplerLabels[] = {
    "sampler installed", "sampler project saved", "public openProjectFile succeeds",
    "public reopen processor rebuild completes", "public reopen restores saved sampler sound", "backup restore succeeds",
    "backup retains serialized sampler state before rebuild", "backup processor rebuild completes",
    "backup restores saved sound instead of recapturing old instance", "preview captures latest sampler state",
    "preview state cannot contaminate saved song", "return from preview restores original sound",
    "actual instrument product name is retained", "instrument inspector renders",
};

class ReleaseQualitySamplerChecks : public ReleaseQualityEditorTest
{
protected:
    void SetUp() override
    {
        ReleaseQualityEditorTest::SetUp();
        output = appData.folder().getChildFile ("quality-output");
        ASSERT_TRUE (output.createDirectory());
    }

    // The group's printed lines.
    juce::StringArray run (bool& verdict, const ReleaseQualitySamplerOptions& options)
    {
        return printedLines ([&] { runReleaseQualitySamplerChecks (*editor, output, verdict, options); });
    }

    juce::File output;
};

TEST_F (ReleaseQualitySamplerChecks, PassesEveryCheckInOrderAndLeavesALoadableSnapshot)
{
    bool verdict = true;
    const auto lines = run (verdict, {});
    EXPECT_TRUE (verdict) << lines.joinIntoString ("\n");
    ASSERT_EQ (lines.size(), (int) std::size (samplerLabels)) << lines.joinIntoString ("\n");
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], juce::String ("PASS ") + samplerLabels[i]);

    // The snapshot holds the saved sound (27, little-endian) and opens as a project.
    MusicProject reopened;
    ProjectManager manager;
    ASSERT_TRUE (manager.openProjectFile (reopened, output.getChildFile ("reopen-instrument.vlmx"), true));
    ASSERT_EQ (reopened.tracks.size(), 1u);
    const auto& state = std::as_const (reopened).tracks[0].instrument.state.get();
    ASSERT_EQ (state.getSize(), 4u);
    EXPECT_EQ (static_cast<const unsigned char*> (state.getData())[0], 27);
    EXPECT_GT (output.getChildFile ("instrument-inspector.png").getSize(), 0);
}

TEST_F (ReleaseQualitySamplerChecks, SnapshotSavedWithTheLaterSoundFailsTheReopenCheck)
{
    ReleaseQualitySamplerOptions options;
    options.savedSound = 83;
    bool verdict = true;
    const auto lines = run (verdict, options);
    EXPECT_FALSE (verdict);
    EXPECT_TRUE (lines.contains ("FAIL public reopen restores saved sampler sound")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("PASS public openProjectFile succeeds")) << lines.joinIntoString ("\n");
}
} // namespace
} // namespace velmora::test
