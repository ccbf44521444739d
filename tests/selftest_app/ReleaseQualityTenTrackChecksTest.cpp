// The release quality run's ten-track group on a windowless editor, continuing from the sampler
// group as the run does: with the run's values every check passes in order and the scheduled save
// leaves a project file and one backup with the same text; a stray state read among the volume
// updates, or an autosave left on where it must be off, fails the checks that catch it.
#include "ReleaseQualityEditorTest.h"

#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "selftest/ReleaseQualitySamplerChecks.h"
#include "selftest/ReleaseQualityTenTrackChecks.h"

#include <algorithm>
#include <vector>

namespace velmora::test
{
namespace
{
const char* const tenTrackLabels[] = {
    "expired autosave on clean project never captures samplers",
    "autosave off disables scheduled history too",
    "30-minute deadline starts a combined save",
    "one timer saves matching project and history bytes",
    "autosave retains manual-save dirty baseline",
    "next timer tick does not start another history save",
    "playback snapshots exclude all ten sampler blobs",
    "volume and seek never capture sampler state",
    "volume commit preserves undo",
    "volume undo restores prior gain",
    "overflow master receives mouse down and drag",
    "master gesture leaves hidden track gain unchanged",
    "master gesture undo restores gain",
    "master gesture redo restores gain",
    "mute reaches live processor",
    "exclusive solo reaches live processors",
    "solo undo restores previous solo",
    "solo redo restores selected solo",
    "mute/solo never capture sampler state",
};

class ReleaseQualityTenTrackChecks : public ReleaseQualityEditorTest
{
protected:
    // The editor as the sampler group leaves it in the run.
    void SetUp() override
    {
        ReleaseQualityEditorTest::SetUp();
        if (HasFatalFailure())
            return;
        output = appData.folder().getChildFile ("quality-output");
        ASSERT_TRUE (output.createDirectory());
        bool samplerVerdict = true;
        const auto samplerLines = printedLines ([&] { runReleaseQualitySamplerChecks (*editor, output, samplerVerdict); });
        ASSERT_TRUE (samplerVerdict) << samplerLines.joinIntoString ("\n");
    }

    // The group's check lines; its timing lines go to timingLines.
    juce::StringArray run (bool& verdict, const ReleaseQualityTenTrackOptions& options)
    {
        const auto lines = printedLines ([&] { runReleaseQualityTenTrackChecks (*editor, verdict, options); });
        // A save the group left running ends before the test does.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 15000.0;
        while (editor->autosaveInProgress.load() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::StringArray checks;
        for (const auto& line : lines)
            (line.startsWith ("Ten-track ") ? timingLines : checks).add (line);
        return checks;
    }

    // The backups of the history the group binds the scheduled save to.
    static juce::Array<BackupListItem> unifiedSaveBackups()
    {
        ProjectBackupManager history;
        history.setProject (juce::File(), "unified-save-smoke");
        return history.listBackups();
    }

    juce::File output;
    juce::StringArray timingLines;
};

TEST_F (ReleaseQualityTenTrackChecks, PassesEveryCheckInOrderAndSavesProjectAndHistoryAlike)
{
    bool verdict = true;
    const auto lines = run (verdict, {});
    EXPECT_TRUE (verdict) << lines.joinIntoString ("\n");
    ASSERT_EQ (lines.size(), (int) std::size (tenTrackLabels)) << lines.joinIntoString ("\n");
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (lines[i], juce::String ("PASS ") + tenTrackLabels[i]);

    // The two timing lines, each with a duration and no verdict.
    ASSERT_EQ (timingLines.size(), 2) << timingLines.joinIntoString ("\n");
    EXPECT_TRUE (timingLines[0].startsWith ("Ten-track 100 volume/seek updates ms: ")) << timingLines[0];
    EXPECT_TRUE (timingLines[1].startsWith ("Ten-track 103 mute/solo toggles ms: ")) << timingLines[1];
    for (const auto& line : timingLines)
        EXPECT_TRUE (line.fromLastOccurrenceOf (": ", false, false).containsOnly ("0123456789.e+-")) << line;

    // The scheduled save wrote the song's file and one backup, with the same text; the file opens
    // with the ten tracks.
    const auto projectFile = editor->getProjectManager().currentFile;
    ASSERT_TRUE (projectFile.existsAsFile());
    const auto backups = unifiedSaveBackups();
    ASSERT_EQ (backups.size(), 1);
    EXPECT_EQ (backups[0].kind, "autosave");
    EXPECT_EQ (backups[0].file.loadFileAsString(), projectFile.loadFileAsString());

    MusicProject reopened;
    ProjectManager manager;
    ASSERT_TRUE (manager.openProjectFile (reopened, projectFile, true));
    ASSERT_EQ (reopened.tracks.size(), 10u);
    EXPECT_EQ (std::as_const (reopened).tracks[9].id, "performance-9");

    // As the run leaves it: track 0 muted, track 1 soloed, one tab.
    const auto& song = std::as_const (editor->getProject());
    EXPECT_TRUE (song.tracks[0].muted);
    EXPECT_TRUE (song.tracks[1].solo);
    EXPECT_EQ (song.tabs.size(), 1u);
}

// The editor's clock counts from the machine's start, and a last save at 0 ms or before means "never":
// on a machine started a minute ago the deadline 30 minutes back must still come.
TEST_F (ReleaseQualityTenTrackChecks, ReachesTheDeadlineOnAMachineStartedAMinuteAgo)
{
    const auto origin = juce::Time::getMillisecondCounterHiRes() - 60000.0;
    editor->highResolutionClock = [origin] { return juce::Time::getMillisecondCounterHiRes() - origin; };
    bool verdict = true;
    const auto lines = run (verdict, {});
    EXPECT_TRUE (verdict) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("PASS 30-minute deadline starts a combined save")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("PASS one timer saves matching project and history bytes")) << lines.joinIntoString ("\n");
    EXPECT_EQ (unifiedSaveBackups().size(), 1);
}

// A fault on purpose fails the check that catches it, and the later checks it leads astray; every
// other check still passes.
struct TenTrackFault
{
    const char* name;
    ReleaseQualityTenTrackOptions options;
    std::vector<juce::String> failingLabels;
};

void PrintTo (const TenTrackFault& c, std::ostream* os) { *os << c.name; }

class ReleaseQualityTenTrackFaults : public ReleaseQualityTenTrackChecks, public testing::WithParamInterface<TenTrackFault>
{
};

TEST_P (ReleaseQualityTenTrackFaults, FailsTheChecksThatCatchIt)
{
    bool verdict = true;
    const auto lines = run (verdict, GetParam().options);
    EXPECT_FALSE (verdict);
    ASSERT_EQ (lines.size(), (int) std::size (tenTrackLabels)) << lines.joinIntoString ("\n");
    const auto& failing = GetParam().failingLabels;
    for (int i = 0; i < lines.size(); ++i)
    {
        const bool fails = std::find (failing.begin(), failing.end(), tenTrackLabels[i]) != failing.end();
        EXPECT_EQ (lines[i], juce::String (fails ? "FAIL " : "PASS ") + tenTrackLabels[i]);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ReleaseQualityTenTrackFaults,
    testing::Values (
        // The read counts run from the playback copy on, through the mute and solo toggles.
        TenTrackFault { "ExtraStateReadInVolumeLoop", { 0, 1 },
                     { "volume and seek never capture sampler state", "mute/solo never capture sampler state" } },
        // The save that starts at once leaves the deadline where it was, so the tick after the
        // combined save starts another.
        TenTrackFault { "IntervalLeftAtOneMinute", { 1, 0 },
                     { "autosave off disables scheduled history too", "next timer tick does not start another history save" } }),
    [] (const testing::TestParamInfo<TenTrackFault>& info) { return std::string (info.param.name); });
} // namespace
} // namespace velmora::test
