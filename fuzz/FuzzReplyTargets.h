#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <juce_core/juce_core.h>

// One input of each reply-reader fuzz target: the bytes as a model's reply. Each returns an empty
// text when the reply was read as the program must read it (a list within the reply limits, or
// nothing), otherwise a description of the broken invariant. Shared by the libFuzzer programs and
// by the unit test that replays what fuzz runs found (tests/data/fuzz-regressions/ai_<reader>/).
namespace velmora::fuzz
{
std::string aiJsonOneInput (const uint8_t* data, size_t size);
std::string aiMarkdownOneInput (const uint8_t* data, size_t size);
std::string aiLaneScoreOneInput (const uint8_t* data, size_t size);
std::string aiCompactPitchOneInput (const uint8_t* data, size_t size);
// parseMidiCsv, then repairMidiCsv.
std::string aiMidiCsvOneInput (const uint8_t* data, size_t size);
// A JSON reply applied to the template song, editing in place and not (FuzzApplyTarget.cpp).
std::string aiApplyOneInput (const uint8_t* data, size_t size);

// The lane score notes its rescaling in the log; a fuzz run does not keep the log.
inline void discardLog()
{
    struct Discard final : juce::Logger { void logMessage (const juce::String&) override {} };
    static Discard discard;
    juce::Logger::setCurrentLogger (&discard);
}
} // namespace velmora::fuzz
