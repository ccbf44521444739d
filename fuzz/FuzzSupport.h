#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <juce_core/juce_core.h>

namespace velmora::fuzz
{
// The process's one folder in the temporary folder, made on first use and removed (links inside
// it removed, not followed) when the process exits: the targets' private folders are made in it.
inline juce::File scratchFolder()
{
    struct Scratch
    {
        juce::File folder = juce::File::createTempFile ("velmora-fuzz");
        Scratch() { folder.createDirectory(); }
        ~Scratch()
        {
            std::error_code ignored;
            std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
        }
    };
    static const Scratch scratch;
    return scratch.folder;
}

// Fuzzing never touches the user's application data: a private folder instead.
inline void isolateAppData()
{
    static const auto folder = scratchFolder().getChildFile ("appdata");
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
