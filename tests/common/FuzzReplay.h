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
// slow input among them) must also answer a second time within fuzzInputLimitMs. Returns how
// many ran.
constexpr double fuzzInputLimitMs = 100.0;

// The time of a second run of the input: the first one also pays for growing the process's heap
// (a 20,000-clip expansion faults in megabytes, slow on a loaded virtual machine), which is not
// the input's own cost.
inline double secondRunMs (const std::function<std::string (const uint8_t*, size_t)>& oneInput, const juce::MemoryBlock& bytes)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    oneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    return juce::Time::getMillisecondCounterHiRes() - started;
}

inline int replayFuzzInputs (const char* target, const std::function<std::string (const uint8_t*, size_t)>& oneInput)
{
    int replayed = 0;
    for (const auto* folder : { "fuzz-regressions", "fuzz-seeds" })
        for (const auto& file : testDataDir().getChildFile (folder).getChildFile (target).findChildFiles (juce::File::findFiles, false, "*"))
        {
            SCOPED_TRACE (file.getFullPathName().toStdString());
            juce::MemoryBlock bytes;
            EXPECT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (oneInput (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize()), "");
            if (juce::String (folder) == "fuzz-regressions")
                EXPECT_LT (secondRunMs (oneInput, bytes), fuzzInputLimitMs) << "a slow input stays fast";
            ++replayed;
        }
    return replayed;
}
} // namespace velmora::test
