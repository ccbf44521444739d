#include "FuzzTargets.h"
#include "TestAppData.h"

using namespace velmora::test;

// Every input a fuzz run found (scripts/fuzz.sh keeps them in tests/data/fuzz-regressions/<target>/)
// is replayed through the same one-input function as the fuzz program, without clang.
TEST_F (AppDataTest, FuzzFindingsStayFixed)
{
    struct Target { const char* name; std::string (*oneInput) (const uint8_t*, size_t); };
    const Target targets[] = {
        { "json", velmora::fuzz::jsonOneInput },
        { "json_roads", velmora::fuzz::jsonRoadsOneInput },
        { "project", velmora::fuzz::projectOneInput },
        { "midi", velmora::fuzz::midiOneInput },
    };

    for (const auto& target : targets)
    {
        const auto folder = testDataDir().getChildFile ("fuzz-regressions").getChildFile (target.name);
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (target.oneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
        }
    }

    // The seed corpus passes too.
    for (const auto& file : testDataDir().getChildFile ("projects").findChildFiles (juce::File::findFiles, false, "*.vlmx"))
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* data = static_cast<const uint8_t*> (bytes.getData());
        EXPECT_EQ (velmora::fuzz::jsonOneInput (data, bytes.getSize()), "");
        EXPECT_EQ (velmora::fuzz::jsonRoadsOneInput (data, bytes.getSize()), "");
        EXPECT_EQ (velmora::fuzz::projectOneInput (data, bytes.getSize()), "");
        EXPECT_EQ (velmora::fuzz::midiOneInput (data, bytes.getSize()), "");
    }
}
