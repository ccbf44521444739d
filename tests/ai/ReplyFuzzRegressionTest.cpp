#include "FuzzReplay.h"
#include "FuzzReplyTargets.h"
#include "LogCapture.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run of a reply reader found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/<target>/), and the seed replies, through the fuzz programs' checks.
TEST (ReplyFuzzFindings, StayFixed)
{
    LogCapture quiet;
    struct Target { const char* name; std::string (*oneInput) (const uint8_t*, size_t); };
    const Target targets[] {
        { "ai_json", velmora::fuzz::aiJsonOneInput },
        { "ai_markdown", velmora::fuzz::aiMarkdownOneInput },
        { "ai_lane_score", velmora::fuzz::aiLaneScoreOneInput },
        { "ai_compact_pitch", velmora::fuzz::aiCompactPitchOneInput },
        { "ai_midicsv", velmora::fuzz::aiMidiCsvOneInput },
        { "ai_apply", velmora::fuzz::aiApplyOneInput },
    };

    int replayed = 0;
    for (const auto& target : targets)
        for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
            for (const auto& file : testDataDir().getChildFile (folder).getChildFile (target.name)
                                        .findChildFiles (juce::File::findFiles, false, "*"))
            {
                SCOPED_TRACE (file.getFullPathName().toStdString());
                juce::MemoryBlock bytes;
                ASSERT_TRUE (file.loadFileAsData (bytes));
                EXPECT_EQ (target.oneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
                if (juce::String (folder) == "fuzz-regressions")
                    EXPECT_TRUE (replayStaysFast (target.oneInput, bytes));
                ++replayed;
            }
    EXPECT_GE (replayed, 6);   // the seeds at least
}
