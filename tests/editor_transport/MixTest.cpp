#include "TransportTestSupport.h"

namespace velmora::test
{
namespace
{
class MixTest : public TransportTest
{
protected:
    std::vector<bool> soloFlags()
    {
        std::vector<bool> flags;
        for (int i = 0; i < (int) song().tracks.size(); ++i)
        {
            flags.push_back (track (i).solo);
            if (auto* processor = engine().getTrackProcessor (i))
                EXPECT_EQ (processor->soloed.load(), track (i).solo) << "processor " << i;
        }
        return flags;
    }
};

TEST_F (MixTest, VolumeIsLimitedInTheSongTheProcessorAndThePlaybackCopy)
{
    const auto signature = editor->lastProcessorSignature;
    struct Case { float requested, stored; };
    for (const auto c : { Case { 2.5f, 2.0f }, Case { -1.0f, 0.0f }, Case { 0.5f, 0.5f } })
    {
        const auto generation = editor->projectGeneration;
        editor->setTrackVolume (1, c.requested);
        EXPECT_FLOAT_EQ (track (1).volume, c.stored) << c.requested;
        ASSERT_NE (engine().getTrackProcessor (1), nullptr);
        EXPECT_FLOAT_EQ (engine().getTrackProcessor (1)->volume.load(), c.stored) << c.requested;
        EXPECT_FLOAT_EQ (engine().getPlaybackTrackVolume (1), c.stored) << c.requested;
        EXPECT_EQ (editor->projectGeneration, generation + 1);
    }

    editor->setTrackVolume (3, 1.0f);
    editor->setTrackVolume (-1, 1.0f);
    EXPECT_EQ (editor->lastProcessorSignature, signature);
    EXPECT_EQ (editor->computeProcessorSignature(), signature);
    EXPECT_FALSE (editor->isRebuildPending());
    EXPECT_TRUE (steps().isEmpty()) << "callers open their own volume step";
}

TEST_F (MixTest, SoloIsExclusiveAndUndoable)
{
    const auto signature = editor->lastProcessorSignature;
    const auto generation = editor->projectGeneration;

    editor->toggleTrackSoloMute (0, true);
    editor->toggleTrackSoloMute (2, true);
    EXPECT_EQ (soloFlags(), (std::vector<bool> { false, false, true }));
    EXPECT_EQ (steps(), juce::StringArray ({ "solo", "solo" }));
    EXPECT_EQ (editor->projectGeneration, generation + 2);

    song().undo();
    EXPECT_TRUE (track (0).solo);
    EXPECT_FALSE (track (2).solo);

    song().redo();
    editor->toggleTrackSoloMute (2, true);
    EXPECT_EQ (soloFlags(), (std::vector<bool> { false, false, false }));

    EXPECT_EQ (editor->lastProcessorSignature, signature);
    EXPECT_FALSE (editor->isRebuildPending());
}

TEST_F (MixTest, MuteLeavesOtherTracksAlone)
{
    editor->toggleTrackSoloMute (0, false);
    editor->toggleTrackSoloMute (1, false);
    EXPECT_TRUE (track (0).muted);
    EXPECT_TRUE (track (1).muted);
    EXPECT_FALSE (track (2).muted);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (engine().getTrackProcessor (i)->muted.load(), track (i).muted) << i;
    EXPECT_EQ (steps(), juce::StringArray ({ "mute", "mute" }));

    editor->toggleTrackSoloMute (0, false);
    EXPECT_FALSE (track (0).muted);
    EXPECT_TRUE (track (1).muted);
}

TEST_F (MixTest, UndoingASoloAfterATrackWasAddedOutsideTheHistoryChangesNothing)
{
    editor->toggleTrackSoloMute (1, true);
    song().tracks.push_back (Track {});

    song().undo();
    EXPECT_TRUE (track (1).solo);
    EXPECT_FALSE (track (3).solo);
    EXPECT_TRUE (song().canRedo()) << "the history is kept";
}
} // namespace
} // namespace velmora::test
