#pragma once

#include "ai/service/formats/ReplyFormats.h"

#include <gtest/gtest.h>

namespace velmora::test::ai
{
// One suggestion as one line: action, "@" and the track id when there is one, then the details
// as one-line JSON (keys in their order).
inline std::string describe (const AISuggestion& s)
{
    auto line = s.action;
    if (s.trackId.isNotEmpty())
        line << "@" << s.trackId;
    if (s.clipId.isNotEmpty())
        line << "#" << s.clipId;
    line << " " << juce::JSON::toString (s.details, true);
    return line.toStdString();
}

inline std::vector<std::string> describeAll (const std::vector<AISuggestion>& list)
{
    std::vector<std::string> lines;
    for (const auto& s : list)
        lines.push_back (describe (s));
    return lines;
}

inline juce::String lines (std::initializer_list<const char*> list)
{
    juce::String text;
    for (const auto* line : list)
        text << line << "\n";
    return text;
}
} // namespace velmora::test::ai
