// fuzz_replay <target> <file or folder>...: runs each input through the target's libFuzzer entry
// without libFuzzer, in the ordinary build (registered with CTest as fuzz_replay_<target>). A
// broken invariant aborts, as it does under libFuzzer; a missing folder counts as empty. Each input's
// time is printed.

#include "FuzzReplayTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::vector<std::filesystem::path> inputsOf (const std::filesystem::path& path)
{
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    if (std::filesystem::is_directory (path, error))
    {
        for (const auto& entry : std::filesystem::recursive_directory_iterator (path, error))
            if (entry.is_regular_file())
                inputs.push_back (entry.path());
        std::sort (inputs.begin(), inputs.end());
    }
    else if (std::filesystem::is_regular_file (path, error))
    {
        inputs.push_back (path);
    }
    return inputs;
}
} // namespace

int main (int argc, char** argv)
{
    const FuzzReplayTarget* target = nullptr;
    for (const auto& t : fuzzReplayTargets)
        if (argc > 1 && std::strcmp (argv[1], t.name) == 0)
            target = &t;
    if (target == nullptr)
    {
        std::fprintf (stderr, "usage: fuzz_replay <target> <file or folder>...; targets:");
        for (const auto& t : fuzzReplayTargets)
            std::fprintf (stderr, " %s", t.name);
        std::fprintf (stderr, "\n");
        return 2;
    }

    target->initialise (&argc, &argv);
    int replayed = 0;
    for (int i = 2; i < argc; ++i)
        for (const auto& input : inputsOf (argv[i]))
        {
            std::ifstream in (input, std::ios::binary);
            const std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            std::fprintf (stderr, "%s", input.c_str());
            const auto started = std::chrono::steady_clock::now();
            target->oneInput (reinterpret_cast<const uint8_t*> (bytes.data()), bytes.size());
            std::fprintf (stderr, ": %.1f ms\n", std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count());
            ++replayed;
        }
    std::printf ("fuzz_replay %s: %d input(s) replayed\n", target->name, replayed);
    return 0;
}
