#pragma once

#include "TestAppData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace velmora::test
{
// Runs every input a fuzz run of the target found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/<target>/) and the target's seeds (tests/data/fuzz-seeds/<target>/)
// through the fuzz program's check, which answers "" when the rules hold; each kept finding (a
// slow input among them) must also stay fast (replayStaysFast). Returns how many ran.
//
// "Fast" is 100 ms of an idle machine, measured against an anchor of the same run, so that a
// machine loaded by other work slows the bound with the input: the anchor is a fixed piece of the
// readers' kind of work (anchorRunMs), which took fuzzAnchorIdleMs at best on the 8-core machine
// the bound was set on. The goal for a first run in a fresh process is bench/fuzz_first_run's.
constexpr double fuzzInputLimitMs = 100.0;
constexpr double fuzzAnchorIdleMs = 3.5;

// Builds and drops 20,000 objects of three properties in an array: the clip details of a reply
// that fills the readers' clip budget. Returns its time in ms.
inline double anchorRunMs()
{
    static const juce::Identifier name ("name"), start ("startTick"), length ("lengthTick");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        juce::Array<juce::var> list;
        list.ensureStorageAllocated (20000);
        for (int i = 0; i < 20000; ++i)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty (name, "Clip");
            object->setProperty (start, i * 1920);
            object->setProperty (length, 1920);
            list.add (juce::var (object));
        }
    }
    return juce::Time::getMillisecondCounterHiRes() - started;
}

// The input's run time in ms, the best of three runs after a first one (which also pays for
// growing the process's heap, not the input's own cost), each beside a run of the anchor; fails
// when it exceeds fuzzInputLimitMs scaled by the best anchor run against its idle time.
inline ::testing::AssertionResult replayStaysFast (const std::function<std::string (const uint8_t*, size_t)>& oneInput,
                                                   const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    oneInput (data, bytes.getSize());
    double input = 1.0e300, anchor = 1.0e300;
    for (int round = 0; round < 3; ++round)
    {
        anchor = std::min (anchor, anchorRunMs());
        const auto started = juce::Time::getMillisecondCounterHiRes();
        oneInput (data, bytes.getSize());
        input = std::min (input, juce::Time::getMillisecondCounterHiRes() - started);
    }
    const double limit = fuzzInputLimitMs * std::max (1.0, anchor / fuzzAnchorIdleMs);
    if (input < limit)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "a kept finding takes " << input << " ms, limit " << limit << " ms (anchor "
                                         << anchor << " ms)";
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
                EXPECT_TRUE (replayStaysFast (oneInput, bytes));
            ++replayed;
        }
    return replayed;
}
} // namespace velmora::test
