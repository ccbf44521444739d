#pragma once

// Reading the call log of the fault-at fixture (tests/fixtures/plugins/FaultAt.cpp): lines
// "<process id> <instance number> <call>", the fault's own "<pid> <instance> FAULT <point> ...".

#include <juce_core/juce_core.h>

namespace velmora::test
{
// The calls logged for the first instance that faulted after its FAULT line, joined by "|"; "no
// fault: <the log>" when no instance faulted.
inline juce::String callsAfterTheFault (const juce::File& callLog)
{
    juce::StringArray lines;
    lines.addLines (callLog.loadFileAsString());
    juce::String faulted; // "<pid> <instance> "
    juce::StringArray after;
    for (const auto& line : lines)
    {
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        if (words.size() < 3)
            continue;
        const auto who = words[0] + " " + words[1] + " ";
        if (faulted.isEmpty() && words[2] == "FAULT")
            faulted = who;
        else if (faulted.isNotEmpty() && who == faulted)
            after.add (line.substring (who.length()));
    }
    if (faulted.isEmpty())
        return "no fault: " + lines.joinIntoString ("|");
    return after.joinIntoString ("|");
}
} // namespace velmora::test
