#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <juce_core/juce_core.h>

namespace velmora::fuzz
{
// Fuzzing never touches the user's application data: a private temporary folder instead.
inline void isolateAppData()
{
    static const auto folder = juce::File::createTempFile ("velmora-fuzz-appdata");
    folder.createDirectory();
    ::setenv ("VELMORA_APPDATA", folder.getFullPathName().toRawUTF8(), 1);
}

// A broken invariant is a finding: stop so that libFuzzer keeps the input.
inline void check (const std::string& failure)
{
    if (failure.empty())
        return;
    std::fprintf (stderr, "invariant broken: %s\n", failure.c_str());
    std::abort();
}
} // namespace velmora::fuzz
