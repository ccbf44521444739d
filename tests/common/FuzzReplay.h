#pragma once

#include "TestAppData.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::test
{
// Runs every input a fuzz run of the target found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/<target>/) and the target's seeds (tests/data/fuzz-seeds/<target>/)
// through the fuzz program's check, which answers "" when the rules hold; each kept finding (a
// slow input among them) must also answer within fuzzInputLimitMs. Returns how many ran.
constexpr double fuzzInputLimitMs = 100.0;

inline int replayFuzzInputs (const char* target, const std::function<std::string (const uint8_t*, size_t)>& oneInput)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile (target).findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            EXPECT_TRUE (file.loadFileAsData (bytes));
            const auto started = juce::Time::getMillisecondCounterHiRes();
            EXPECT_EQ (oneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            if (juce::String (folder) == "fuzz-regressions")
                EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, fuzzInputLimitMs);
            ++replayed;
        }
    return replayed;
}
} // namespace velmora::test
